// The one loader and saver of the XML settings files.
//
// Files keep the "gb2312" declaration of the Windows client and are held
// on disk in GB18030 (its superset); in memory every text is UTF-8. A file
// whose declaration says UTF-8 is read as it is. Saves are atomic (a
// temporary file renamed over the old one), so a crash never leaves a
// half-written settings file. Files are written with LF line ends; CR LF is
// accepted when reading.
#pragma once

#include <tinyxml.h>

#include <functional>
#include <string>

enum class XmlLoad {
    Ok,
    Missing, // no such file
    Unreadable, // exists, cannot be read
    Broken, // not well-formed XML
};

// Loads and parses a settings file into doc (texts converted to UTF-8).
XmlLoad LoadXmlFile(const std::string& strPath, TiXmlDocument& doc, std::string* pError = nullptr);

// Parses an in-memory document given in the file's own bytes.
bool ParseXmlText(const std::string& strFileBytes, TiXmlDocument& doc, std::string* pError = nullptr);

// The document printed in the file's form, cut around the whole line that
// holds strMarker (a comment the caller placed): the file's bytes before
// and after that line. bCodePage: text put between them must be in the
// Windows client's code page (Utf8ToGb), not UTF-8. Without the marker the
// whole print is strHead.
struct SPrintedAround {
    std::string strHead;
    std::string strTail;
    bool bCodePage = false;
};
SPrintedAround PrintXmlFileAround(const TiXmlDocument& doc, const std::string& strMarker);

// Prints the document in the file's form: the declared encoding (GB18030 for
// "gb2312"), LF line ends, tab indentation.
std::string PrintXmlFile(const TiXmlDocument& doc);

// The same, with the whole line that holds strMarker (a comment the caller
// placed) replaced by strInsertUtf8, text already laid out as the printer
// would (one element per line, tab indentation, LF).
std::string PrintXmlFileReplacing(const TiXmlDocument& doc, const std::string& strMarker,
                                  const std::string& strInsertUtf8);

// Writes the document atomically. False, with the reason, when it failed;
// the old file is then untouched.
bool SaveXmlFile(const std::string& strPath, const TiXmlDocument& doc, std::string* pError = nullptr,
                 unsigned nMode = 0644);

// Writes a built-in template (UTF-8 text) atomically in the file's encoding.
bool WriteTemplateFile(const std::string& strPath, const std::string& strTemplateUtf8,
                       std::string* pError = nullptr, unsigned nMode = 0644);

// Keeps a broken settings file for the operator: renames it to NAME.bad, or
// NAME.bad-YYYYMMDD-HHMMSS when a NAME.bad is already there. Returns the
// new name ("" when the rename failed).
std::string QuarantineFile(const std::string& strPath);

// The text of an element: the value of its first child node, "" when none.
std::string GetNodeText(const TiXmlElement* pElement);

// The decimal number at the start of a text (leading blanks and a sign
// allowed; reading stops at the first other character); 0 when none.
// Values outside 32 bits wrap as the Windows client's conversion did not check them.
int TextToInt(const std::string& strText);

// Adds <name>text</name> to the parent; an empty text gives an empty element
// written as start and end tag.
TiXmlElement* AddTextElement(TiXmlElement* pParent, const char* pszName, const std::string& strText);
TiXmlElement* AddIntElement(TiXmlElement* pParent, const char* pszName, int nValue);

// Where the settings loaders report what happened to a file (the log by
// default; the user settings file, read before the log exists, passes its
// own).
using XmlNotice = std::function<void(const std::string&)>;

// The start-up load of a settings file. True when doc holds the file. A
// missing file is replaced by the built-in template; a broken one is first
// kept with QuarantineFile, and only when that worked is the template
// written; a file that exists but cannot be read is left alone. Each of
// these is told through notice, each line starting with pszWho. False in
// every case but the first (the caller then reads the template with a
// second call, as the start-up routine does).
bool LoadSettingsFile(const std::string& strPath, const std::string& strTemplate, const char* pszWho,
                      TiXmlDocument& doc, unsigned nMode = 0644, const XmlNotice& notice = {});

// The document a save starts from: the file as it is, or the template when
// the file is missing or broken (a broken file is kept aside first, so the
// lists in memory are still saved). False, after "Failed to load file, %s"
// is logged, when the file exists but can be neither read nor kept aside:
// nothing may then be written over it.
bool LoadSettingsFileForSave(const std::string& strPath, const std::string& strTemplate, const char* pszWho,
                             TiXmlDocument& doc);
