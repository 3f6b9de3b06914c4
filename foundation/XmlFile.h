// The one loader and saver of the XML settings files.
//
// Files keep the "gb2312" declaration of the original client and are held
// on disk in GB18030 (its superset); in memory every text is UTF-8. A file
// whose declaration says UTF-8 is read as it is. Saves are atomic (a
// temporary file renamed over the old one), so a crash never leaves a
// half-written settings file. Files are written with LF line ends; CR LF is
// accepted when reading.
#pragma once

#include <tinyxml.h>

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

// Prints the document in the file's form: the declared encoding (GB18030 for
// "gb2312"), LF line ends, tab indentation.
std::string PrintXmlFile(const TiXmlDocument& doc);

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
// Values outside 32 bits wrap as the original's conversion did not check them.
int TextToInt(const std::string& strText);

// Adds <name>text</name> to the parent; an empty text gives an empty element
// written as start and end tag.
TiXmlElement* AddTextElement(TiXmlElement* pParent, const char* pszName, const std::string& strText);
TiXmlElement* AddIntElement(TiXmlElement* pParent, const char* pszName, int nValue);
