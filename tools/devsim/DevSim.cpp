/*
 * Plays a set of video devices (cameras, video servers, decoders, recorders) towards real clients
 * over sockets. One thread runs a poll loop: received bytes become frames, frames become messages,
 * and a handler chosen by message type appends its answers to the session's output buffer, which
 * the loop sends once the socket takes it. Talk audio and recorded frames are added to the same
 * buffers at the start of a round. Public methods work from other threads: those that touch
 * sessions take m_mtx, change state or queue bytes, and wake the loop. Closed sessions stay listed
 * until the round ends.
 */
#include "tools/devsim/DevSim.h"
#include "tools/devsim/DevSimRecords.h"

#include "tools/devsim/DevSimInternal.h"
#include "tools/devsim/DevSimReplay.h"

#include "compat/Clock.h"
#include "media/G711.h"
#include "sdk/travik/TalkAudio.h"
#include "tools/onvifsim/COnvifDeviceSim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <numbers>

using travik::SMessage;
using namespace devsim;

namespace {

// Per device; when the list is full the oldest message makes room for the new one.
constexpr size_t MAX_KEPT_MESSAGES = 1000;
constexpr size_t MAX_KEPT_AUDIO = 8000 * 60; // a minute of talk audio
constexpr int CARD_FILE_COUNT = 25; // files on each camera's card
// With 25 files, page 0 lists files 0 to 19 and page 1 lists 20 to 24.
constexpr int CARD_PAGE_SIZE = 20;

// Gives an empty string both for a body that does not parse and for a missing attribute, so
// callers that pass the result to atoi get 0 in either case.
std::string Attr(const std::string& strBody, const char* pszName)
{
    auto attr = travik::ParseParamElement(strBody);
    if (!attr)
        return {};
    auto it = attr->find(pszName);
    return it == attr->end() ? std::string() : it->second;
}

// Finds the text between the first <name> and the next </name> by plain search, so an opening tag
// with attributes does not match. A missing tag of either kind gives an empty string.
std::string Element(const std::string& strBody, const std::string& strName)
{
    const std::string strOpen = "<" + strName + ">", strClose = "</" + strName + ">";
    const size_t a = strBody.find(strOpen);
    if (a == std::string::npos)
        return {};
    const size_t b = strBody.find(strClose, a + strOpen.size());
    return b == std::string::npos ? std::string() : strBody.substr(a + strOpen.size(), b - a - strOpen.size());
}

// The device's own store of presets and timed tasks, kept as its list
// answer ("count^item^item^..."). A PTZ text that sets or clears one
// changes the list the way a camera does; true when it changed.
bool ApplyPtzChange(std::string& strList, const std::string& strBody)
{
    // The items without the leading count: "2^1^4^" gives "1" and "4".
    std::vector<std::string> vecItems;
    // A list without a caret has no items; the loop below then starts at the end of the text and
    // does not run.
    const size_t nCaret = strList.find('^');
    for (size_t p = nCaret == std::string::npos ? strList.size() : nCaret + 1; p < strList.size();) {
        const size_t q = strList.find('^', p);
        // An item counts once its closing caret is there; a tail without one is dropped.
        if (q == std::string::npos)
            break;
        vecItems.push_back(strList.substr(p, q - p));
        p = q + 1;
    }
    const std::string strCmd = Element(strBody, "cmd"), strPreset = Element(strBody, "preset");
    const std::string strBegin = Element(strBody, "b"), strEnd = Element(strBody, "e");
    // An entry is timed when both its begin and its end are given; one of them alone is treated as
    // untimed.
    const bool bTimed = !strBegin.empty() && !strEnd.empty();
    // The part before "#", or the whole item if it has none: "4#b-e" and "4" both give "4".
    auto headOf = [](const std::string& s) { return s.substr(0, s.find('#')); };
    auto dropHead = [&vecItems, &headOf](const std::string& strHead) {
        std::erase_if(vecItems, [&](const std::string& s) { return headOf(s) == strHead; });
    };
    // A caret inside the preset would split into two items when the list is read again, so such a
    // text changes nothing.
    if (strPreset.empty() || strPreset.find('^') != std::string::npos)
        return false;
    std::string strNew;
    if (strCmd == "setpreset") {
        if (bTimed) {
            // A preset's timed entry is replaced; the preset itself stays.
            strNew = strPreset + "#" + strBegin + "-" + strEnd;
            // Removes only entries that have a "#", so the bare preset of the same number
            // survives.
            std::erase_if(vecItems, [&](const std::string& s) {
                return s.find('#') != std::string::npos && headOf(s) == strPreset;
            });
            // A timed entry needs its preset in the list as well; setting a time on an unknown
            // preset 4 adds both "4" and "4#b-e".
            if (std::find(vecItems.begin(), vecItems.end(), strPreset) == vecItems.end())
                vecItems.push_back(strPreset);
        } else if (std::find(vecItems.begin(), vecItems.end(), strPreset) == vecItems.end()) {
            strNew = strPreset;
        } else {
            // The preset is already there. Reporting no change keeps the caller from sending the
            // list again.
            return false;
        }
    } else if ((strCmd == "SetOrbit" || strCmd == "SetScan") && bTimed) {
        // The letter in front keeps orbit and scan entries apart from presets and from one
        // another: SetOrbit on 3 gives "s3#b-e", SetScan on 3 gives "o3#b-e".
        const std::string strHead = (strCmd == "SetOrbit" ? "s" : "o") + strPreset;
        // There is at most one timed entry per orbit or scan after this, since the old one goes
        // before the new one is added.
        dropHead(strHead);
        strNew = strHead + "#" + strBegin + "-" + strEnd;
    } else if (strCmd == "clearpreset") {
        // Comparing the sizes before and after tells whether something matched; clearing an
        // unknown preset reports no change.
        const size_t nBefore = vecItems.size();
        // A timed homing entry goes by its whole text; a preset number takes
        // its timed entry with it.
        std::erase_if(vecItems, [&](const std::string& s) { return s == strPreset || headOf(s) == strPreset; });
        if (vecItems.size() == nBefore)
            return false;
    } else if (strCmd == "DelOrbit" || strCmd == "DelScan") {
        const size_t nBefore = vecItems.size();
        dropHead((strCmd == "DelOrbit" ? "s" : "o") + strPreset);
        if (vecItems.size() == nBefore)
            return false;
    } else {
        return false;
    }
    if (!strNew.empty())
        vecItems.push_back(strNew);
    // The list is written anew so that the count fits the items: "4" and "4#b-e" become
    // "2^4^4#b-e^", the form read at the top.
    strList = std::to_string(vecItems.size()) + "^";
    for (const std::string& s : vecItems)
        strList += s + "^";
    return true;
}

} // namespace

// What one client connection needs between rounds of the loop. The loop and the public methods
// both reach it, so m_mtx is held while it is used.
struct CDevSim::SSession {
    int fd = -1;
    // Index of the device in m_vecDevices; it also names the device towards m_transfer.
    int nDev = 0;
    travik::CFrameReader reader;
    SMessage msgIn; // the message being handled; its room serves the next one
    std::string strOut; // bytes to send from nOutPos on; emptied when all went
    size_t nOutPos = 0;
    travik::CFrameWriter writer; // encodes the messages queued
    // Made when the connection is accepted and sent in the challenge. The login digest is computed
    // over it, so a digest made for one nonce does not fit another.
    std::string strNonce;
    bool bLoggedIn = false;
    // The socket is gone but the object is still listed. The loop removes it at the end of a
    // round, since poll entries refer to sessions by position.
    bool bClosed = false;
    // a running upload
    int nUploadKind = -1;
    uint64_t nUploadSize = 0;
    std::vector<uint8_t> upload;
    // a recorder's talk: its next packet's time, number and tone phase
    bool bTalking = false;
    // Steady clock time in ms; it moves on by 20 for a packet sent, so the pace does not drift
    // with the loop's timing.
    int64_t nNextTalkMs = 0;
    uint32_t nTalkSeq = 0;
    // Carried from packet to packet so that the sine goes on without a jump at the packet border.
    double fTalkPhase = 0;
    // a card file or recorder day streamed to the client
    std::unique_ptr<devsim::CReplayStream> pReplay;
    // a recorder period sent for a download by time, its video frames so far
    std::unique_ptr<devsim::CReplayStream> pPeriod;
    // Compared with the device's nDownloadBreakFrames to decide when a stalling or short download
    // breaks off.
    uint64_t nPeriodFrames = 0;
    // Set once a stalling download reached its break frames: the stream stays open but sends
    // nothing until it is stopped or replaced.
    bool bPeriodStalled = false;
};

// Creates the devices in the order of the table below, which fixes their indexes: with 2 cameras
// and 1 recorder, 0 and 1 are the cameras and 2 is the recorder.
CDevSim::CDevSim(SDevSimOptions options) : m_opt(std::move(options)), m_decoders(m_opt.bDecoderHold)
{
    const std::pair<DevSimKind, int> kinds[] = {
        {DevSimKind::Camera, m_opt.nCameras},           {DevSimKind::H265Camera, m_opt.nH265Cameras},
        {DevSimKind::VideoServer, m_opt.nVideoServers}, {DevSimKind::Decoder, m_opt.nDecoders},
        {DevSimKind::MultiDecoder, m_opt.nMultiDecoders}, {DevSimKind::Recorder, m_opt.nRecorders},
        {DevSimKind::GxlRecorder, m_opt.nGxlRecorders},
    };
    // The total is needed before the first device is made, as MakeDevice takes it. A negative
    // count is taken as 0.
    int nTotal = 0;
    for (const auto& [kind, n] : kinds)
        nTotal += std::max(0, n);
    // The index handed to MakeDevice is the vector's size before the push, that is, the device's
    // own position.
    for (const auto& [kind, n] : kinds)
        for (int k = 0; k < n; ++k)
            m_vecDevices.push_back(MakeDevice(m_opt, kind, static_cast<int>(m_vecDevices.size()), nTotal));
    // Comes after the devices are made because it needs their number.
    m_transfer.Resize(m_vecDevices.size(), m_opt.nUploadBytesPerSec, m_opt.nUpgradeRebootMs);
}

// The thread uses the members, so it must have ended before they are destroyed; destroying a
// joinable std::thread would also end the program.
CDevSim::~CDevSim() { Stop(); }

// Opens the wake pipe, the devices' ports, the search socket and the ONVIF part, and starts the
// thread last, so the loop finds its sockets ready. While the thread runs a further call changes
// nothing and returns true. After a failure there is no thread, and Stop closes what was opened.
bool CDevSim::Start(std::string* pError)
{
    std::lock_guard lock(m_mtx);
    if (m_thread.joinable())
        return true;
    // Non-blocking on both ends: the loop drains the pipe until a read fails, and Wake must not
    // hang on a full pipe while its caller holds m_mtx.
    if (pipe2(m_fdWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (pError)
            *pError = "pipe failed";
        return false;
    }
    for (auto& p : m_vecDevices)
        if (!OpenPorts(*p, pError))
            return false;
    if (!OpenSearch(pError) || !StartOnvif(pError))
        return false;
    if (m_opt.bRtsp)
        StartRtsp(); // without the script the devices still answer
    // Cleared before the thread starts; left true by an earlier Stop, it would make Run return at
    // once.
    m_bStop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Ends the thread first and closes the sockets afterwards, so no descriptor is closed while the
// loop still polls it. Closed descriptors are set to -1 or leave their lists, which makes a second
// call, such as the destructor's, harmless to them.
void CDevSim::Stop()
{
    // The flag is set before the wake-up; the other way round the loop could wake, see no flag and
    // go back to waiting.
    m_bStop = true;
    Wake();
    // Joined without holding m_mtx, because the loop takes that lock itself and could not finish
    // its round otherwise.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mtx);
    for (auto& s : m_vecSessions)
        if (s->fd >= 0)
            close(s->fd);
    m_vecSessions.clear();
    for (auto& d : m_vecDevices)
        for (int* pfd : {&d->fdListen, &d->fdHold, &d->fdSearch}) {
            if (*pfd >= 0)
                close(*pfd);
            *pfd = -1;
        }
    for (int* pfd : {&m_fdSearch, &m_fdOnvifSearch}) {
        if (*pfd >= 0)
            close(*pfd);
        *pfd = -1;
    }
    for (auto& p : m_vecOnvif)
        p->Stop();
    for (int& fd : m_vecOnvifHold)
        if (fd >= 0)
            close(fd);
    m_vecOnvifHold.clear();
    // Closed after the join, as the loop polls the read end until it returns.
    for (int& fd : m_fdWake) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    StopRtsp();
    m_decoders.Stop();
}

// Makes a waiting poll return early by writing one byte to the pipe. Methods that queue output
// call it, since the running poll was set up without knowing of that output.
void CDevSim::Wake()
{
    if (m_fdWake[1] >= 0) {
        char c = 1;
        // The result does not matter: if the pipe is full, there are unread bytes in it that wake
        // the loop anyway.
        [[maybe_unused]] ssize_t n = write(m_fdWake[1], &c, 1);
    }
}

// ---------------------------------------------------------------------------
// the loop

void CDevSim::Run()
{
    // A round has three steps: build the poll list under the lock, wait without it so that other
    // threads can get in, then take the lock again and handle the events. State may have changed
    // in between, so the handlers check it again.
    while (!m_bStop) {
        RestartsDue();
        int nWaitMs = 200;
        std::vector<pollfd> vecPoll;
        // (kind, index): 0 wake, 1 listener, 2 session, 3 search address,
        // 4 a device's search socket, 5 the ONVIF search address
        std::vector<std::pair<int, int>> vecWhat;
        {
            std::lock_guard lock(m_mtx);
            // Media that is due is queued before the sessions are looked at, so that POLLOUT is
            // asked for in this same round. The smaller wait counts: 12 ms for talk and 5 ms for
            // replay give 5.
            const int nTalkWaitMs = std::min(SendTalkAudio(200), SendReplayFrames(200));
            // vecPoll and vecWhat are filled in pairs; entry i of one explains entry i of the
            // other.
            vecPoll.push_back({m_fdWake[0], POLLIN, 0});
            vecWhat.push_back({0, 0});
            for (auto& d : m_vecDevices)
                if (d->fdListen >= 0) {
                    vecPoll.push_back({d->fdListen, POLLIN, 0});
                    vecWhat.push_back({1, d->nIndex});
                }
            for (size_t i = 0; i < m_vecSessions.size(); ++i) {
                auto& s = m_vecSessions[i];
                // A device ahead of its upload pace reads nothing for now.
                short ev = UploadPaused(s->nDev) ? 0 : POLLIN;
                // Asked for only while there is output. An idle socket is nearly always writable,
                // and poll would return at once again and again.
                if (!s->strOut.empty())
                    ev |= POLLOUT;
                // Poll reports POLLHUP and POLLERR even when no events are asked for, so a paused
                // session still learns that its connection ended.
                vecPoll.push_back({s->fd, ev, 0});
                vecWhat.push_back({2, static_cast<int>(i)});
            }
            if (m_fdSearch >= 0) {
                vecPoll.push_back({m_fdSearch, POLLIN, 0});
                vecWhat.push_back({3, -1});
            }
            for (auto& d : m_vecDevices)
                if (d->fdSearch >= 0) {
                    vecPoll.push_back({d->fdSearch, POLLIN, 0});
                    vecWhat.push_back({4, d->nIndex});
                }
            if (m_fdOnvifSearch >= 0) {
                vecPoll.push_back({m_fdOnvifSearch, POLLIN, 0});
                vecWhat.push_back({5, 0});
            }
            nWaitMs = std::min(LoopWaitMs(), nTalkWaitMs);
        }
        // A timeout or an interrupted wait just begins the next round, which sends the media that
        // has become due.
        if (poll(vecPoll.data(), vecPoll.size(), nWaitMs) <= 0)
            continue;
        std::lock_guard lock(m_mtx);
        for (size_t i = 0; i < vecPoll.size(); ++i) {
            if (!vecPoll[i].revents)
                continue;
            auto [nKind, nIdx] = vecWhat[i];
            if (nKind == 0) {
                char buf[64];
                // The bytes carry no meaning, so they are read until the pipe is empty; several
                // wake-ups become one round.
                while (read(m_fdWake[0], buf, sizeof(buf)) > 0) {
                }
            } else if (nKind == 1) {
                AcceptOn(*m_vecDevices[static_cast<size_t>(nIdx)]);
            } else if (nKind == 2) {
                // The position is still right after the wait: new sessions are appended behind it,
                // and closed ones are removed after this loop.
                SSession& s = *m_vecSessions[static_cast<size_t>(nIdx)];
                // Closed by another thread during the wait or by an earlier event of this round;
                // its descriptor is already -1.
                if (s.bClosed)
                    continue;
                // A hang-up or error goes the same way as data: recv reports it there and the
                // session is closed.
                if (vecPoll[i].revents & (POLLIN | POLLHUP | POLLERR))
                    OnReadable(s);
                if (!s.bClosed && (vecPoll[i].revents & POLLOUT) && !s.strOut.empty()) {
                    // MSG_NOSIGNAL turns a send to a client that has gone into an error; the
                    // SIGPIPE it could raise would end the whole process by default.
                    ssize_t n = send(s.fd, s.strOut.data() + s.nOutPos, s.strOut.size() - s.nOutPos, MSG_NOSIGNAL);
                    if (n > 0) {
                        // What went is dropped all at once when the rest
                        // is small, not moved down after every send.
                        s.nOutPos += static_cast<size_t>(n);
                        if (s.nOutPos == s.strOut.size()) {
                            s.strOut.clear();
                            s.nOutPos = 0;
                        } else if (s.nOutPos >= s.strOut.size() - s.nOutPos) {
                            // Reached when at least half is gone: of 100 bytes, 40 sent stay in
                            // place, 50 sent are cut off. The bytes moved are thus no more than
                            // the bytes dropped.
                            s.strOut.erase(0, s.nOutPos);
                            s.nOutPos = 0;
                        }
                    } else if (n < 0 && errno != EAGAIN && errno != EINTR)
                        CloseSession(s);
                }
            } else if (nKind == 3) {
                OnSearchDatagram(m_fdSearch, -1);
            } else if (nKind == 4) {
                OnSearchDatagram(m_vecDevices[static_cast<size_t>(nIdx)]->fdSearch, nIdx);
            } else if (nKind == 5) {
                OnOnvifProbe();
            }
        }
        // Sessions closed during this round leave the list now.
        std::erase_if(m_vecSessions, [](const std::unique_ptr<SSession>& s) { return s->bClosed; });
    }
}

// Takes one connection and queues the challenge; if more are waiting, poll reports the listener
// again in the next round. The session starts logged out and may send nothing but a login.
void CDevSim::AcceptOn(SDevice& dev)
{
    if (dev.fdListen < 0)
        return; // moved or gone offline in this round
    int fd = accept4(dev.fdListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    int one = 1;
    // The messages are small; without this the system could hold one back until the previous one
    // is acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    auto s = std::make_unique<SSession>();
    s->fd = fd;
    s->nDev = dev.nIndex;
    s->strNonce = travik::MakeNonce();
    Queue(*s, {travik::MSG_SESSION, travik::SESSION_CHALLENGE, 0,
               travik::BuildParamElement("RESPONSE_PARAM", {{"Nonce", s->strNonce}, {"Model", dev.strModel}})});
    m_vecSessions.push_back(std::move(s));
}

// Closes the socket at once and marks the session, but leaves the object in the list. Callers may
// therefore use it while walking m_vecSessions, and a second call does no harm because fd is -1 by
// then.
void CDevSim::CloseSession(SSession& s)
{
    // An upload that was still running ends with its connection (a paced or
    // stalled one would hold the device's other sessions otherwise).
    if (s.nUploadKind >= 0 && s.nDev >= 0) {
        m_transfer.End(static_cast<size_t>(s.nDev));
        s.nUploadKind = -1;
    }
    if (s.fd >= 0)
        close(s.fd);
    s.fd = -1;
    s.bClosed = true;
}

// Appends the encoded message to the output and sends nothing itself; the loop does that when the
// socket is writable. A caller on another thread must hold m_mtx and call Wake afterwards.
// Messages for a closed session are dropped.
void CDevSim::Queue(SSession& s, const SMessage& msg)
{
    if (s.bClosed)
        return;
    s.strOut.append(s.writer.Encode(msg));
}

// Does one recv and then handles the complete frames it produced, in order. What is left of a
// frame stays in the reader until more bytes come.
void CDevSim::OnReadable(SSession& s)
{
    constexpr size_t RECV_BYTES = 65536;
    const size_t nLimit = s.nDev >= 0 ? m_transfer.ReadLimit(static_cast<size_t>(s.nDev)) : 0;
    // A limit of 0 means none: it gives the full 65536 bytes, a limit of 1000 gives 1000.
    const size_t nWant = nLimit ? std::min(nLimit, RECV_BYTES) : RECV_BYTES;
    // Received straight into the reader; frames are read where they lie.
    ssize_t n = recv(s.fd, s.reader.Reserve(nWant), nWant, 0);
    // 0 bytes means that the client closed its side. EAGAIN and EINTR are no failures; the next
    // round tries again.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        CloseSession(s);
        return;
    }
    if (n < 0)
        return;
    s.reader.Commit(static_cast<size_t>(n));
    std::string_view payload;
    for (;;) {
        auto r = s.reader.Next(payload);
        if (r == travik::CFrameReader::Result::NeedMore)
            return;
        if (r == travik::CFrameReader::Result::TooLong) {
            CloseSession(s); // the stream cannot be followed any more
            return;
        }
        // Before the login an unreadable payload costs the client its connection; afterwards it is
        // skipped and the next frame is read.
        if (!travik::DecodePayload(payload, s.msgIn)) {
            if (!s.bLoggedIn) {
                CloseSession(s);
                return;
            }
            continue; // a device ignores what it cannot read
        }
        Handle(s, s.msgIn);
        // The handler may have closed the session, for instance on a wrong first message; frames
        // behind it are not handled any more.
        if (s.bClosed)
            return;
        // A stalled upload leaves what followed unread and unanswered.
        if (s.nDev >= 0 && m_transfer.Stalled(static_cast<size_t>(s.nDev)))
            return;
    }
}

// Sent right after a good login: a recorder reports its channel count (26) and its channel states
// (27). Other kinds report nothing here.
void CDevSim::SendLoginReports(SSession& s)
{
    SDevice& dev = *m_vecDevices[static_cast<size_t>(s.nDev)];
    if (IsRecorder(dev.kind)) {
        Queue(s, {travik::MSG_STATUS, 26, 0, travik::BuildTextElement("TEXT", std::to_string(dev.nChannels))});
        Queue(s, {travik::MSG_STATUS, 27, 0, travik::BuildTextElement("TEXT", dev.strChannelState)});
    }
}

// The order of the checks matters: the login comes first, then talk audio, which goes to its own
// store. Other messages are recorded, and only after that a silent device drops out, so tests can
// see what it was sent. What remains is answered by type.
void CDevSim::Handle(SSession& s, const SMessage& msg)
{
    SDevice& dev = *m_vecDevices[static_cast<size_t>(s.nDev)];
    if (!s.bLoggedIn) {
        // The first message must be the login; a different one ends the connection without an
        // answer.
        if (msg.strType != travik::MSG_SESSION || msg.nCode != travik::SESSION_LOGIN) {
            CloseSession(s);
            return;
        }
        // The digest is computed here again from this session's nonce and the device's own user
        // and password, and the two texts are compared.
        bool bOk = Attr(msg.strBody, "User") == dev.strUser &&
                   Attr(msg.strBody, "Digest") == travik::LoginDigest(s.strNonce, dev.strUser, dev.strPassword);
        Queue(s, {travik::MSG_SESSION, travik::SESSION_LOGIN, bOk ? 0 : 1, ""});
        if (!bOk)
            return; // the client closes; a second try needs a new challenge
        s.bLoggedIn = true;
        SendLoginReports(s);
        return;
    }
    if (msg.strType == travik::MSG_AUDIO_DATA) {
        uint32_t nSeq = 0;
        std::vector<uint8_t> codes;
        if (!travik::ParseAudioBody(msg.strBody, &nSeq, &codes))
            return;
        // At the limit of 480000 codes the oldest 120000 go at once, so the costly move to the
        // front is not repeated for each packet.
        if (dev.audioReceived.size() + codes.size() > MAX_KEPT_AUDIO)
            dev.audioReceived.erase(dev.audioReceived.begin(),
                                    dev.audioReceived.begin() + static_cast<std::ptrdiff_t>(MAX_KEPT_AUDIO / 4));
        // The same limit in packets of 160 codes: 480000 / 160 = 3000 numbers kept, 750 dropped at
        // a time, which covers the same 120000 codes.
        if (dev.audioSeqs.size() >= MAX_KEPT_AUDIO / 160)
            dev.audioSeqs.erase(dev.audioSeqs.begin(),
                                dev.audioSeqs.begin() + static_cast<std::ptrdiff_t>(MAX_KEPT_AUDIO / 640));
        dev.audioReceived.insert(dev.audioReceived.end(), codes.begin(), codes.end());
        dev.audioSeqs.push_back(nSeq);
        // Leaves before the message record, so a long talk does not push other messages out of it.
        return;
    }
    if (dev.vecReceived.size() >= MAX_KEPT_MESSAGES)
        dev.vecReceived.erase(dev.vecReceived.begin());
    // Upload data is recorded without its body; the bytes are gathered by the upload itself, and
    // keeping them here would store them twice.
    if (msg.strType == travik::MSG_FILE && msg.nCode == travik::FILE_UPLOAD_DATA)
        dev.vecReceived.push_back({msg.strType, msg.nCode, msg.nFlag, {}});
    else
        dev.vecReceived.push_back(msg);
    // A silent device still accepts logins and records messages; it just does not answer them.
    if (dev.bSilent)
        return;

    const std::string& t = msg.strType;
    if (t == "SYSTEM_CONTROL_MESSAGE" || t == "NVR_REPLAY_MESSAGE") {
        HandleSystem(s, msg);
    } else if (t == travik::MSG_PTZ) {
        if (msg.strBody.find("GetPresetList") != std::string::npos) {
            Queue(s, {travik::MSG_PTZ, 2, 0, dev.strPresetList});
        } else {
            // The command is acknowledged first; a changed list follows as a message of its own,
            // in the same form as the answer to GetPresetList.
            Queue(s, {travik::MSG_PTZ, 1, 0, ""});
            // A preset or task set or cleared: the device reports its new list.
            if (ApplyPtzChange(dev.strPresetList, msg.strBody))
                Queue(s, {travik::MSG_PTZ, 2, 0, dev.strPresetList});
        }
    } else if (t == travik::MSG_TALK) {
        // The reports sent for talk are 7 for refused, 6 for started and 8 for ended. A refusal
        // leaves bTalking as it is.
        if (msg.nCode == 1 && dev.bTalkRefused) {
            Queue(s, {travik::MSG_STATUS, 7, 0, ""});
        } else if (msg.nCode == 1) {
            if (IsRecorder(dev.kind)) {
                s.bTalking = true;
                // Recorders also send audio back. The first packet is due one packet length, 20
                // ms, from now.
                s.nNextTalkMs = SteadyMs() + 20;
            }
            // Queued ahead of the start report, so the client knows the audio format before it
            // hears that the talk runs.
            if (IsRecorder(dev.kind))
                Queue(s, {travik::MSG_MEDIA_PARAM, 3, 0,
                          "<XML_PIRNEX><MESSAGE_BODY><RA_START_RESPONSE AudioCodec=\"G711U\" Samplerate=\"8000\" "
                          "BitsPerSample=\"16\" Channels=\"1\"/></MESSAGE_BODY></XML_PIRNEX>"});
            Queue(s, {travik::MSG_STATUS, 6, 0, ""});
        } else {
            s.bTalking = false;
            Queue(s, {travik::MSG_STATUS, 8, 0, ""});
        }
    } else if (t == travik::MSG_BROADCAST) {
        // The same three reports as for talk, but no audio is sent back.
        Queue(s, {travik::MSG_STATUS, msg.nCode == 1 ? (dev.bTalkRefused ? 7 : 6) : 8, 0, ""});
    } else if (t == travik::MSG_FILE) {
        HandleFile(s, msg);
    } else if (t == travik::MSG_REPLAY) {
        HandleReplay(s, msg);
    }
    // TIME_SYNC_MESSAGE and STREAM_MESSAGE need no answer.
}

// Reads a play list, marks the entries that point at one of the simulated devices and hands the
// list to m_decoders. It returns false for a device that is not a decoder and for a list that does
// not parse; the caller answers that with flag 1.
bool CDevSim::TakePlayList(const SDevice& dev, const std::string& strBody)
{
    if (!IsDecoder(dev.kind))
        return false;
    std::vector<SDecoderScheme> schemes;
    if (!ParsePlayList(strBody, &schemes, nullptr))
        return false;
    // Whether each entry names one of our devices with its login (a real
    // camera would refuse a wrong one; ours serve without asking).
    for (SDecoderScheme& sch : schemes)
        for (SDecoderEntry& e : sch.entries)
            for (const auto& d : m_vecDevices) {
                // The slash at the end is part of the comparison: without it, port 80 would also
                // match a URL with port 8000.
                const std::string strHost = "rtsp://" + d->strIp + ":" + std::to_string(d->nVideoPort) + "/";
                if (e.strUrl.rfind(strHost, 0) != 0)
                    continue;
                e.bKnownDevice = true;
                // Says whether the entry carries that device's login. It is a note for whoever
                // looks at the decoder; the entry is played either way.
                e.bLoginOk = e.strUser == d->strUser && e.strPassword == d->strPassword;
            }
    m_decoders.Play(dev.nIndex, std::move(schemes));
    return true;
}

// From the next request on, card searches, downloads and file replays are served from this host
// folder. Without a folder the card shows a made-up file list, and its files cannot be replayed.
bool CDevSim::SetCardFolder(int nDev, const std::string& strFolder)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= static_cast<int>(m_vecDevices.size()))
        return false;
    m_vecDevices[static_cast<size_t>(nDev)]->strCardFolder = strFolder;
    return true;
}

// The folder is the source of the day maps, of replays by time and of downloads by time. A
// recorder without one shows a fixed day map and refuses the other two.
bool CDevSim::SetRecorderFolder(int nDev, const std::string& strFolder)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= static_cast<int>(m_vecDevices.size()))
        return false;
    m_vecDevices[static_cast<size_t>(nDev)]->strRecFolder = strFolder;
    return true;
}

// At least 1, as the break is checked after a frame was sent. The number has an effect only while
// the download mode is not DOWNLOAD_WHOLE.
bool CDevSim::SetDownloadBreakFrames(int nDev, uint64_t nFrames)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= static_cast<int>(m_vecDevices.size()) || nFrames < 1)
        return false;
    m_vecDevices[static_cast<size_t>(nDev)]->nDownloadBreakFrames = nFrames;
    return true;
}

// The mode counts for file downloads and for downloads by time; a running download by time picks
// it up in its next round.
bool CDevSim::SetDownloadMode(int nDev, int nMode)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= static_cast<int>(m_vecDevices.size()) || nMode < 0 || nMode > 2)
        return false;
    m_vecDevices[static_cast<size_t>(nDev)]->nDownloadMode = nMode;
    return true;
}

// Builds one page of the made-up list, pages counted from 0. Page 1 runs from 20 to min(25, 40)
// and lists 5 files; page 2 would start at 40 and lists none, though FileCount still says 25.
std::string CDevSim::CardFileList(int nPage) const
{
    std::string s = "<RESPONSE_PARAM FileCount=\"" + std::to_string(CARD_FILE_COUNT) + "\">";
    for (int i = nPage * CARD_PAGE_SIZE; i < std::min(CARD_FILE_COUNT, (nPage + 1) * CARD_PAGE_SIZE); ++i) {
        char sz[160];
        // The lengths differ by one byte from file to file, so a mixed-up entry shows.
        snprintf(sz, sizeof(sz), "<RECORD_FILE FilePath=\"/mnt/sd1/record/20261201/%02d0000.avi\" FileLength=\"%d\"/>",
                 i, 1048576 + i);
        s += sz;
    }
    return s + "</RESPONSE_PARAM>";
}

void CDevSim::HandleSystem(SSession& s, const SMessage& msg)
{
    SDevice& dev = *m_vecDevices[static_cast<size_t>(s.nDev)];
    // An answer repeats the type and code of its request, by which the client can match the two.
    // Flag 0 is success, 1 a refusal.
    auto answer = [&](int nFlag, const std::string& strBody) { Queue(s, {msg.strType, msg.nCode, nFlag, strBody}); };
    switch (msg.nCode) {
    // These three are just acknowledged; nothing about the device changes here.
    case 1002: // restore defaults
    case 1005: // set time
    case 1007: // restart
        answer(0, "");
        break;
    case 5001: // decoder play list
        answer(TakePlayList(dev, msg.strBody) ? 0 : 1, "");
        break;
    case 5002: // decoder stop
        if (IsDecoder(dev.kind))
            m_decoders.StopPlay(dev.nIndex);
        answer(IsDecoder(dev.kind) ? 0 : 1, "");
        break;
    case 1012:
        answer(0, "<RESPONSE_PARAM FileSystemVersion=\"" + m_transfer.Version(static_cast<size_t>(dev.nIndex)) +
                      "\" SoftwareVersion=\"SIM 1.0\" DevType=\"" + dev.strModel + "\"/>");
        break;
    case 1014:
        // The figures fit together: 1024 used and 29412 free make 30436, and 1024 of that is about
        // 3 percent.
        answer(0, "<RESPONSE_PARAM>"
                  "<STORAGE DevName=\"sd1\" Mounted=\"1\" Total=\"30436\" Used=\"1024\" Free=\"29412\" Percent=\"3\"/>"
                  "<STORAGE DevName=\"sd2\" Mounted=\"0\" Total=\"0\" Used=\"0\" Free=\"0\" Percent=\"0\"/>"
                  "<STORAGE DevName=\"usb\" Mounted=\"0\" Total=\"0\" Used=\"0\" Free=\"0\" Percent=\"0\"/>"
                  "</RESPONSE_PARAM>");
        break;
    case 1017: // format
    case 1018: { // unmount
        std::string strName = Attr(msg.strBody, "DevName");
        answer(strName == "sd1" || strName == "sd2" || strName == "usb" ? 0 : 1, "");
        break;
    }
    case 1021: {
        // With a card folder the search looks at the files there, and a request that does not
        // parse gets flag 1. The made-up list below needs just the page, 0 if none is named.
        if (!dev.strCardFolder.empty()) {
            auto req = travik::ParseParamElement(msg.strBody);
            answer(req ? 0 : 1, req ? devsim::CardSearchAnswer(dev.strCardFolder, *req) : std::string());
            break;
        }
        std::string strPage = Attr(msg.strBody, "Page");
        answer(0, CardFileList(strPage.empty() ? 0 : atoi(strPage.c_str())));
        break;
    }
    case 3001: {
        int nChannel = atoi(Attr(msg.strBody, "ChannelId").c_str());
        if (!IsRecorder(dev.kind) || nChannel < 0 || nChannel > dev.nChannels) {
            answer(1, "");
            break;
        }
        if (!dev.strRecFolder.empty()) {
            const std::string strDay = Attr(msg.strBody, "Time");
            // Only the first eight characters of the time, the day, select the map.
            answer(0, "<RESPONSE_PARAM ChannelId=\"" + std::to_string(nChannel) + "\" Stream=\"" +
                          devsim::RecorderDayMap(dev.strRecFolder, nChannel, strDay.substr(0, 8)) + "\"/>");
            break;
        }
        // A schedule record from 08:00 to 12:00 and an alarm record until 12:30.
        std::string strMap(1440, '0');
        // One character per minute of the day: 8 * 60 = 480 and 12 * 60 = 720 bound the first
        // record, 750 is 12:30. The end positions are exclusive.
        std::fill(strMap.begin() + 480, strMap.begin() + 720, 'A');
        std::fill(strMap.begin() + 720, strMap.begin() + 750, 'B');
        answer(0, "<RESPONSE_PARAM ChannelId=\"" + std::to_string(nChannel) + "\" Stream=\"" + strMap + "\"/>");
        break;
    }
    default:
        answer(1, ""); // a code this device does not know
        break;
    }
}

// An upload comes as begin, data and end messages, with its state kept in the session. A download
// is a single request whose chunks are queued together, without waiting for the client.
void CDevSim::HandleFile(SSession& s, const SMessage& msg)
{
    SDevice& dev = *m_vecDevices[static_cast<size_t>(s.nDev)];
    switch (msg.nCode) {
    case travik::FILE_UPLOAD_BEGIN:
        UploadBegin({s.nUploadKind, s.nUploadSize, s.upload}, s.nDev, atoi(Attr(msg.strBody, "Kind").c_str()),
                    strtoull(Attr(msg.strBody, "Size").c_str(), nullptr, 10));
        break;
    case travik::FILE_UPLOAD_DATA:
    case travik::FILE_UPLOAD_END: {
        std::vector<SMessage> out;
        // Read before the call, because UploadEnd is handed the session's upload state and the
        // kind is still needed after it.
        const int nKind = s.nUploadKind;
        bool bKeep = true;
        if (msg.nCode == travik::FILE_UPLOAD_DATA)
            bKeep = UploadData({s.nUploadKind, s.nUploadSize, s.upload}, s.nDev, msg.strBody, out);
        else if (UploadEnd({s.nUploadKind, s.nUploadSize, s.upload}, s.nDev, dev.lastUpload, out) && nKind == 0)
            dev.strConfig.assign(dev.lastUpload.begin(), dev.lastUpload.end()); // the device runs with it now
        for (const SMessage& m : out)
            Queue(s, m);
        if (!bKeep)
            CloseSession(s); // the connection drops in the middle of the upload
        break;
    }
    case travik::FILE_DOWNLOAD_REQUEST: {
        std::string strPath = Attr(msg.strBody, "Path");
        std::string strData;
        // The configuration has its own path and is served with or without a card folder: the
        // uploaded one if there is one, else one built from the serial number.
        if (strPath == "/mnt/nand/config.xml") {
            strData = dev.strConfig.empty() ? ConfigXml(dev.strSerial) : dev.strConfig;
        } else if (!dev.strCardFolder.empty()) {
            const std::string strHost = devsim::CardHostFile(dev.strCardFolder, strPath);
            std::ifstream in(strHost, std::ios::binary);
            // A path that maps to no host file and a file that cannot be opened are both answered
            // with the end message and flag 1, without data.
            if (strHost.empty() || !in) {
                Queue(s, {travik::MSG_FILE, travik::FILE_DOWNLOAD_END, 1, ""});
                break;
            }
            strData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (strPath.rfind("/mnt/sd1/record/", 0) == 0) {
            // A pattern that can be checked by position: byte 0 is 7, byte 1 is 38, and byte 10 is
            // 317 cut to 61. It repeats after 256 bytes.
            strData.assign(200000, '\0');
            for (size_t i = 0; i < strData.size(); ++i)
                strData[i] = static_cast<char>(i * 31 + 7);
        } else {
            Queue(s, {travik::MSG_FILE, travik::FILE_DOWNLOAD_END, 1, ""});
            break;
        }
        // A download that breaks off sends its first chunk and then fails;
        // one that stalls sends its first chunk and nothing more; a short
        // one claims to be complete after its first chunk.
        const bool bBreak = m_transfer.DownloadBreaks(static_cast<size_t>(dev.nIndex));
        const bool bStall = dev.nDownloadMode == DOWNLOAD_STALL;
        const bool bShort = dev.nDownloadMode == DOWNLOAD_SHORT;
        // Every chunk names its offset and the total size, so the client can see what is missing.
        // An empty file sends no chunk, just the end message.
        for (size_t nOff = 0; nOff < strData.size(); nOff += travik::FILE_CHUNK_BYTES) {
            size_t n = std::min(travik::FILE_CHUNK_BYTES, strData.size() - nOff);
            Queue(s, {travik::MSG_FILE, travik::FILE_DOWNLOAD_DATA, 0,
                      "<FILE_DATA Offset=\"" + std::to_string(nOff) + "\" Total=\"" + std::to_string(strData.size()) +
                          "\">" + travik::Base64Encode(reinterpret_cast<const uint8_t*>(strData.data()) + nOff, n) +
                          "</FILE_DATA>"});
            if (bBreak || bStall || bShort)
                break;
        }
        // The end message decides how it looks to the client: flag 1 after a break, flag 0 after a
        // whole or a short download, and no message at all when stalled.
        if (!bStall)
            Queue(s, {travik::MSG_FILE, travik::FILE_DOWNLOAD_END, bBreak ? 1 : 0, ""});
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// driving and observing

int CDevSim::DeviceCount() const { return static_cast<int>(m_vecDevices.size()); }

// A wrong index throws std::out_of_range here and in the next three getters; the methods further
// down answer it with false or an empty result.
DevSimKind CDevSim::Kind(int nDev) const { return m_vecDevices.at(static_cast<size_t>(nDev))->kind; }

int CDevSim::XmlPort(int nDev) const
{
    std::lock_guard lock(m_mtx);
    return m_vecDevices.at(static_cast<size_t>(nDev))->nPort;
}

std::string CDevSim::SerialNo(int nDev) const { return m_vecDevices.at(static_cast<size_t>(nDev))->strSerial; }

std::string CDevSim::MacAddr(int nDev) const { return m_vecDevices.at(static_cast<size_t>(nDev))->strMac; }

// Silence does not close connections; requests are still recorded and can be read with Received.
bool CDevSim::SetSilent(int nDev, bool bSilent)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return false;
    m_vecDevices[static_cast<size_t>(nDev)]->bSilent = bSilent;
    return true;
}

SDecoderView CDevSim::DecoderView(int nDev) const { return m_decoders.View(nDev); }

std::vector<SDecoderPull> CDevSim::DecoderPulls(int nDev) const { return m_decoders.Pulls(nDev); }

bool CDevSim::StepDecoder(int nDev) { return m_decoders.Step(nDev); }

// Sends the text to the device's logged-in sessions. True means that the device exists, even if no
// client was there to get the status.
bool CDevSim::SendStatus(int nDev, int nType, const std::string& strText)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return false;
    std::string strBody = travik::BuildTextElement("TEXT", strText);
    for (auto& s : m_vecSessions)
        if (s->nDev == nDev && s->bLoggedIn)
            Queue(*s, {travik::MSG_STATUS, nType, 0, strBody});
    Wake();
    return true;
}

// Sends an alarm stamped with the local time as "YYYYMMDD HH:MM:SS" and the weekday counted from 0
// for Sunday. Unlike SendStatus it returns false when no logged-in session was found.
bool CDevSim::RaiseAlarm(int nDev, int nType, int nValue, const std::string& strInfo)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return false;
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    char szTime[64];
    snprintf(szTime, sizeof(szTime), "%04d%02d%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
    std::string strBody = travik::BuildParamElement("ALARM_INFO", {{"Time", szTime},
                                                                   {"Weekday", std::to_string(t.tm_wday)},
                                                                   {"Value", std::to_string(nValue)},
                                                                   {"Info", strInfo}});
    bool bAny = false;
    for (auto& s : m_vecSessions)
        if (s->nDev == nDev && s->bLoggedIn) {
            Queue(*s, {travik::MSG_ALARM, nType, 0, strBody});
            bAny = true;
        }
    Wake();
    return bAny;
}

// The text is kept for clients that log in later, who get it from SendLoginReports, and is sent at
// once to those already logged in.
bool CDevSim::SetChannelState(int nDev, const std::string& strState)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return false;
    SDevice& dev = *m_vecDevices[static_cast<size_t>(nDev)];
    dev.strChannelState = strState;
    for (auto& s : m_vecSessions)
        if (s->nDev == nDev && s->bLoggedIn)
            Queue(*s, {travik::MSG_STATUS, 27, 0, travik::BuildTextElement("TEXT", strState)});
    Wake();
    return true;
}

// Going offline closes the listener and the device's connections, so new clients find no open
// port. Asking for the state the device already has returns true and does nothing.
bool CDevSim::SetOnline(int nDev, bool bOnline)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return false;
    SDevice& dev = *m_vecDevices[static_cast<size_t>(nDev)];
    if (dev.bOnline == bOnline)
        return true;
    dev.bOnline = bOnline;
    bool bOk = true;
    if (!bOnline) {
        if (dev.fdListen >= 0)
            close(dev.fdListen);
        dev.fdListen = -1;
        for (auto& s : m_vecSessions)
            if (s->nDev == nDev)
                CloseSession(*s); // the loop drops it
    } else if (m_thread.joinable()) {
        // The port is opened here only while the loop runs; otherwise just the flag is set.
        bOk = OpenListener(dev, nullptr);
    }
    Wake();
    return bOk;
}

// Takes no lock, so the caller must hold m_mtx. Sessions are only marked, which keeps the list
// intact during the walk.
void CDevSim::CloseSessionsOf(int nDev)
{
    for (auto& s : m_vecSessions)
        if (s->nDev == nDev)
            CloseSession(*s); // the loop drops it
}

// Puts the bytes into the output without framing, behind what is already queued, so a client can
// be shown data that is not a valid message. An unknown index matches no session and gives false.
bool CDevSim::SendRawBytes(int nDev, const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(m_mtx);
    bool bAny = false;
    for (auto& s : m_vecSessions)
        if (s->nDev == nDev && s->bLoggedIn && !s->bClosed) {
            s->strOut.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            bAny = true;
        }
    Wake();
    return bAny;
}

// Looked at when a talk or broadcast starts; a talk that is already running goes on.
void CDevSim::SetTalkRefused(int nDev, bool bRefused)
{
    std::lock_guard lock(m_mtx);
    if (nDev >= 0 && nDev < DeviceCount())
        m_vecDevices[static_cast<size_t>(nDev)]->bTalkRefused = bRefused;
}

// The tone must lie below 4000 Hz, half the 8000 samples per second. Written as a negated range,
// the check also turns away NaN.
bool CDevSim::SetTalkTone(int nDev, double fHz)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount() || !(fHz > 0 && fHz < 4000))
        return false;
    m_vecDevices[static_cast<size_t>(nDev)]->fTalkToneHz = fHz;
    return true;
}

// Codes and numbers are copied under one lock, so they belong to the same moment. Separate calls
// could have a packet arrive in between.
std::vector<uint8_t> CDevSim::ReceivedAudio(int nDev, std::vector<uint32_t>* pSeqs) const
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return {};
    if (pSeqs)
        *pSeqs = m_vecDevices[static_cast<size_t>(nDev)]->audioSeqs;
    return m_vecDevices[static_cast<size_t>(nDev)]->audioReceived;
}

std::vector<uint32_t> CDevSim::ReceivedAudioSeqs(int nDev) const
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return {};
    return m_vecDevices[static_cast<size_t>(nDev)]->audioSeqs;
}

// Both lists are emptied together to keep numbers and codes in step.
void CDevSim::ClearReceivedAudio(int nDev)
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return;
    m_vecDevices[static_cast<size_t>(nDev)]->audioReceived.clear();
    m_vecDevices[static_cast<size_t>(nDev)]->audioSeqs.clear();
}

// Sends recorders' talk packets that are due and returns the ms until the next one, at most
// nMaxMs. Run calls it with m_mtx held and uses the result as poll timeout.
int CDevSim::SendTalkAudio(int nMaxMs)
{
    const int64_t nNow = SteadyMs();
    int nWait = nMaxMs;
    for (auto& ps : m_vecSessions) {
        SSession& s = *ps;
        if (!s.bTalking || s.bClosed || !s.bLoggedIn)
            continue;
        // Phase per sample: 1000 Hz gives 2 * pi * 1000 / 8000 = pi / 4, so eight samples make one
        // wave.
        const double fStep = 2 * std::numbers::pi * m_vecDevices[static_cast<size_t>(s.nDev)]->fTalkToneHz / 8000;
        // Far behind (a stalled machine): no burst, the pace starts again.
        if (nNow - s.nNextTalkMs > 200)
            s.nNextTalkMs = nNow;
        // Catches up on small delays: with the next packet due at 100 and the time at 145, those
        // for 100, 120 and 140 go out now and the next is due at 160, in 15 ms.
        while (s.nNextTalkMs <= nNow) {
            // 20 bytes of header and 160 codes of one byte, which is 20 ms at 8000 samples per
            // second.
            std::vector<uint8_t> packet(20 + 160, 0);
            const uint32_t nSeq = s.nTalkSeq++;
            // The low 16 bits of the number, low byte first: 300 gives 44 and 1. The full 32 bits
            // follow in bytes 16 to 19.
            packet[8] = static_cast<uint8_t>(nSeq);
            packet[9] = static_cast<uint8_t>(nSeq >> 8);
            packet[10] = 160;
            packet[14] = 1;
            for (int i = 0; i < 4; ++i)
                packet[16 + i] = static_cast<uint8_t>(nSeq >> (8 * i));
            for (int i = 0; i < 160; ++i) {
                packet[20 + static_cast<size_t>(i)] =
                    G711UlawCompress(static_cast<int16_t>(std::lround(12000 * std::sin(s.fTalkPhase))));
                s.fTalkPhase += fStep;
                // Keeps the phase small, as a sine loses precision with large arguments. One
                // subtraction is enough because a tone below 4000 Hz steps by less than pi.
                if (s.fTalkPhase > 2 * std::numbers::pi)
                    s.fTalkPhase -= 2 * std::numbers::pi;
            }
            // The four bytes of the packet number go out twice, in the packet and in the Header
            // attribute.
            const uint8_t head[4] = {packet[16], packet[17], packet[18], packet[19]};
            Queue(s, {travik::MSG_MEDIA_DATA, 3, 0,
                      "<MEDIA_DATA Header=\"" + travik::Base64Encode(head, 4) + "\">" +
                          travik::Base64Encode(packet.data(), packet.size()) + "</MEDIA_DATA>"});
            s.nNextTalkMs += 20;
        }
        nWait = std::min(nWait, static_cast<int>(s.nNextTalkMs - nNow));
    }
    return std::max(nWait, 0);
}

namespace {

// "YYYYMMDDHHMMSS": the day and the second of it; false for anything else.
bool SplitDayTime(const std::string& strTime, std::string* pDay, int* pSecond)
{
    // With the length and the digits checked here, the conversions below cannot throw. The day
    // itself is not checked against a calendar.
    if (strTime.size() != 14 || strTime.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int h = std::stoi(strTime.substr(8, 2)), m = std::stoi(strTime.substr(10, 2)),
              sec = std::stoi(strTime.substr(12, 2));
    // The outputs are written after this check, so they keep their old values on false. "013005"
    // as time part gives 3600 + 1800 + 5 = 5405.
    if (h > 23 || m > 59 || sec > 59)
        return false;
    *pDay = strTime.substr(0, 8);
    *pSecond = h * 3600 + m * 60 + sec;
    return true;
}

// The 16 header bytes go into the attribute and the whole packet into the text, both as base64.
std::string MediaDataBody(const devsim::SReplayPacket& p)
{
    return "<MEDIA_DATA Header=\"" + travik::Base64Encode(p.header, 16) + "\">" +
           travik::Base64Encode(p.data.data(), p.data.size()) + "</MEDIA_DATA>";
}

} // namespace

// Codes 1 and 11 start a replay of a card file or of a recorder day, 2 and 12 control the running
// one, and 21 and 22 belong to downloads by time. Frames are not sent from here: the stream is
// stored in the session and SendReplayFrames takes them from it.
void CDevSim::HandleReplay(SSession& s, const SMessage& msg)
{
    const SDevice& dev = *m_vecDevices[static_cast<size_t>(s.nDev)];
    const int64_t tNow = SteadyMs();
    if (msg.nCode == 21 || msg.nCode == 22) {
        HandlePeriod(s, msg);
        return;
    }
    if (msg.nCode == 1 || msg.nCode == 11) {
        // A new replay replaces the running one.
        s.pReplay.reset();
        auto p = std::make_unique<devsim::CReplayStream>();
        bool bOpen = false;
        if (msg.nCode == 1 && !dev.strCardFolder.empty()) {
            const std::string strHost = devsim::CardHostFile(dev.strCardFolder, Attr(msg.strBody, "File"));
            bOpen = !strHost.empty() && p->OpenCard(strHost, tNow);
        }
        // A missing channel reads as 0, which the range check below refuses, since recorder
        // channels start at 1.
        const int nChannel = atoi(Attr(msg.strBody, "Channel").c_str());
        std::string strDay;
        int nSecond = 0;
        const bool bDay = msg.nCode == 11 && IsRecorder(dev.kind) && !dev.strRecFolder.empty() && nChannel >= 1 &&
                          nChannel <= dev.nChannels && SplitDayTime(Attr(msg.strBody, "Time"), &strDay, &nSecond);
        if (bDay)
            bOpen = p->OpenRecorder(dev.strRecFolder, nChannel, strDay, nSecond, tNow);
        const int nKind = msg.nCode == 1 ? 1 : 4;
        if (!bOpen) {
            // Nothing to stream: a card file that is not there, or a day
            // without recordings from that second, ends as soon as it starts.
            // So does any replay of a device that was given no card or no
            // recordings (its listed files and day maps are made up): left
            // open, the client would wait for pictures that never come and
            // hold the device as replaying.
            Queue(s, {travik::MSG_MEDIA_PARAM, nKind, 0, "<MEDIA_PARAM PlayParam=\"1\"/>"});
            Queue(s, {travik::MSG_REPLAY_EVENT, 7, 0, "<EVENT Value=\"0\"/>"});
            return;
        }
        // The parameters are queued before the stream is stored, so they reach the client ahead of
        // its first frame.
        Queue(s, {travik::MSG_MEDIA_PARAM, nKind, 0, p->ParamText()});
        s.pReplay = std::move(p);
        Wake();
        return;
    }
    if (msg.nCode != 2 && msg.nCode != 12)
        return;
    const int nCommand = atoi(Attr(msg.strBody, "Command").c_str());
    // The end report is sent even if no replay was running, so a client waiting for it is not left
    // hanging.
    if (nCommand == 7) {
        // A stop is answered with the end report of the replay it ends.
        s.pReplay.reset();
        Queue(s, {travik::MSG_REPLAY_EVENT, 7, 0, "<EVENT Value=\"0\"/>"});
        return;
    }
    if (s.pReplay && s.pReplay->IsRecorder() && nCommand == 9) {
        // A recorder seeks to the time the request names; a day without
        // recordings from there ends the replay.
        if (!s.pReplay->SeekRecorder(Attr(msg.strBody, "Time"), tNow)) {
            s.pReplay.reset();
            Queue(s, {travik::MSG_REPLAY_EVENT, 7, 0, "<EVENT Value=\"0\"/>"});
        }
    } else if (s.pReplay) {
        // For a card file this includes command 9, with its position in Value; a recorder's seek
        // by time was handled above.
        s.pReplay->Control(nCommand, atoi(Attr(msg.strBody, "Value").c_str()), tNow);
    }
    Wake();
}

// Starts (21) or stops (22) a download by time. It has its own stream next to pReplay, so one
// session can hold both. A stop is not answered.
void CDevSim::HandlePeriod(SSession& s, const SMessage& msg)
{
    const SDevice& dev = *m_vecDevices[static_cast<size_t>(s.nDev)];
    if (msg.nCode == 22) {
        s.pPeriod.reset();
        return;
    }
    // A download by time: the channel's frames from Start to End of one
    // day, as fast as the client takes them; refused (flag 1) without
    // recordings in the period.
    const int nChannel = atoi(Attr(msg.strBody, "Channel").c_str());
    std::string strDay, strEndDay;
    int nStart = 0, nEnd = 0;
    s.pPeriod.reset();
    auto p = std::make_unique<devsim::CReplayStream>();
    // The order of the conditions matters: the times are split before they are compared, and the
    // recordings are opened last, once the request is known to be sound. Start and end must lie on
    // the same day, so a period cannot cross midnight.
    const bool bOk = IsRecorder(dev.kind) && !dev.strRecFolder.empty() && nChannel >= 1 &&
                     nChannel <= dev.nChannels && SplitDayTime(Attr(msg.strBody, "Start"), &strDay, &nStart) &&
                     SplitDayTime(Attr(msg.strBody, "End"), &strEndDay, &nEnd) && strDay == strEndDay &&
                     nStart < nEnd && p->OpenRecorder(dev.strRecFolder, nChannel, strDay, nStart, SteadyMs(), nEnd, false);
    if (!bOk) {
        Queue(s, {travik::MSG_REPLAY, 21, 1, "<RESPONSE_PARAM Channel=\"" + std::to_string(nChannel) + "\"/>"});
        return;
    }
    std::string strParam = p->ParamText();
    // The parameter text's element, with the channel and the period in ms of the day.
    const size_t nAt = strParam.find("<MEDIA_PARAM ");
    // Replaces the 13 characters of "<MEDIA_PARAM " and leaves the attributes behind them in
    // place. Seconds become ms: 08:00 is 28800 s and is sent as 28800000.
    if (nAt != std::string::npos)
        strParam.replace(nAt, 13, "<RESPONSE_PARAM Channel=\"" + std::to_string(nChannel) + "\" Start=\"" +
                                      std::to_string(nStart * 1000LL) + "\" End=\"" + std::to_string(nEnd * 1000LL) +
                                      "\" ");
    Queue(s, {travik::MSG_REPLAY, 21, 0, strParam});
    s.pPeriod = std::move(p);
    // Both values belong to the stream before this one; a stall left over from it would keep the
    // new download from sending.
    s.nPeriodFrames = 0;
    s.bPeriodStalled = false;
    Wake();
}

// Queues the frames that are due for downloads by time and for replays, and returns how long the
// loop may wait. Run calls it with m_mtx held.
int CDevSim::SendReplayFrames(int nMaxMs)
{
    const int64_t tNow = SteadyMs();
    int nWait = nMaxMs;
    for (auto& ps : m_vecSessions) {
        SSession& s = *ps;
        if (s.bClosed || !s.bLoggedIn)
            continue;
        // A client that does not read holds the streams back.
        if (s.strOut.size() - s.nOutPos > (4u << 20)) {
            // More than 4 MiB are unsent. The session is looked at again after 5 ms at most, and
            // its streams stay where they are, so no frame is lost.
            nWait = std::min(nWait, 5);
            continue;
        }
        if (s.pPeriod && !s.bPeriodStalled) {
            const int nMode = m_vecDevices[static_cast<size_t>(s.nDev)]->nDownloadMode;
            const uint64_t nBreak = m_vecDevices[static_cast<size_t>(s.nDev)]->nDownloadBreakFrames;
            bool bEnded = false;
            // At most 64 packets per round, so one fast download does not keep the other sessions
            // waiting.
            for (const devsim::SReplayPacket& p : s.pPeriod->Due(tNow, 64, &bEnded)) {
                // The size is checked before byte 14 is read. Packets without the mark 2 are sent
                // as kind 1 and are not counted as video.
                const bool bVideo = p.data.size() > 14 && p.data[14] == 2;
                char sz[96];
                // The first 20 bytes of the packet are left out of the message, so the time, the
                // key mark and the kind travel as attributes.
                snprintf(sz, sizeof sz, "<TIME_DATA Time=\"%.0f\" Key=\"%u\" Kind=\"%d\">",
                         devsim::CReplayStream::FrameTime(p), static_cast<unsigned>(p.header[0] & 1), bVideo ? 0 : 1);
                // The frame's base64 goes straight into the message.
                s.strOut.append(s.writer.EncodeDataElement(travik::MSG_REPLAY, 23, sz, p.data.data() + 20,
                                                           p.data.size() - 20, "</TIME_DATA>"));
                s.nPeriodFrames += bVideo ? 1 : 0;
                // With 10 break frames, the tenth video frame is still sent and what follows is
                // not. The rest of the packets taken in this round is dropped with the break.
                if (nMode != DOWNLOAD_WHOLE && s.nPeriodFrames >= nBreak) {
                    // A stalling device sends nothing more; a short one
                    // reports the whole period after its break frames.
                    s.bPeriodStalled = nMode == DOWNLOAD_STALL;
                    bEnded = nMode == DOWNLOAD_SHORT;
                    break;
                }
            }
            if (bEnded) {
                uint64_t nAll = s.nPeriodFrames;
                // A short download claims 25 frames more than it sent, 35 for 10, which lets a
                // client notice the gap by counting.
                if (nMode == DOWNLOAD_SHORT)
                    nAll += 25;
                Queue(s, {travik::MSG_REPLAY, 24, 0, "<RESPONSE_PARAM Frames=\"" + std::to_string(nAll) + "\"/>"});
                s.pPeriod.reset();
            } else if (!s.bPeriodStalled) {
                // More is to come and a download has no pace, so poll must not wait; the 4 MiB
                // limit above is what slows it down.
                nWait = 0;
            }
        }
        if (!s.pReplay)
            continue;
        bool bEnded = false;
        for (const devsim::SReplayPacket& p : s.pReplay->Due(tNow, 64, &bEnded))
            Queue(s, {travik::MSG_MEDIA_DATA, 4, 0, MediaDataBody(p)});
        // The end report is queued behind the last frames, and the stream is dropped so that it is
        // sent once.
        if (bEnded) {
            Queue(s, {travik::MSG_REPLAY_EVENT, 7, 0, "<EVENT Value=\"0\"/>"});
            s.pReplay.reset();
            continue;
        }
        // A replay runs at its own pace: the loop sleeps until its next frame unless another
        // session needs it sooner.
        nWait = std::min(nWait, s.pReplay->WaitMs(tNow, nMaxMs));
    }
    return std::max(nWait, 0);
}

// Taken as it is and not announced; clients see it with their next GetPresetList or after a PTZ
// change. It should have the "count^item^" form, since ApplyPtzChange reads it that way.
void CDevSim::SetPresetList(int nDev, const std::string& strList)
{
    std::lock_guard lock(m_mtx);
    if (nDev >= 0 && nDev < DeviceCount())
        m_vecDevices[static_cast<size_t>(nDev)]->strPresetList = strList;
}

// A copy, oldest message first, so the caller can look through it while the loop goes on
// recording.
std::vector<SMessage> CDevSim::Received(int nDev) const
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return {};
    return m_vecDevices[static_cast<size_t>(nDev)]->vecReceived;
}

int CDevSim::LoggedInSessions(int nDev) const
{
    std::lock_guard lock(m_mtx);
    return static_cast<int>(std::count_if(m_vecSessions.begin(), m_vecSessions.end(), [nDev](const auto& s) {
        // A session closed during the current round is still listed and still marked as logged in,
        // so bClosed has to be checked too.
        return s->nDev == nDev && s->bLoggedIn && !s->bClosed;
    }));
}

std::string CDevSim::ConfigFile(int nDev) const
{
    {
        // The lock covers just the look at the stored text. Without an uploaded configuration the
        // text is built below from the serial number, where a wrong index throws.
        std::lock_guard lock(m_mtx);
        if (nDev >= 0 && nDev < DeviceCount() && !m_vecDevices[static_cast<size_t>(nDev)]->strConfig.empty())
            return m_vecDevices[static_cast<size_t>(nDev)]->strConfig;
    }
    return ConfigXml(SerialNo(nDev));
}

std::vector<uint8_t> CDevSim::LastUpload(int nDev) const
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return {};
    return m_vecDevices[static_cast<size_t>(nDev)]->lastUpload;
}

std::map<std::string, std::string> CDevSim::NetValues(int nDev) const
{
    std::lock_guard lock(m_mtx);
    if (nDev < 0 || nDev >= DeviceCount())
        return {};
    return m_vecDevices[static_cast<size_t>(nDev)]->mapNet;
}

// Asks the predicate about every 5 ms until it is true or the time is over. It is asked before the
// clock is read, so a condition that already holds succeeds even with a timeout of 0. No lock is
// held here, so the predicate may call the methods that take m_mtx.
bool CDevSim::WaitUntil(const std::function<bool()>& pred, int nTimeoutMs)
{
    int64_t tEnd = SteadyMs() + nTimeoutMs;
    while (!pred()) {
        if (SteadyMs() > tEnd)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
