// The wrapper of the LAN search control: LAN device search, network change
// and factory restore of found devices, and the workstation's own network
// values, each method under the control's dispatch identifier. The control
// raises no events; the caller polls the results.
#pragma once

#include "foundation/DevInfo.h"

#include <memory>
#include <string>

namespace ostrel {
class COstrelSearch;
}

class COstrelCtrl {
public:
    enum DISPID : int {
        DISPID_StartSearch = 1,
        DISPID_StopSearch = 2,
        DISPID_GetSearchCount = 4,
        DISPID_GetSearchInfo = 5,
        DISPID_ModifyNetwork = 6,
        DISPID_GetLocalNetParam = 9,
        DISPID_GetLocalIp = 10,
        DISPID_RestoreFactory = 12,
    };

    COstrelCtrl();
    ~COstrelCtrl(); // ends a running search
    COstrelCtrl(const COstrelCtrl&) = delete;
    COstrelCtrl& operator=(const COstrelCtrl&) = delete;

    // Where searches go: the LAN broadcast address and the search port
    // unless set here or by the environment variable VQ_LAN_SEARCH_TARGET
    // ("ADDRESS:PORT", read at construction). Tests aim it at 127.0.0.1.
    // False for a bad address.
    bool SetSearchTarget(const std::string& strAddress, int nPort);
    // How long a network change or restore waits for the device.
    void SetAnswerTimeout(int nMs);

    long StartSearch();
    long StopSearch();
    long GetSearchCount();
    // 0 when the record of result lIndex was copied into info; lLength
    // must be 4124.
    long GetSearchInfo(long lIndex, _SEARCH_NET_INFO& info, long lLength);
    // 0 when the device took the record's addresses. The record must be the
    // one of result lIndex (its serial number and MAC are checked).
    long ModifyNetwork(long lIndex, const _SEARCH_NET_INFO& info, long lLength);
    long RestoreFactory(long lIndex, const _SEARCH_NET_INFO& info, long lLength);
    std::string GetLocalNetParam(unsigned long lKind); // 1 mask, 2 gateway, 3 DNS1, 4 DNS2
    std::string GetLocalIp();

private:
    std::unique_ptr<ostrel::COstrelSearch> m_pSearch;
};
