// The platform's recordings when the simulator has a record folder
// (Options::strRecordFolder): "<folder>/YYYYMMDD/HHMMSS.avi" files of the
// client's AVI layout, the same for every device key and channel. Searches
// list them, day maps mark the minutes they cover, file replays send one
// file's real frames, day replays the day's files from a second on, and
// downloads the file's bytes.
//
// Replays run on a thread each, at the pace of their frame times, and obey
// the client's controls (REPLAY_CTRL by replay id, BYDATE_CTRL by key and
// channel): pause and continue (also the "module_" forms), speed levels (0
// normal, 2..6 two to 32 times faster, 7..11 two to 32 times slower), seek
// (seconds into the file, or the second of the day), next and pre (the
// day's next or previous recording; a file's end or start) and stop (ended
// without a notice). A control has acted before ReplayControls counts it.
#include "tools/relaysim/CRelaySim.h"

#include "media/ReadAviFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace wz;
namespace fs = std::filesystem;

namespace {

CFrame Reply(const char* pszVerb, const CFrame& f)
{
    CFrame r(pszVerb);
    r.Set("key", f.Get("key")).Set("stream", f.GetInt("stream")).Set("ch", f.GetInt("ch"));
    return r;
}

struct SRecFile {
    std::string strPath; // "/YYYYMMDD/HHMMSS.avi", as the platform names it
    std::string strHost;
    int nStartSec = 0;
    std::string strDay;
};

bool Digits(const std::string& s, size_t n)
{
    return s.size() >= n && std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<SRecFile> RecordFiles(const std::string& strFolder, const std::string& strOnlyDay = {})
{
    std::vector<SRecFile> out;
    std::error_code ec;
    for (fs::directory_iterator d(strFolder, ec), end; !ec && d != end; d.increment(ec)) {
        const std::string strDay = d->path().filename().string();
        if (strDay.size() != 8 || !Digits(strDay, 8) || (!strOnlyDay.empty() && strDay != strOnlyDay))
            continue;
        for (fs::directory_iterator f(d->path(), ec); !ec && f != end; f.increment(ec)) {
            const std::string strName = f->path().filename().string();
            if (!f->is_regular_file(ec) || !Digits(strName, 6) || f->path().extension() != ".avi")
                continue;
            SRecFile r;
            r.strPath = "/" + strDay + "/" + strName;
            r.strHost = f->path().string();
            r.nStartSec = std::stoi(strName.substr(0, 2)) * 3600 + std::stoi(strName.substr(2, 2)) * 60 +
                          std::stoi(strName.substr(4, 2));
            r.strDay = strDay;
            out.push_back(r);
        }
    }
    std::sort(out.begin(), out.end(), [](const SRecFile& a, const SRecFile& b) { return a.strPath < b.strPath; });
    return out;
}

// The host file of a platform path; "" when the folder holds no such file.
std::string HostFile(const std::string& strFolder, const std::string& strPath)
{
    for (const SRecFile& r : RecordFiles(strFolder))
        if (r.strPath == strPath)
            return r.strHost;
    return {};
}

// Audio then video block of a file (the order of a start answer).
std::string ParamBlocksOf(CReadAviFile& reader)
{
    _VIDEO_PARAM v{};
    _AUDIO_PARAM a{};
    int nKind = 0;
    reader.GetMediaParam(&nKind, &v, &a);
    if (nKind != AVI_STREAM_AV)
        a = _AUDIO_PARAM{};
    return std::string(reinterpret_cast<const char*>(&a), sizeof a) +
           std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Calls fn(kind, key, time ms from the file's start, data) for every frame.
template <class F>
void EachFrame(CReadAviFile& reader, F fn)
{
    AVI_VIDEO_INFO info{};
    reader.GetVideoInfo(&info);
    const double fStep = 1000.0 / (info.nFrameRate > 0 && info.nFrameRate <= 120 ? info.nFrameRate : 25);
    std::vector<unsigned char> buf(AVI_MAX_FRAME);
    double fTime = 0;
    for (;;) {
        int bVideo = 0, bKey = 0;
        const int n = reader.ReadFrame(buf.data(), static_cast<int>(buf.size()), &bVideo, &bKey);
        if (n < 1)
            return;
        fn(bVideo ? 0 : 1, bVideo ? bKey : 1, fTime, std::string(reinterpret_cast<const char*>(buf.data()), n));
        if (bVideo)
            fTime += fStep;
    }
}

} // namespace

bool CRelaySim::AnswerFromRecords(CClient& c, const CFrame& f)
{
    const std::string& strFolder = m_options.strRecordFolder;
    const std::string& v = f.strVerb;
    if (v == "SEARCH") {
        std::string strList;
        int nCount = 0;
        for (const SRecFile& r : RecordFiles(strFolder)) {
            std::error_code ec;
            strList += r.strPath + "?" + std::to_string(fs::file_size(r.strHost, ec)) + "|";
            ++nCount;
        }
        CFrame r = Reply("SEARCH_RSP", f);
        r.Set("result", nCount ? 0 : 1).Set("count", nCount);
        r.strData = strList;
        c.sock.Send(r);
        return true;
    }
    if (v == "SEARCH_DAY") {
        char szDay[16];
        snprintf(szDay, sizeof szDay, "%04d%02d%02d", f.GetInt("year"), f.GetInt("month"), f.GetInt("day"));
        std::string strMap(WZ_MINUTES_PER_DAY, 'C');
        for (const SRecFile& r : RecordFiles(strFolder, szDay)) {
            CReadAviFile reader;
            if (reader.Open(r.strHost.c_str()) != 1)
                continue;
            const int nEnd = r.nStartSec + std::max<int>(static_cast<int>(reader.GetTotalSeconds()), 1) - 1;
            for (int m = r.nStartSec / 60; m <= nEnd / 60 && m < 1440; ++m)
                strMap[static_cast<size_t>(m)] = 'A';
        }
        CFrame r = Reply("DAY_RSP", f);
        r.Set("year", f.GetInt("year")).Set("month", f.GetInt("month")).Set("day", f.GetInt("day"));
        r.strData = strMap;
        c.sock.Send(r);
        return true;
    }
    if (v == "REPLAY_START") {
        const std::string strPath = f.Get("path");
        const std::string strHost = HostFile(strFolder, strPath);
        CReadAviFile reader;
        CFrame r = Reply("REPLAY_START_RSP", f);
        r.Set("rid", f.GetInt("rid")).Set("path", strPath);
        if (strHost.empty() || reader.Open(strHost.c_str()) != 1) {
            r.Set("result", 1);
            c.sock.Send(r);
            return true;
        }
        r.Set("result", 0).Set("total", static_cast<int>(reader.GetTotalSeconds()));
        r.strData = ParamBlocksOf(reader);
        c.sock.Send(r);
        auto pRun = std::make_unique<CReplayRun>();
        pRun->head = Reply("REPLAY_DATA", f);
        pRun->head.Set("rid", f.GetInt("rid")).Set("path", strPath);
        pRun->nRid = f.GetInt("rid");
        pRun->strPath = strPath;
        StartReplay(c, std::move(pRun));
        return true;
    }
    if (v == "BYDATE_START") {
        char szDay[16];
        snprintf(szDay, sizeof szDay, "%04d%02d%02d", f.GetInt("year"), f.GetInt("month"), f.GetInt("day"));
        // A new day replay of the channel replaces the one it plays.
        CFrame stop("BYDATE_CTRL");
        stop.Set("key", f.Get("key")).Set("ch", f.GetInt("ch")).Set("op", std::string("stop"));
        ControlReplays(c, &stop);
        auto pRun = std::make_unique<CReplayRun>();
        pRun->bByDate = true;
        pRun->head = Reply("BYDATE_DATA", f);
        pRun->strDay = szDay;
        pRun->nSecond = f.GetInt("second");
        StartReplay(c, std::move(pRun));
        return true;
    }
    if (v == "REPLAY_CTRL" || v == "BYDATE_CTRL") {
        ControlReplays(c, &f);
        return true;
    }
    if (v == "DLOAD_START") {
        const std::string strPath = f.Get("path");
        const std::string strHost = HostFile(strFolder, strPath);
        std::ifstream in(strHost, std::ios::binary);
        std::string strFile;
        if (!strHost.empty() && in)
            strFile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        CFrame r = Reply("DLOAD_START_RSP", f);
        r.Set("result", strHost.empty() || !in ? 1 : 0).Set("length", int64_t(strFile.size())).Set("path", strPath);
        c.sock.Send(r);
        if (strHost.empty() || !in)
            return true;
        const size_t nChunk = m_options.nDownloadChunk > 0 ? static_cast<size_t>(m_options.nDownloadChunk) : 65536;
        const size_t nSend = m_options.nDownloadCut >= 0 ? std::min(strFile.size(), size_t(m_options.nDownloadCut))
                                                         : strFile.size();
        for (size_t n = 0; n < nSend; n += nChunk) {
            CFrame d = Reply("DLOAD_DATA", f);
            d.Set("offset", int64_t(n)).Set("length", int64_t(strFile.size())).Set("path", strPath);
            d.strData = strFile.substr(n, std::min(nChunk, nSend - n));
            c.sock.Send(d);
        }
        CFrame end = Reply("DLOAD_STOPPED", f);
        end.Set("path", strPath);
        c.sock.Send(end);
        return true;
    }
    return false;
}

// ------------------------------------------------------------ paced replays

namespace {

// The platform's speed levels: 0 (and 1) normal, 2..6 two to 32 times
// faster, 7..11 two to 32 times slower.
double SpeedOfLevel(int nLevel)
{
    if (nLevel >= 2 && nLevel <= 6)
        return double(1 << (nLevel - 1));
    if (nLevel >= 7 && nLevel <= 11)
        return 1.0 / double(1 << (nLevel - 6));
    return 1;
}

} // namespace

void CRelaySim::StartReplay(CClient& c, std::unique_ptr<CReplayRun> pRun)
{
    std::vector<std::unique_ptr<CReplayRun>> vecDone;
    {
        std::lock_guard lock(c.mtxStreams);
        // Replays that ended by themselves go first.
        for (auto it = c.vecReplays.begin(); it != c.vecReplays.end();) {
            if ((*it)->bDone) {
                vecDone.push_back(std::move(*it));
                it = c.vecReplays.erase(it);
            } else {
                ++it;
            }
        }
        CReplayRun* p = pRun.get();
        pRun->th = std::thread(&CRelaySim::ReplayLoop, this, &c, p);
        c.vecReplays.push_back(std::move(pRun));
    }
    for (auto& p : vecDone)
        p->th.join();
}

void CRelaySim::ControlReplays(CClient& c, const CFrame* pMatch)
{
    std::vector<std::unique_ptr<CReplayRun>> vecEnded;
    {
        std::lock_guard lock(c.mtxStreams);
        const std::string strOp = pMatch ? pMatch->Get("op") : std::string("stop");
        const int nValue = pMatch ? pMatch->GetInt("value") : 0;
        for (auto it = c.vecReplays.begin(); it != c.vecReplays.end();) {
            CReplayRun& r = **it;
            const bool bMatch =
                !pMatch || (pMatch->strVerb == "REPLAY_CTRL"
                                ? !r.bByDate && r.nRid == pMatch->GetInt("rid")
                                : r.bByDate && r.head.Get("key") == pMatch->Get("key") &&
                                      r.head.GetInt("ch") == pMatch->GetInt("ch"));
            if (!bMatch) {
                ++it;
                continue;
            }
            // The state changes before the replay acts on it.
            ++r.nSerial;
            if (strOp == "stop") {
                r.bStop = true;
                vecEnded.push_back(std::move(*it));
                it = c.vecReplays.erase(it);
                continue;
            }
            if (strOp == "pause" || strOp == "module_pause")
                r.bPaused = true;
            else if (strOp == "continue" || strOp == "module_continue")
                r.bPaused = false;
            else if (strOp == "speed")
                r.fSpeed = SpeedOfLevel(nValue);
            else if (strOp == "seek" && nValue >= 0)
                r.nSeek = nValue;
            else if (strOp == "next")
                r.nStep = 1;
            else if (strOp == "pre")
                r.nStep = -1;
            ++it;
        }
        if (pMatch)
            ++m_nReplayControls;
    }
    c.cvStreams.notify_all();
    for (auto& p : vecEnded)
        p->th.join();
}

void CRelaySim::ReplayLoop(CClient* pClient, CReplayRun* pRun)
{
    using Clock = std::chrono::steady_clock;
    CClient& c = *pClient;
    CReplayRun& run = *pRun;
    // By file: the one file; by day: the day's files in order.
    std::vector<SRecFile> files;
    if (run.bByDate)
        files = RecordFiles(m_options.strRecordFolder, run.strDay);
    else
        for (const SRecFile& r : RecordFiles(m_options.strRecordFolder))
            if (r.strPath == run.strPath)
                files.push_back(r);
    // Where to go for a second: the file that holds it (else the next one)
    // and the offset into it.
    auto locate = [&](int nSecond, size_t* pIndex, int* pOffset) {
        if (!run.bByDate) {
            *pIndex = 0;
            *pOffset = std::max(nSecond, 0);
            return;
        }
        size_t i = 0;
        while (i + 1 < files.size() && files[i + 1].nStartSec <= nSecond)
            ++i;
        *pIndex = i;
        *pOffset = std::max(nSecond - (files.empty() ? 0 : files[i].nStartSec), 0);
    };
    size_t nFile = 0;
    int nOffset = 0;
    locate(run.nSecond, &nFile, &nOffset);
    std::vector<unsigned char> buf(AVI_MAX_FRAME);
    int nSeq = 0;
    bool bStopped = false;
    while (nFile < files.size() && !bStopped && !m_bStop) {
        CReadAviFile reader;
        if (reader.Open(files[nFile].strHost.c_str()) != 1) {
            ++nFile;
            nOffset = 0;
            continue;
        }
        const int nTotal = static_cast<int>(reader.GetTotalSeconds());
        if (nOffset >= std::max(nTotal, 1)) {
            // Past this file's end: the day's next one, or a file replay's end.
            nFile = run.bByDate ? nFile + 1 : files.size();
            nOffset = 0;
            continue;
        }
        if (nOffset > 0 && nOffset < nTotal)
            reader.SeekToSecond(nOffset);
        AVI_VIDEO_INFO info{};
        reader.GetVideoInfo(&info);
        const double fStep = 1000.0 / (info.nFrameRate > 0 && info.nFrameRate <= 120 ? info.nFrameRate : 25);
        const std::string strBlocks = ParamBlocksOf(reader);
        const std::string strParam = strBlocks.substr(WZ_AUDIO_PARAM_LEN) + strBlocks.substr(0, WZ_AUDIO_PARAM_LEN);
        bool bFirst = true;
        double fMs = nOffset * 1000.0; // media time of the next video frame, from the file's start
        // The pace: media time fBaseMs was due at tBase.
        Clock::time_point tBase = Clock::now();
        double fBaseMs = fMs;
        bool bJump = false;
        for (;;) {
            int bVideo = 0, bKey = 0;
            const int n = reader.ReadFrame(buf.data(), static_cast<int>(buf.size()), &bVideo, &bKey);
            if (n < 1)
                break;
            // Wait for the frame's time; a control ends the wait at once.
            {
                std::unique_lock lock(c.mtxStreams);
                uint64_t nSeen = run.nSerial;
                double fSpeed = run.fSpeed;
                for (;;) {
                    if (run.bStop || m_bStop) {
                        bStopped = true;
                        break;
                    }
                    if (run.nSeek >= 0 || run.nStep != 0) {
                        const int nStep = run.nStep;
                        const int nSeek = run.nSeek;
                        run.nStep = 0;
                        run.nSeek = -1;
                        if (nSeek >= 0) {
                            locate(nSeek, &nFile, &nOffset);
                        } else if (run.bByDate) {
                            // Next or previous recording of the day.
                            nFile = nStep > 0 ? nFile + 1 : (nFile > 0 ? nFile - 1 : 0);
                            nOffset = 0;
                        } else {
                            // A file's next is its end; its previous its start.
                            nOffset = 0;
                            if (nStep > 0)
                                nFile = files.size();
                        }
                        bJump = true;
                        break;
                    }
                    if (run.nSerial != nSeen || run.fSpeed != fSpeed) {
                        // A speed or a continue starts the pace again from here.
                        nSeen = run.nSerial;
                        fSpeed = run.fSpeed;
                        tBase = Clock::now();
                        fBaseMs = fMs;
                    }
                    if (run.bPaused) {
                        c.cvStreams.wait(lock, [&] { return run.nSerial != nSeen || run.bStop || m_bStop; });
                        continue;
                    }
                    const auto tDue =
                        tBase + std::chrono::microseconds(static_cast<int64_t>((fMs - fBaseMs) * 1000 / fSpeed));
                    if (!c.cvStreams.wait_until(lock, tDue,
                                                [&] { return run.nSerial != nSeen || run.bStop || m_bStop; })) {
                        ++m_nReplayFrames; // due: counted before a control can come between
                        break;
                    }
                }
            }
            if (bStopped || bJump)
                break;
            CFrame fr = run.head;
            fr.Set("kind", bVideo ? 0 : 1).Set("keyframe", bVideo ? bKey : 1).Set("seq", ++nSeq).SetDouble("time", fMs);
            if (run.bByDate) {
                fr.Set("param", bFirst ? 1 : 0).Set("total", nTotal).Set("start", files[nFile].nStartSec);
                fr.strData = bFirst ? strParam + std::string(reinterpret_cast<const char*>(buf.data()), size_t(n))
                                    : std::string(reinterpret_cast<const char*>(buf.data()), size_t(n));
            } else {
                fr.strData.assign(reinterpret_cast<const char*>(buf.data()), size_t(n));
            }
            bFirst = false;
            if (bVideo)
                fMs += fStep;
            if (!c.sock.Send(fr)) {
                bStopped = true;
                break;
            }
        }
        if (bJump || bStopped)
            continue;
        // This file is done: the day goes on with the next one.
        if (!run.bByDate)
            break;
        ++nFile;
        nOffset = 0;
    }
    if (!bStopped && !m_bStop) {
        if (run.bByDate) {
            c.sock.Send(Reply("BYDATE_STOPPED", run.head));
        } else {
            CFrame end = Reply("REPLAY_STOPPED", run.head);
            end.Set("rid", run.nRid).Set("path", run.strPath);
            c.sock.Send(end);
        }
    }
    std::lock_guard lock(c.mtxStreams);
    run.bDone = true;
}
