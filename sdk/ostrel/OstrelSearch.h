// The LAN search control: finds devices by a UDP search of ours, reads
// their network records, and changes or resets a found device.
//
// The search goes to a transport target (address and port) given by the
// caller: the LAN broadcast address in the program, 127.0.0.1 in tests.
// Answers carry the token of the running search; to a unicast target only
// that address may answer. The search runs on the control's own thread and
// repeats its request every second until StopSearch; the caller polls
// GetSearchCount and GetSearchInfo. All methods may be called from any
// thread.
#pragma once

#include "foundation/DevInfo.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ostrel {

// The most devices one search lists. Answers naming further devices are
// dropped (and counted in the log); devices already listed keep answering.
constexpr size_t MAX_SEARCH_RESULTS = 2048;

enum RESULT : int32_t {
    RESULT_OK = 0,
    RESULT_BAD_ARGUMENT = -1, // index out of range, wrong record length
    RESULT_NOT_THAT_DEVICE = -2, // the record's serial number or MAC is not the result's
    RESULT_NO_ANSWER = -3,
    RESULT_SOCKET = -4,
};

class COstrelSearch {
public:
    COstrelSearch();
    ~COstrelSearch();
    COstrelSearch(const COstrelSearch&) = delete;
    COstrelSearch& operator=(const COstrelSearch&) = delete;

    // Where the next search is sent ("255.255.255.255" and the default port
    // unless set). False for an address that is not dotted IPv4.
    bool SetSearchTarget(const std::string& strAddress, int nPort);
    // How long a change or restore waits for the device (default 2000 ms).
    void SetAnswerTimeout(int nMs) { m_nAnswerMs = nMs; }

    int32_t StartSearch(); // forgets the results of an earlier search
    int32_t StopSearch();
    int32_t GetSearchCount() const;
    int32_t GetSearchInfo(int32_t nIndex, _SEARCH_NET_INFO& info, int32_t nLen) const;

    // Sends the record's new addresses to the found device nIndex. The
    // record must be that device's (same serial number and MAC).
    int32_t ModifyNetwork(int32_t nIndex, const _SEARCH_NET_INFO& info, int32_t nLen);
    int32_t RestoreFactory(int32_t nIndex, const _SEARCH_NET_INFO& info, int32_t nLen);

    // The workstation's own network values (first non-loopback IPv4
    // interface; gateway from the routing table; DNS from resolv.conf).
    static std::string GetLocalIp();
    static std::string GetLocalNetParam(uint32_t nKind); // 1 mask, 2 gateway, 3 DNS1, 4 DNS2

private:
    struct SResult {
        _SEARCH_NET_INFO info;
        sockaddr_in from{};
        std::string strNonce; // the device's, for the proof of a change
    };
    void Run(int fd, sockaddr_in target, std::string strToken);
    int32_t Command(int32_t nIndex, const _SEARCH_NET_INFO& info, int32_t nLen, const char* pszVerb,
                    const char* pszAnswer, bool bSendAddresses);

    mutable std::mutex m_mtx; // results and target
    std::vector<SResult> m_vecResults;
    std::unordered_map<std::string, size_t> m_mapIndex; // serial number + MAC -> result index
    sockaddr_in m_target{};
    std::string m_strToken;
    std::atomic<int> m_nAnswerMs{2000};

    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
};

} // namespace ostrel
