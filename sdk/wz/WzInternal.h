// Inside the relay library: what its core (connections, client calls) and
// its node side (requests to this client, the forwarding server) share.
#pragma once

#include "sdk/wz/WZ.h"
#include "sdk/wz/WzProtocol.h"

#include "compat/Post.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace wz::detail {

inline constexpr int CONNECT_TIMEOUT_MS = 3000;
inline constexpr int LOGIN_TIMEOUT_MS = 3000;
inline constexpr int CASCADE_LOGIN_TIMEOUT_MS = 5000;
inline constexpr int CASCADE_VERDICT_TIMEOUT_MS = 5000;
inline constexpr int READ_TICK_MS = 200;

// ------------------------------------------------------------ records
// Every record handed to the client is registered with a serial number, so
// that a release of an unknown pointer, a second release, or the release by
// a dropped event after the handler already released it does nothing.
class CRecords {
public:
    void* Alloc(size_t n, uint64_t* pSerial)
    {
        void* p = std::calloc(1, n);
        if (!p)
            return nullptr;
        std::lock_guard lock(m_mtx);
        uint64_t nSerial = ++m_nSerial;
        m_map[p] = nSerial;
        if (pSerial)
            *pSerial = nSerial;
        return p;
    }
    // nSerial 0: any serial.
    bool Free(void* p, uint64_t nSerial)
    {
        {
            std::lock_guard lock(m_mtx);
            auto it = m_map.find(p);
            if (it == m_map.end() || (nSerial != 0 && it->second != nSerial))
                return false;
            m_map.erase(it);
        }
        std::free(p);
        return true;
    }
    uint64_t SerialOf(void* p)
    {
        std::lock_guard lock(m_mtx);
        auto it = m_map.find(p);
        return it == m_map.end() ? 0 : it->second;
    }

private:
    std::mutex m_mtx;
    uint64_t m_nSerial = 0;
    std::unordered_map<void*, uint64_t> m_map;
};

CRecords& Records();

template <class T>
T* NewRecord()
{
    return static_cast<T*>(Records().Alloc(sizeof(T), nullptr));
}

char* NewText(const std::string& s);

// ---------------------------------------------------------- connections
struct CConn {
    explicit CConn(int fd) : sock(fd) {}
    int nId = 0;
    bool bAccount = false; // our login to a platform; else a cascaded client
    bool bInner = false;
    std::atomic<bool> bTrusted{false}; // may send node requests
    std::atomic<bool> bClosing{false};
    CSocket sock;
    std::thread th;
    std::weak_ptr<CConn> self;
};
using ConnPtr = std::shared_ptr<CConn>;

struct CSessionRef {
    std::weak_ptr<CConn> conn;
    int nRemote = 0;
};

struct CServed {
    std::weak_ptr<CConn> conn;
    int nRemote = 0;
};

struct CPendingCheck {
    std::string strUser;
    std::string strPassword;
    int nVerdict = -1;
};

struct CCascadeCheckHold final : IPayload {
    std::shared_ptr<CPendingCheck> p;
    ~CCascadeCheckHold() override;
};

using RealKey = std::tuple<std::string, int, int>;
struct CRealReg {
    WZ_REALDATA_CB pfn = nullptr;
    void* pUser = nullptr;
};

class CLib {
public:
    std::mutex m;
    std::condition_variable cvCheck;
    QPointer<QObject> pWnd;
    // Held shared while a callback runs, exclusively while one is changed.
    std::shared_mutex mtxGate;
    WZ_GETUSERID_CB pfnUserId = nullptr;
    void* pUserIdUser = nullptr;
    WZ_REALREPLAY_CB pfnReplay = nullptr;
    void* pReplayUser = nullptr;
    WZ_DOWNLOAD_CB pfnDload = nullptr;
    void* pDloadUser = nullptr;
    WZ_REPLAYBYDATE_CB pfnByDate = nullptr;
    void* pByDateUser = nullptr;
    std::map<RealKey, CRealReg> mapReal;

    std::map<int, ConnPtr> mapAccounts;
    std::map<int, ConnPtr> mapCascades;
    std::vector<ConnPtr> vecDead;
    int nNextLogin = 1;
    int nNextCascade = 1;
    int nNextSession = 1;
    int nNextReplay = 1;
    std::map<int, CSessionRef> mapSessions;
    std::map<int, int> mapReplayLogin;
    std::map<void*, std::unique_ptr<CServed>> mapServed;
    std::vector<std::shared_ptr<CPendingCheck>> vecChecks;

    int fdListen = -1;
    int nServerPort = 0;
    int nChannels = 0;
    int nUsers = 0;
    std::atomic<bool> bStopAccept{false};
    std::thread thAccept;
};

CLib* Lib();

// Posts a record (and the records hanging in it) to the message window.
bool Post(unsigned nMsg, void* pRecord, intptr_t lParam, std::initializer_list<void*> inner = {},
          void* pLRecord = nullptr);
void FillHead(_WZ_REPLAY_HEAD& head, const CFrame& f);
void CopyBlock(unsigned char* pDst, size_t nSize, const std::string& strData, size_t nOffset);
_WZ_REPLAY_FRAME_INFO FrameInfo(const CFrame& f);
std::string Block(const unsigned char* p, size_t n);
CFrame& SetHead(CFrame& f, const char* pszKey, int nStream, int nChannel);
void SetFrameInfo(CFrame& f, const _WZ_REPLAY_FRAME_INFO* pInfo);
int NewSession(CConn& c, const CFrame& f);
bool SendToSession(int nSession, CFrame f);
ConnPtr Account(int nLoginId);
bool SendToAccount(int nLoginId, const CFrame& f);
int SendToPlatforms(const CFrame& f);
void StartReader(const ConnPtr& c);
void Reap();
void CloseConn(const ConnPtr& c, bool bSayBye);

// Year, month and day of a date value (days since 1899-12-30); zeros when
// it is out of range.
void DayOfDateValue(double dDay, int& nYear, int& nMonth, int& nDay);

// The node side.
bool IsNodeRequest(const std::string& v);
void OnNodeRequest(CConn& c, const CFrame& f);
bool CascadeHandshake(CConn& c);
void AcceptLoop();

} // namespace wz::detail
