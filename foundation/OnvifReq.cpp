/*
 * Keeps the shared list of watched ONVIF devices and picks a stream from a device's information.
 * Adding, removing and clearing each hold g_csOnvifReq, and an entry is deleted under that same
 * lock.
 */
#include "foundation/OnvifReq.h"

#include "compat/CodePage.h"
#include "foundation/NetProbe.h"

#include <algorithm>
#include <mutex>

std::vector<_OVF_WATCH_INFO*> g_vecOnvifReq;
CCriticalSection g_csOnvifReq;

int AddOnvifReq(const _DEV_INFO* pDevInfo)
{
    if (!pDevInfo)
        return -1;
    auto* pEntry = new _OVF_WATCH_INFO;
    pEntry->szSerAddr = CutToField(pDevInfo->OnvifSerAddr, 256);
    GetHostFromUrl(pEntry->szSerAddr, pEntry->szHost);
    pEntry->szUser = CutToField(pDevInfo->LoginName, DevField::Login);
    pEntry->szPsw = CutToField(pDevInfo->LoginPsw, DevField::Login);
    // The entry is complete before the lock is taken, so other threads never see it half filled.
    std::lock_guard lock(g_csOnvifReq);
    g_vecOnvifReq.push_back(pEntry);
    return 0;
}

int RemoveOnvifReq(_OVF_WATCH_INFO* pEntry)
{
    if (!pEntry)
        return -1;
    std::lock_guard lock(g_csOnvifReq);
    // Compares pointer values without reading the entry, so a pointer that has left the list is
    // not dereferenced.
    auto it = std::find(g_vecOnvifReq.begin(), g_vecOnvifReq.end(), pEntry);
    if (it != g_vecOnvifReq.end()) {
        g_vecOnvifReq.erase(it);
        delete pEntry;
    }
    return 0;
}

void ClearOnvifReq()
{
    std::lock_guard lock(g_csOnvifReq);
    for (_OVF_WATCH_INFO* p : g_vecOnvifReq)
        delete p;
    g_vecOnvifReq.clear();
}

int GetOnvifStream(const _OVF_DEV_INFO* pInfo, int nIndex, _OVF_STREAM_INFO* pOut)
{
    if (!pInfo || !pOut)
        return -1;
    // With 2 profiles, index 5 falls back to 0. With none, stream 0 is copied as it stands and the
    // result is still 0.
    int nCount = std::min(pInfo->nProfileCount, _OVF_DEV_INFO::MAX_PROFILES);
    if (nIndex < 0 || nIndex >= nCount)
        nIndex = 0;
    *pOut = pInfo->stProfile[static_cast<size_t>(nIndex)];
    return 0;
}
