#include "foundation/XmlFile.h"

#include "compat/AtomicFile.h"
#include "compat/CodePage.h"
#include "compat/ModuleDir.h"
#include "compat/SafeXml.h"
#include "foundation/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The encoding named in the declaration at the start of the bytes, lower
// case; "" when there is none.
std::string DeclaredEncoding(const std::string& strBytes)
{
    size_t nStart = strBytes.find("<?xml");
    if (nStart == std::string::npos || nStart > 8)
        return {};
    size_t nEnd = strBytes.find("?>", nStart);
    if (nEnd == std::string::npos)
        return {};
    std::string strDecl = strBytes.substr(nStart, nEnd - nStart);
    size_t nEnc = strDecl.find("encoding");
    if (nEnc == std::string::npos)
        return {};
    size_t nQuote = strDecl.find_first_of("\"'", nEnc);
    if (nQuote == std::string::npos)
        return {};
    size_t nClose = strDecl.find(strDecl[nQuote], nQuote + 1);
    if (nClose == std::string::npos)
        return {};
    return Lower(strDecl.substr(nQuote + 1, nClose - nQuote - 1));
}

bool IsUtf8Name(const std::string& strEnc)
{
    return strEnc == "utf-8" || strEnc == "utf8";
}

bool IsAscii(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text is the same bytes in either code page and is handed on as it
// is (a settings file of a thousand entries is a few hundred kilobytes).
std::string ToFileBytes(std::string strUtf8, const std::string& strEncoding)
{
    return IsUtf8Name(Lower(strEncoding)) || IsAscii(strUtf8) ? std::move(strUtf8) : Utf8ToGb(strUtf8);
}

std::string TemplateEncoding(const std::string& strTemplate)
{
    return DeclaredEncoding(strTemplate);
}

} // namespace

namespace {

bool HasHighByte(const std::string& s)
{
    return !IsAscii(s);
}

// True when a numeric character reference in the bytes names a character
// beyond ASCII: TinyXML's byte-wise parse would cut it to one byte.
bool HasWideCharRef(const std::string& strBytes)
{
    for (size_t nPos = strBytes.find("&#"); nPos != std::string::npos; nPos = strBytes.find("&#", nPos + 2)) {
        size_t i = nPos + 2;
        const bool bHex = i < strBytes.size() && (strBytes[i] == 'x' || strBytes[i] == 'X');
        i += bHex ? 1 : 0;
        unsigned long nValue = 0;
        for (; i < strBytes.size() && nValue < 0x80; ++i) {
            const char c = strBytes[i];
            int nDigit = c >= '0' && c <= '9' ? c - '0' : -1;
            if (bHex && nDigit < 0 && std::isxdigit(static_cast<unsigned char>(c)))
                nDigit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
            if (nDigit < 0)
                break;
            nValue = nValue * (bHex ? 16 : 10) + static_cast<unsigned long>(nDigit);
        }
        if (nValue >= 0x80)
            return true;
    }
    return false;
}

// After a byte-wise parse of code-page bytes: every name and text that holds
// a byte beyond ASCII is converted to UTF-8; the others (nearly all of a
// settings file) are already what they would be. Walks the tree without
// recursion.
void ConvertTreeToUtf8(TiXmlNode* pTop)
{
    TiXmlNode* p = pTop->FirstChild();
    while (p) {
        if (HasHighByte(p->ValueStr()))
            p->SetValue(GbToUtf8(p->ValueStr()));
        if (TiXmlElement* pElem = p->ToElement())
            for (TiXmlAttribute* pAttr = pElem->FirstAttribute(); pAttr; pAttr = pAttr->Next()) {
                if (HasHighByte(pAttr->NameTStr()))
                    pAttr->SetName(GbToUtf8(pAttr->NameTStr()));
                if (HasHighByte(pAttr->ValueStr()))
                    pAttr->SetValue(GbToUtf8(pAttr->ValueStr()));
            }
        if (p->FirstChild()) {
            p = p->FirstChild();
            continue;
        }
        while (p && p != pTop && !p->NextSibling())
            p = p->Parent();
        p = p && p != pTop ? p->NextSibling() : nullptr;
    }
}

} // namespace

bool ParseXmlText(const std::string& strFileBytes, TiXmlDocument& doc, std::string* pError)
{
    doc.Clear();
    // The same gate as for outside XML: TinyXML recurses once per level, and
    // a file nested a few hundred thousand deep would end the program.
    if (!IsSafeXml(strFileBytes)) {
        if (pError)
            *pError = "nested too deeply, a declaration or unclosed markup";
        return false;
    }
    // A UTF-8 byte-order mark is dropped; everything not declared UTF-8 is
    // the Windows client's code page. Code-page bytes are parsed as they
    // are and only the texts that need it are converted afterwards: no byte
    // of a multi-byte character is one of XML's marks ('<', '>', '&',
    // quotes, white space), so texts, attribute values and comments come
    // out whole. A second byte may be '\' or ']', which ends a name: a
    // document with such a name (never one of ours) fails the byte-wise
    // parse and is converted whole first, as is one with a numeric
    // reference to a character beyond ASCII.
    if (strFileBytes.size() >= 3 && strFileBytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        doc.Parse(strFileBytes.c_str() + 3, nullptr, TIXML_ENCODING_UTF8);
    } else if (IsUtf8Name(DeclaredEncoding(strFileBytes))) {
        doc.Parse(strFileBytes.c_str(), nullptr, TIXML_ENCODING_UTF8);
    } else {
        if (!HasWideCharRef(strFileBytes)) {
            doc.Parse(strFileBytes.c_str(), nullptr, TIXML_ENCODING_LEGACY);
            if (!doc.Error()) {
                ConvertTreeToUtf8(&doc);
                return true;
            }
            doc.Clear();
        }
        doc.Parse(GbToUtf8(strFileBytes).c_str(), nullptr, TIXML_ENCODING_UTF8);
    }
    if (doc.Error()) {
        if (pError)
            *pError = std::string(doc.ErrorDesc() ? doc.ErrorDesc() : "parse error") + " at line " +
                      std::to_string(doc.ErrorRow());
        return false;
    }
    return true;
}

XmlLoad LoadXmlFile(const std::string& strPath, TiXmlDocument& doc, std::string* pError)
{
    doc.Clear();
    if (!FileExists(strPath)) {
        if (pError)
            *pError = "no file " + strPath;
        return XmlLoad::Missing;
    }
    std::string strBytes;
    if (!ReadWholeFile(strPath, strBytes, pError))
        return XmlLoad::Unreadable;
    if (!ParseXmlText(strBytes, doc, pError))
        return XmlLoad::Broken;
    return XmlLoad::Ok;
}

std::string PrintXmlFileReplacing(const TiXmlDocument& doc, const std::string& strMarker,
                                  const std::string& strInsertUtf8)
{
    TiXmlPrinter printer;
    printer.SetIndent("\t");
    printer.SetLineBreak("\n");
    doc.Accept(&printer);
    // The printer is ours and goes here: its text is taken, not copied.
    std::string strText = std::move(const_cast<std::string&>(printer.Str()));
    if (!strMarker.empty()) {
        size_t nPos = strText.find(strMarker);
        if (nPos != std::string::npos) {
            size_t nLineStart = strText.rfind('\n', nPos);
            nLineStart = nLineStart == std::string::npos ? 0 : nLineStart + 1;
            size_t nLineEnd = strText.find('\n', nPos);
            nLineEnd = nLineEnd == std::string::npos ? strText.size() : nLineEnd + 1;
            strText.replace(nLineStart, nLineEnd - nLineStart, strInsertUtf8);
        }
    }
    std::string strEncoding = "gb2312";
    for (const TiXmlNode* p = doc.FirstChild(); p; p = p->NextSibling())
        if (const TiXmlDeclaration* pDecl = p->ToDeclaration()) {
            strEncoding = pDecl->Encoding() ? pDecl->Encoding() : "";
            break;
        }
    return ToFileBytes(std::move(strText), strEncoding);
}

SPrintedAround PrintXmlFileAround(const TiXmlDocument& doc, const std::string& strMarker)
{
    SPrintedAround out;
    std::string strText = PrintXmlFileReplacing(doc, std::string(), std::string());
    const size_t nPos = strMarker.empty() ? std::string::npos : strText.find(strMarker);
    std::string strEncoding = "gb2312";
    for (const TiXmlNode* p = doc.FirstChild(); p; p = p->NextSibling())
        if (const TiXmlDeclaration* pDecl = p->ToDeclaration()) {
            strEncoding = pDecl->Encoding() ? pDecl->Encoding() : "";
            break;
        }
    out.bCodePage = !IsUtf8Name(Lower(strEncoding));
    if (nPos == std::string::npos) {
        out.strHead = std::move(strText);
        return out;
    }
    // The marker is ASCII and stands at the same place in the converted text.
    size_t nLineStart = strText.rfind('\n', nPos);
    nLineStart = nLineStart == std::string::npos ? 0 : nLineStart + 1;
    size_t nLineEnd = strText.find('\n', nPos);
    nLineEnd = nLineEnd == std::string::npos ? strText.size() : nLineEnd + 1;
    out.strTail = strText.substr(nLineEnd);
    strText.resize(nLineStart);
    out.strHead = std::move(strText);
    return out;
}

std::string PrintXmlFile(const TiXmlDocument& doc)
{
    return PrintXmlFileReplacing(doc, std::string(), std::string());
}

bool SaveXmlFile(const std::string& strPath, const TiXmlDocument& doc, std::string* pError, unsigned nMode)
{
    return WriteFileAtomic(strPath, PrintXmlFile(doc), pError, nMode);
}

bool WriteTemplateFile(const std::string& strPath, const std::string& strTemplateUtf8, std::string* pError,
                       unsigned nMode)
{
    std::string strEnc = TemplateEncoding(strTemplateUtf8);
    return WriteFileAtomic(strPath, ToFileBytes(strTemplateUtf8, strEnc.empty() ? "gb2312" : strEnc), pError,
                           nMode);
}

std::string QuarantineFile(const std::string& strPath)
{
    std::string strBad = strPath + ".bad";
    if (FileExists(strBad)) {
        time_t t = time(nullptr);
        struct tm tmNow {};
        localtime_r(&t, &tmNow);
        char sz[32];
        strftime(sz, sizeof sz, "%Y%m%d-%H%M%S", &tmNow);
        strBad = strPath + ".bad-" + sz;
        for (int i = 2; FileExists(strBad) && i < 1000; ++i)
            strBad = strPath + ".bad-" + sz + "-" + std::to_string(i);
    }
    if (std::rename(strPath.c_str(), strBad.c_str()) != 0)
        return {};
    return strBad;
}

std::string GetNodeText(const TiXmlElement* pElement)
{
    if (!pElement)
        return {};
    const TiXmlNode* pChild = pElement->FirstChild();
    if (!pChild || !pChild->Value())
        return {};
    return pChild->ValueStr();
}

int TextToInt(const std::string& strText)
{
    size_t i = 0;
    while (i < strText.size() && std::isspace(static_cast<unsigned char>(strText[i])))
        ++i;
    bool bNeg = false;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-'))
        bNeg = strText[i++] == '-';
    uint32_t nValue = 0;
    for (; i < strText.size() && std::isdigit(static_cast<unsigned char>(strText[i])); ++i)
        nValue = nValue * 10u + static_cast<uint32_t>(strText[i] - '0');
    if (bNeg)
        nValue = 0u - nValue;
    return static_cast<int>(nValue);
}

TiXmlElement* AddTextElement(TiXmlElement* pParent, const char* pszName, const std::string& strText)
{
    auto* pElem = new TiXmlElement(pszName);
    // An empty text node makes the printer write <Name></Name>, as the
    // Windows client's files have it, instead of <Name />.
    pElem->LinkEndChild(new TiXmlText(strText));
    pParent->LinkEndChild(pElem);
    return pElem;
}

TiXmlElement* AddIntElement(TiXmlElement* pParent, const char* pszName, int nValue)
{
    return AddTextElement(pParent, pszName, std::to_string(nValue));
}

namespace {

void Tell(const XmlNotice& notice, const std::string& strText)
{
    if (notice)
        notice(strText);
    else
        WriteLog(LOG_ALWAYS, "%s", strText.c_str());
}

std::string FolderOf(const std::string& strPath)
{
    size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string(".") : strPath.substr(0, nSlash);
}

} // namespace

bool LoadSettingsFile(const std::string& strPath, const std::string& strTemplate, const char* pszWho,
                      TiXmlDocument& doc, unsigned nMode, const XmlNotice& notice)
{
    const std::string strWho = pszWho;
    std::string strError;
    switch (LoadXmlFile(strPath, doc, &strError)) {
    case XmlLoad::Ok:
        return true;
    case XmlLoad::Unreadable:
        // Not ours to overwrite: the operator must fix the rights first.
        Tell(notice, strWho + ": cannot read " + strPath + ": " + strError);
        return false;
    case XmlLoad::Broken: {
        std::string strKept = QuarantineFile(strPath);
        Tell(notice, strWho + ": " + strPath + " is broken (" + strError + "); kept as " +
                         (strKept.empty() ? std::string("(rename failed)") : strKept) +
                         ", starting from the template");
        if (strKept.empty())
            return false; // never write over a file we could not keep
        break;
    }
    case XmlLoad::Missing:
        break;
    }
    if (!CreateDirectoryRecursive(FolderOf(strPath)) || !WriteTemplateFile(strPath, strTemplate, &strError, nMode))
        Tell(notice, strWho + ": cannot write the template " + strPath + ": " + strError);
    return false;
}

bool LoadSettingsFileForSave(const std::string& strPath, const std::string& strTemplate, const char* pszWho,
                             TiXmlDocument& doc)
{
    std::string strError;
    switch (LoadXmlFile(strPath, doc, &strError)) {
    case XmlLoad::Ok:
        return true;
    case XmlLoad::Broken: {
        // The lists in memory are the operator's: keep the broken file
        // aside and save them into a fresh document.
        std::string strKept = QuarantineFile(strPath);
        if (strKept.empty())
            break;
        WriteLog(LOG_ALWAYS, "%s: %s was broken (%s); kept as %s", pszWho, strPath.c_str(), strError.c_str(),
                 strKept.c_str());
        [[fallthrough]];
    }
    case XmlLoad::Missing:
        CreateDirectoryRecursive(FolderOf(strPath));
        ParseXmlText(strTemplate, doc);
        return true;
    case XmlLoad::Unreadable:
        break;
    }
    WriteLog(LOG_ALWAYS, "Failed to load file, %s", strPath.c_str());
    return false;
}
