#include "tools/relaysim/CRelaySim.h"

#include <chrono>
#include <cstring>
#include <unistd.h>

using namespace wz;

namespace {

std::string ParamBlocks()
{
    std::string strAudio(WZ_AUDIO_PARAM_LEN, '\0');
    std::string strVideo(WZ_VIDEO_PARAM_LEN, '\0');
    std::memcpy(strAudio.data(), "G711U 8000", 10);
    std::memcpy(strVideo.data(), "H264 352x288", 12);
    return strAudio + strVideo;
}

CFrame Echo(const char* pszVerb, const CFrame& f)
{
    CFrame r(pszVerb);
    r.Set("key", f.Get("key")).Set("stream", f.GetInt("stream")).Set("ch", f.GetInt("ch"));
    return r;
}

} // namespace

CRelaySim::~CRelaySim()
{
    Stop();
}

bool CRelaySim::Start(const Options& options, int nPort)
{
    m_options = options;
    m_fdListen = ListenTcp("127.0.0.1", nPort, &m_nPort);
    if (m_fdListen < 0)
        return false;
    m_bStop = false;
    m_thAccept = std::thread(&CRelaySim::AcceptLoop, this);
    return true;
}

void CRelaySim::Stop()
{
    if (m_fdListen < 0)
        return;
    m_bStop = true;
    m_thAccept.join();
    ::close(m_fdListen);
    m_fdListen = -1;
    DropClients();
}

void CRelaySim::AcceptLoop()
{
    while (!m_bStop) {
        int fd = AcceptTcp(m_fdListen, 100);
        if (fd < 0)
            continue;
        auto pClient = std::make_unique<CClient>(fd);
        CClient* p = pClient.get();
        std::lock_guard lock(m_mtx);
        m_vecClients.push_back(std::move(pClient));
        p->th = std::thread(&CRelaySim::ClientLoop, this, p);
    }
}

void CRelaySim::ClientLoop(CClient* pClient)
{
    while (!m_bStop) {
        CFrame f;
        int r = pClient->sock.Receive(f, 100);
        if (r == 0)
            continue;
        if (r < 0)
            break;
        Record(f);
        Answer(*pClient, f);
    }
    pClient->bLoggedIn = false;
}

void CRelaySim::Record(const CFrame& f)
{
    std::lock_guard lock(m_mtx);
    m_queReceived.push_back(f);
    m_cv.notify_all();
}

void CRelaySim::Answer(CClient& c, const CFrame& f)
{
    const std::string& v = f.strVerb;
    if (v == "LOGIN") {
        bool bOk = f.Get("user") == m_options.strUser && f.Get("pass") == m_options.strPassword;
        CFrame r("LOGIN_RSP");
        r.Set("result", bOk ? 0 : 1).Set("inner", m_options.bInner ? 1 : 0);
        c.sock.Send(r);
        c.bLoggedIn = bOk;
        if (!bOk)
            c.sock.Shutdown();
        return;
    }
    if (!c.bLoggedIn)
        return;
    if (v == "DEVLIST") {
        CFrame r("DEVLIST_RSP");
        r.strData.assign(reinterpret_cast<const char*>(m_options.vecDevices.data()),
                         m_options.vecDevices.size() * sizeof(_WZ_DEVICE_ITEM));
        c.sock.Send(r);
    } else if (v == "VIDEO_OPEN") {
        CFrame r = Echo("VIDEO_OPEN_RSP", f);
        r.Set("result", 0);
        r.strData = ParamBlocks();
        c.sock.Send(r);
        for (int i = 1; i <= m_options.nFrames; ++i) {
            CFrame fr = Echo("FRAME", f);
            fr.Set("kind", 0).Set("keyframe", i == 1 ? 1 : 0).SetDouble("time", 40.0 * i).Set("seq", i);
            fr.strData = "frame-" + std::to_string(i);
            c.sock.Send(fr);
        }
    } else if (v == "PRESET_INVITE") {
        CFrame r = Echo("PRESET_LIST", f);
        r.strData = m_options.strPresetList;
        c.sock.Send(r);
    } else if (v == "SEARCH") {
        CFrame r = Echo("SEARCH_RSP", f);
        int nCount = 0;
        for (char ch : m_options.strSearchList)
            nCount += ch == '|' ? 1 : 0;
        r.Set("result", nCount ? 0 : 1).Set("count", nCount);
        r.strData = m_options.strSearchList;
        c.sock.Send(r);
    } else if (v == "SEARCH_DAY") {
        CFrame r = Echo("DAY_RSP", f);
        r.Set("year", f.GetInt("year")).Set("month", f.GetInt("month")).Set("day", f.GetInt("day"));
        r.strData = std::string(60, 'A') + std::string(WZ_MINUTES_PER_DAY - 60, 'C');
        c.sock.Send(r);
    } else if (v == "REPLAY_START") {
        CFrame r = Echo("REPLAY_START_RSP", f);
        r.Set("rid", f.GetInt("rid")).Set("result", 0).Set("total", 60).Set("path", f.Get("path"));
        r.strData = ParamBlocks();
        c.sock.Send(r);
        for (int i = 1; i <= m_options.nFrames; ++i) {
            CFrame fr = Echo("REPLAY_DATA", f);
            fr.Set("rid", f.GetInt("rid")).Set("path", f.Get("path")).Set("kind", 0).Set("seq", i).SetDouble("time", 40.0 * i);
            fr.strData = "replay-" + std::to_string(i);
            c.sock.Send(fr);
        }
        CFrame end = Echo("REPLAY_STOPPED", f);
        end.Set("rid", f.GetInt("rid")).Set("path", f.Get("path"));
        c.sock.Send(end);
    } else if (v == "BYDATE_START") {
        for (int i = 1; i <= m_options.nFrames; ++i) {
            CFrame fr = Echo("BYDATE_DATA", f);
            fr.Set("kind", 0).Set("seq", i).Set("param", i == 1 ? 1 : 0).Set("total", 600).Set("start",
                                                                                              f.GetInt("second"));
            fr.strData = i == 1 ? std::string(ParamBlocks().substr(WZ_AUDIO_PARAM_LEN)) +
                                      ParamBlocks().substr(0, WZ_AUDIO_PARAM_LEN)
                                : std::string();
            fr.strData += "day-" + std::to_string(i);
            c.sock.Send(fr);
        }
        c.sock.Send(Echo("BYDATE_STOPPED", f));
    } else if (v == "DLOAD_START") {
        const std::string& strFile = m_options.strDownload;
        CFrame r = Echo("DLOAD_START_RSP", f);
        r.Set("result", 0).Set("length", int64_t(strFile.size())).Set("path", f.Get("path"));
        c.sock.Send(r);
        for (size_t n = 0; n < strFile.size(); n += 8) {
            CFrame d = Echo("DLOAD_DATA", f);
            d.Set("offset", int64_t(n)).Set("length", int64_t(strFile.size())).Set("path", f.Get("path"));
            d.strData = strFile.substr(n, 8);
            c.sock.Send(d);
        }
        CFrame end = Echo("DLOAD_STOPPED", f);
        end.Set("path", f.Get("path"));
        c.sock.Send(end);
    }
}

int CRelaySim::SendToClients(const CFrame& frame)
{
    std::lock_guard lock(m_mtx);
    int n = 0;
    for (auto& p : m_vecClients)
        if (p->bLoggedIn && p->sock.Send(frame))
            ++n;
    return n;
}

void CRelaySim::DropClients()
{
    std::vector<std::unique_ptr<CClient>> vec;
    {
        std::lock_guard lock(m_mtx);
        vec.swap(m_vecClients);
    }
    for (auto& p : vec) {
        p->sock.Shutdown();
        p->th.join();
    }
}

int CRelaySim::ClientCount()
{
    std::lock_guard lock(m_mtx);
    int n = 0;
    for (auto& p : m_vecClients)
        n += p->bLoggedIn ? 1 : 0;
    return n;
}

bool CRelaySim::WaitFor(const std::string& strVerb, CFrame* pOut, int nTimeoutMs)
{
    std::unique_lock lock(m_mtx);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        for (auto it = m_queReceived.begin(); it != m_queReceived.end(); ++it) {
            if (it->strVerb == strVerb) {
                if (pOut)
                    *pOut = *it;
                m_queReceived.erase(it);
                return true;
            }
        }
        if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout)
            return false;
    }
}
