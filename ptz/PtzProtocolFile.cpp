/*
 * Keeps a single number, the chosen protocol entry, in an XML settings file. LoadChoice and
 * SaveChoice each open the document afresh and hold nothing in memory between calls, so a load
 * sees what the last successful save wrote.
 */
#include "ptz/PtzProtocolFile.h"

#include "compat/ModuleDir.h"
#include "foundation/Log.h"
#include "foundation/XmlFile.h"

namespace ptzproto {

namespace {

constexpr const char* ROOT = "PtzProtocol";
constexpr const char* CHILD = "PtzProtocol";
constexpr const char* SEL_INDEX = "SelIndex";

} // namespace

// The parts are joined without a separator, so the module directory must end in one.
std::string FilePath() { return GetModuleDir() + "Config/PtzProtocol.xml"; }

const char* Template() { return "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<PtzProtocol>\n</PtzProtocol>\n"; }

int LoadChoice()
{
    TiXmlDocument doc;
    if (!LoadSettingsFile(FilePath(), Template(), "CSettingPtzProtocol", doc))
        return -1;
    const TiXmlElement* pRoot = doc.RootElement();
    // The bare template has a root without children, so pFirst is null and the result is -1.
    const TiXmlElement* pFirst = pRoot ? pRoot->FirstChildElement() : nullptr;
    const char* pszSel = pFirst ? pFirst->Attribute(SEL_INDEX) : nullptr;
    if (!pszSel)
        return -1;
    const int n = TextToInt(pszSel);
    return n < 0 ? -1 : n;
}

bool SaveChoice(int nSelIndex, std::string* pError)
{
    TiXmlDocument doc;
    if (!LoadSettingsFileForSave(FilePath(), Template(), "CSettingPtzProtocol", doc)) {
        if (pError)
            *pError = "the file can be neither read nor kept aside";
        return false;
    }
    TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot || pRoot->ValueStr() != ROOT) {
        // Not our document: start again from the template's root.
        doc.Clear();
        // The declaration is linked before the root because XML requires it first. The document
        // owns nodes passed to LinkEndChild.
        doc.LinkEndChild(new TiXmlDeclaration("1.0", "gb2312", ""));
        pRoot = static_cast<TiXmlElement*>(doc.LinkEndChild(new TiXmlElement(ROOT)));
    }
    // Dropping the old children leaves at most one choice; with a negative index the root stays
    // empty, which reads back as off.
    pRoot->Clear();
    if (nSelIndex >= 0) {
        auto* pChild = new TiXmlElement(CHILD);
        pChild->SetAttribute(SEL_INDEX, nSelIndex);
        pRoot->LinkEndChild(pChild);
    }
    std::string strError;
    if (!SaveXmlFile(FilePath(), doc, &strError)) {
        WriteLog(LOG_ERROR, "CSettingPtzProtocol: %s cannot be saved: %s", FilePath().c_str(), strError.c_str());
        if (pError)
            *pError = strError;
        return false;
    }
    return true;
}

} // namespace ptzproto
