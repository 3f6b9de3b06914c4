/*
 * Converts between a vector of device records and the attributes of an XML settings file. Loading
 * and saving go through the shared settings loaders with the same path and template. Loading
 * builds one record per child element of the root; saving drops the root's children and writes the
 * vector's entries in order, so the vector passed in is the whole new list. No state is kept
 * between calls.
 */
#include "foundation/RemoteDevInfoFile.h"

#include "compat/CodePage.h"
#include "compat/ModuleDir.h"
#include "foundation/Log.h"
#include "foundation/XmlFile.h"

#include <tinyxml.h>

namespace {
constexpr const char* XML_ROOT = "DevList";
constexpr const char* XML_NODE = "RemodeDev";
constexpr const char* XML_PARENT_IP = "ParentIp";
constexpr const char* XML_PARENT_PORT = "ParentPort";
constexpr const char* XML_MY_IP = "MyIp";
constexpr const char* XML_MAC = "Mac";
constexpr const char* XML_DEVNAME = "DevName";
constexpr size_t TEXT_FIELD = 260; // 259 bytes and the terminator of the Windows client's buffers

// Only a missing attribute becomes "0"; one that is present but empty stays empty.
std::string AttributeText(const TiXmlElement* p, const char* pszName)
{
    const char* psz = p->Attribute(pszName);
    return psz ? CutToField(psz, TEXT_FIELD) : std::string("0");
}
} // namespace

std::string GetRemoteDevInfoPath()
{
    return GetModuleDir() + "Config/RemoteDevInfo.xml";
}

const char* RemoteDevInfoTemplate()
{
    return "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<DevList>\n</DevList>\n";
}

bool LoadRemoteDevInfo(std::vector<SRemoteDevInfo>& lst)
{
    lst.clear();
    TiXmlDocument doc;
    if (!LoadSettingsFile(GetRemoteDevInfoPath(), RemoteDevInfoTemplate(), "LoadRemoteDevInfo()", doc))
        return false;
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return true;
    for (const TiXmlElement* p = pRoot->FirstChildElement(); p; p = p->NextSiblingElement()) {
        SRemoteDevInfo d;
        d.ParentIp = AttributeText(p, XML_PARENT_IP);
        // TinyXML leaves the target alone when the attribute is missing or not a number, so
        // ParentPort then keeps the 0 of its initialiser.
        p->QueryIntAttribute(XML_PARENT_PORT, &d.ParentPort);
        d.MyIp = AttributeText(p, XML_MY_IP);
        d.Mac = AttributeText(p, XML_MAC);
        d.DevName = AttributeText(p, XML_DEVNAME);
        lst.push_back(std::move(d));
    }
    return true;
}

bool SaveRemoteDevInfo(const std::vector<SRemoteDevInfo>& lst)
{
    const std::string strPath = GetRemoteDevInfoPath();
    TiXmlDocument doc;
    if (!LoadSettingsFileForSave(strPath, RemoteDevInfoTemplate(), "SaveRemoteDevInfo()", doc))
        return false;
    TiXmlElement* pRoot = doc.RootElement();
    // The document owns the linked element, so pRoot needs no delete; the cast is sound because
    // the linked node is the TiXmlElement just made.
    if (!pRoot)
        pRoot = static_cast<TiXmlElement*>(doc.LinkEndChild(new TiXmlElement(XML_ROOT)));
    // Clear deletes the child nodes but leaves attributes on the root itself in place.
    pRoot->Clear();
    for (const SRemoteDevInfo& d : lst) {
        auto* p = new TiXmlElement(XML_NODE);
        p->SetAttribute(XML_PARENT_IP, d.ParentIp);
        p->SetAttribute(XML_PARENT_PORT, d.ParentPort);
        p->SetAttribute(XML_MY_IP, d.MyIp);
        p->SetAttribute(XML_MAC, d.Mac);
        p->SetAttribute(XML_DEVNAME, d.DevName);
        pRoot->LinkEndChild(p);
    }
    std::string strError;
    if (!SaveXmlFile(strPath, doc, &strError)) {
        WriteLog(LOG_ERROR, "SaveRemoteDevInfo(): %s", strError.c_str());
        return false;
    }
    return true;
}
