/*
 * Keeps one small settings record in an XML file, read and written through TinyXML documents.
 * Loading copies the attributes of the root's first child into the caller's struct, and a failed
 * load leaves that struct untouched. Saving loads the file again, empties its root, adds one fresh
 * element and writes the document out, so both directions depend on the file having a root.
 */
#include "platform/ForwardInfoFile.h"

#include "compat/ModuleDir.h"
#include "foundation/Log.h"
#include "foundation/XmlFile.h"

namespace {

constexpr const char* TEMPLATE = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<Forwarded>\n</Forwarded>\n";
// A longer address is cut when it is read; saving writes the text at its full length.
constexpr size_t ADDRESS_MAX = 255;

} // namespace

std::string ForwardInfoPath() { return GetModuleDir() + "Config/ForwardInfo.xml"; }

bool LoadForwardInfo(CForwardInfo* pInfo)
{
    TiXmlDocument doc;
    if (!LoadSettingsFile(ForwardInfoPath(), TEMPLATE, "ForwardInfo.xml", doc))
        return false;
    const TiXmlElement* pRoot = doc.RootElement();
    const TiXmlElement* p = pRoot ? pRoot->FirstChildElement() : nullptr;
    // A root without children, as in the template, counts as a good load and leaves *pInfo as it
    // was, nRunning included.
    if (!p)
        return true;
    if (const char* s = p->Attribute("IPAddr"))
        pInfo->strAddress = std::string(s).substr(0, ADDRESS_MAX);
    if (const char* s = p->Attribute("Port"))
        pInfo->strPort = s;
    if (const char* s = p->Attribute("ChannelCount"))
        pInfo->strChannels = s;
    if (const char* s = p->Attribute("UserCount"))
        pInfo->strUsers = s;
    // Unlike the texts above, a missing Running does not keep the caller's value but sets 0.
    const char* s = p->Attribute("Running");
    pInfo->nRunning = s ? TextToInt(s) : 0;
    return true;
}

bool SaveForwardInfo(const CForwardInfo& info)
{
    const std::string strPath = ForwardInfoPath();
    TiXmlDocument doc;
    std::string strError;
    const XmlLoad eLoad = LoadXmlFile(strPath, doc, &strError);
    if (eLoad == XmlLoad::Missing) {
        doc.Clear();
        ParseXmlText(TEMPLATE, doc);
    } else if (eLoad != XmlLoad::Ok) {
        WriteLog(LOG_ERROR, "SaveForwardInfo: %s does not load (%s); the settings are not saved", strPath.c_str(),
                 strError.c_str());
        return false;
    }
    TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot) {
        WriteLog(LOG_ERROR, "SaveForwardInfo: %s has no root; the settings are not saved", strPath.c_str());
        return false;
    }
    // Drops the old children, so the element added below is the first one, which is the one
    // LoadForwardInfo reads.
    pRoot->Clear();
    TiXmlElement e("Forward");
    e.SetAttribute("IPAddr", info.strAddress.c_str());
    e.SetAttribute("Port", info.strPort.c_str());
    e.SetAttribute("ChannelCount", info.strChannels.c_str());
    e.SetAttribute("UserCount", info.strUsers.c_str());
    e.SetAttribute("Running", info.nRunning);
    pRoot->InsertEndChild(e);
    if (!SaveXmlFile(strPath, doc, &strError)) {
        WriteLog(LOG_ERROR, "SaveForwardInfo: %s", strError.c_str());
        return false;
    }
    return true;
}
