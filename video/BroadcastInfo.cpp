/*
 * Converts a broadcast choice to a small XML settings file and back. The file holds just DevId and
 * DevName per device, so loading looks each pair up in g_lstDevInfo and takes type and address
 * from there; that list has to be filled before LoadBroadcastInfo runs, or no entry matches. Load
 * and save work on the choice passed to them, which need not be the one BroadcastChoice() holds.
 */
#include "video/BroadcastInfo.h"

#include "compat/ModuleDir.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/XmlFile.h"

#include <tinyxml.h>

namespace {

// audio="1": G.711, the page's first choice, stays G.711 at the next start.
constexpr const char* TEMPLATE = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
                                 "<BroadcastList audio=\"1\" />\n";

} // namespace

SBroadcastDev BroadcastDevOf(const _DEV_INFO& dev)
{
    return {dev.DevId, dev.DevName, dev.DevType, dev.IPAddr};
}

SBroadcastChoice& BroadcastChoice()
{
    static SBroadcastChoice s_choice;
    return s_choice;
}

std::string GetBroadcastInfoPath()
{
    return GetModuleDir() + "Config/BroadcastInfo.xml";
}

const char* BroadcastInfoTemplate()
{
    return TEMPLATE;
}

int LoadBroadcastInfo(SBroadcastChoice& choice)
{
    // Cleared before the file is opened, so a failed load leaves no devices from an earlier one.
    choice.lstBroadcast.clear();
    TiXmlDocument doc;
    if (!LoadSettingsFile(GetBroadcastInfoPath(), TEMPLATE, "LoadBroadcastInfo", doc))
        return -1;
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return 0;
    int nAudio = 0;
    // File value and enum run opposite ways: audio="1" gives BROADCAST_G711, which is 0, and
    // audio="0" gives BROADCAST_AAC, which is 1.
    if (pRoot->QueryIntAttribute("audio", &nAudio) == TIXML_SUCCESS)
        choice.nAudioFormat = nAudio != 0 ? BROADCAST_G711 : BROADCAST_AAC;
    for (const TiXmlElement* p = pRoot->FirstChildElement(); p; p = p->NextSiblingElement()) {
        const char* pszId = p->Attribute("DevId");
        const char* pszName = p->Attribute("DevName");
        if (!pszId || !pszName)
            continue;
        for (const _DEV_INFO& d : g_lstDevInfo) {
            if (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == 0)
                continue;
            if (d.DevId == pszId && d.DevName == pszName) {
                choice.lstBroadcast.push_back(BroadcastDevOf(d));
                // The first match ends the search, so one entry adds at most one device.
                break;
            }
        }
    }
    WriteLog(LOG_TRACE, "LoadBroadcastInfo: %zu devices", choice.lstBroadcast.size());
    return 0;
}

int SaveBroadcastInfo(const SBroadcastChoice& choice)
{
    const std::string strPath = GetBroadcastInfoPath();
    TiXmlDocument doc;
    if (!LoadSettingsFileForSave(strPath, TEMPLATE, "SaveBroadcastInfo", doc))
        return -1;
    TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot) {
        pRoot = new TiXmlElement("BroadcastList");
        doc.LinkEndChild(pRoot);
    }
    // Clear removes the children but leaves the root's attributes; audio is overwritten next.
    pRoot->Clear();
    pRoot->SetAttribute("audio", choice.nAudioFormat == BROADCAST_G711 ? 1 : 0);
    for (const SBroadcastDev& d : choice.lstBroadcast) {
        auto* p = new TiXmlElement("DevInfo");
        p->SetAttribute("DevId", d.DevId.c_str());
        p->SetAttribute("DevName", d.DevName.c_str());
        // The document now owns the element and deletes it.
        pRoot->LinkEndChild(p);
    }
    std::string strError;
    if (!SaveXmlFile(strPath, doc, &strError)) {
        WriteLog(LOG_ALWAYS, "Failed to save file, %s: %s", strPath.c_str(), strError.c_str());
        return -1;
    }
    return 0;
}
