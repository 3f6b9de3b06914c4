/*
 * Wraps one search object, created with the control and kept for its whole life, and passes the
 * calls for searching, reading results and changing devices on to it. The constructor may first
 * redirect the search from the environment; the local network queries are static and do not use
 * that object.
 */
#include "devices/conn/COstrelCtrl.h"

#include "sdk/ostrel/OstrelSearch.h"

#include <cstdlib>

COstrelCtrl::COstrelCtrl() : m_pSearch(std::make_unique<ostrel::COstrelSearch>())
{
    // VQ_LAN_SEARCH_TARGET=ADDRESS:PORT aims the search elsewhere than the
    // LAN broadcast (the device simulator listens on 127.0.0.1 only).
    if (const char* psz = getenv("VQ_LAN_SEARCH_TARGET")) {
        std::string s = psz;
        // Splits at the last colon: "host:9000" gives n = 4, address "host" and port 9000. Text
        // without a colon is ignored, and a port that is not a number becomes 0 through atoi.
        size_t n = s.rfind(':');
        if (n != std::string::npos)
            m_pSearch->SetSearchTarget(s.substr(0, n), atoi(s.c_str() + n + 1));
    }
}

COstrelCtrl::~COstrelCtrl() = default;

bool COstrelCtrl::SetSearchTarget(const std::string& strAddress, int nPort)
{
    return m_pSearch->SetSearchTarget(strAddress, nPort);
}

void COstrelCtrl::SetAnswerTimeout(int nMs) { m_pSearch->SetAnswerTimeout(nMs); }

long COstrelCtrl::StartSearch() { return m_pSearch->StartSearch(); }

long COstrelCtrl::StopSearch() { return m_pSearch->StopSearch(); }

long COstrelCtrl::GetSearchCount() { return m_pSearch->GetSearchCount(); }

long COstrelCtrl::GetSearchInfo(long lIndex, _SEARCH_NET_INFO& info, long lLength)
{
    // Index and length must fit in 32 bits, since the casts drop higher bits where long is wider.
    return m_pSearch->GetSearchInfo(static_cast<int32_t>(lIndex), info, static_cast<int32_t>(lLength));
}

long COstrelCtrl::ModifyNetwork(long lIndex, const _SEARCH_NET_INFO& info, long lLength)
{
    return m_pSearch->ModifyNetwork(static_cast<int32_t>(lIndex), info, static_cast<int32_t>(lLength));
}

long COstrelCtrl::RestoreFactory(long lIndex, const _SEARCH_NET_INFO& info, long lLength)
{
    return m_pSearch->RestoreFactory(static_cast<int32_t>(lIndex), info, static_cast<int32_t>(lLength));
}

std::string COstrelCtrl::GetLocalNetParam(unsigned long lKind)
{
    return ostrel::COstrelSearch::GetLocalNetParam(static_cast<uint32_t>(lKind));
}

std::string COstrelCtrl::GetLocalIp() { return ostrel::COstrelSearch::GetLocalIp(); }
