/*
 * Takes a device record out of the program and keeps the record schemes in step with the device
 * list. RemoveDeviceRecord first clears the users of the record through the faces, then its scheme
 * entries, and erases it last. Schemes hold their own _DEV_INFO copies, so they are searched by
 * DevId and DevName together.
 */
#include "devices/conn/DevRemoval.h"

#include "devices/face/DevFaces.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"

bool RemoveDeviceFromSchemes(const std::string& strDevId, const std::string& strDevName)
{
    bool bChanged = false;
    for (auto& pScheme : g_lstRecSchemeInfo) {
        const size_t nBefore = pScheme->lstDevInfo.size();
        pScheme->lstDevInfo.remove_if(
            [&](const _DEV_INFO& c) { return c.DevId == strDevId && c.DevName == strDevName; });
        // The size comparison shows whether remove_if took anything out.
        bChanged |= pScheme->lstDevInfo.size() != nBefore;
    }
    return bChanged;
}

bool RenameDeviceInSchemes(const std::string& strDevId, const std::string& strOldName,
                           const std::string& strNewName)
{
    bool bChanged = false;
    for (auto& pScheme : g_lstRecSchemeInfo)
        for (_DEV_INFO& c : pScheme->lstDevInfo)
            if (c.DevId == strDevId && c.DevName == strOldName) {
                c.DevName = strNewName;
                bChanged = true;
            }
    return bChanged;
}

std::list<_DEV_INFO>::iterator RemoveDeviceRecord(std::list<_DEV_INFO>::iterator it, bool* pbSchemesChanged)
{
    // This reference points into the list, so the erase must stay the last step.
    _DEV_INFO& r = *it;
    WriteLog(LOG_TRACE, "RemoveDeviceRecord(): DevName=%s, DevId=%s", r.DevName.c_str(), r.DevId.c_str());
    // Panes stop before DisconnectDevice deletes the stream slots.
    if (r.bWatching)
        DevGrid().StopWatchEverywhere(&r);
    DevConn().DisconnectDevice(r);
    DevMaint().RemoveFromMaintenance(r);
    DevMap().RemoveFromMap(r.DevName);
    DevTvWall().RemoveFromTvWall(r.DevId);
    const bool bSchemes = RemoveDeviceFromSchemes(r.DevId, r.DevName);
    // The result is OR-ed in, so one flag can serve several removals; the caller must set it to
    // false first.
    if (pbSchemesChanged)
        *pbSchemesChanged |= bSchemes;
    return g_lstDevInfo.erase(it);
}
