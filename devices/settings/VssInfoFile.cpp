/*
 * Moves platform server accounts between a list of records and an XML settings file, one child
 * element per account. Loading unprotects each credential into the record; saving reads the
 * current document, replaces the root's children and writes the file as its last step. Login
 * handles and device lists are not stored, so loaded records start with handle 0 and a null device
 * list.
 */
#include "devices/settings/VssInfoFile.h"

#include "compat/ModuleDir.h"
#include "foundation/Log.h"
#include "foundation/Secret.h"
#include "foundation/XmlFile.h"

#include <tinyxml.h>

std::list<_VSS_INFO> g_lstVssInfo;

namespace {
constexpr const char* XML_NODE = "Vq2Node";
constexpr const char* XML_ROOT = "VssList";
constexpr const char* XML_DEVNAME = "DevName";
constexpr const char* XML_IPADDR = "IPAddr";
constexpr const char* XML_LOGINNAME = "LoginName";
constexpr const char* XML_PASSWORD = "Password";
constexpr const char* XML_PORT = "nPort";
constexpr unsigned FILE_MODE = 0600;

std::string Attr(const TiXmlElement* p, const char* pszName)
{
    // TinyXML returns null for an absent attribute, and a std::string must not be built from a
    // null pointer.
    const char* psz = p->Attribute(pszName);
    return psz ? psz : "";
}
} // namespace

std::string GetVssInfoPath()
{
    return GetModuleDir() + "Config/VssInfo.xml";
}

const char* VssInfoTemplate()
{
    return "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<VssList />\n";
}

bool LoadVssInfo(std::list<_VSS_INFO>& lst)
{
    // Cleared before any reading, so a failed load cannot leave old accounts behind.
    lst.clear();
    const std::string strPath = GetVssInfoPath();
    TiXmlDocument doc;
    if (!LoadSettingsFile(strPath, VssInfoTemplate(), "LoadVssInfo()", doc, FILE_MODE) &&
        !LoadSettingsFile(strPath, VssInfoTemplate(), "LoadVssInfo()", doc, FILE_MODE))
        return false;
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return true;
    for (const TiXmlElement* p = pRoot->FirstChildElement(); p; p = p->NextSiblingElement()) {
        _VSS_INFO v;
        v.DevName = Attr(p, XML_DEVNAME);
        v.IPAddr = Attr(p, XML_IPADDR);
        v.LoginName = Attr(p, XML_LOGINNAME);
        v.nPort = TextToInt(Attr(p, XML_PORT));
        // A credential that cannot be read does not drop the account: the record is still
        // appended, with its name, address and port.
        if (!UnprotectSecret(Attr(p, XML_PASSWORD), v.Password))
            WriteLog(LOG_WARNING, "LoadVssInfo(): the credential of the platform server %s cannot be read",
                     v.DevName.c_str());
        lst.push_back(std::move(v));
    }
    return true;
}

bool SaveVssInfo(const std::list<_VSS_INFO>& lst)
{
    const std::string strPath = GetVssInfoPath();
    TiXmlDocument doc;
    if (!LoadSettingsFileForSave(strPath, VssInfoTemplate(), "SaveVssInfo()", doc))
        return false;
    TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot) {
        // A document without a root element: give it the template's root.
        pRoot = static_cast<TiXmlElement*>(doc.LinkEndChild(new TiXmlElement(XML_ROOT)));
    }
    // Removes the child nodes but keeps the root element's name and attributes.
    pRoot->Clear();
    for (const _VSS_INFO& v : lst) {
        std::string strStored, strError;
        // An early return here discards only the document in memory, as the file is written after
        // the loop.
        if (!ProtectSecret(v.Password, strStored, &strError)) {
            WriteLog(LOG_ERROR, "SaveVssInfo(): cannot protect a credential, nothing written: %s", strError.c_str());
            return false;
        }
        auto* p = new TiXmlElement(XML_NODE);
        p->SetAttribute(XML_DEVNAME, v.DevName);
        p->SetAttribute(XML_IPADDR, v.IPAddr);
        p->SetAttribute(XML_LOGINNAME, v.LoginName);
        p->SetAttribute(XML_PASSWORD, strStored);
        p->SetAttribute(XML_PORT, v.nPort);
        // The document takes ownership of p and deletes it with the tree.
        pRoot->LinkEndChild(p);
    }
    std::string strError;
    if (!SaveXmlFile(strPath, doc, &strError, FILE_MODE)) {
        WriteLog(LOG_ERROR, "SaveVssInfo(): %s", strError.c_str());
        return false;
    }
    return true;
}
