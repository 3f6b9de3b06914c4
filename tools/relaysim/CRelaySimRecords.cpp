// The platform's recordings when the simulator has a record folder
// (Options::strRecordFolder): "<folder>/YYYYMMDD/HHMMSS.avi" files of the
// client's AVI layout, the same for every device key and channel. Searches
// list them, day maps mark the minutes they cover, file replays send one
// file's real frames, day replays the day's files from a second on, and
// downloads the file's bytes.
#include "tools/relaysim/CRelaySim.h"

#include "media/ReadAviFile.h"

#include <algorithm>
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
        int nSeq = 0;
        EachFrame(reader, [&](int nKind, int bKey, double fTime, std::string strData) {
            CFrame fr = Reply("REPLAY_DATA", f);
            fr.Set("rid", f.GetInt("rid")).Set("path", strPath).Set("kind", nKind).Set("keyframe", bKey);
            fr.Set("seq", ++nSeq).SetDouble("time", fTime);
            fr.strData = std::move(strData);
            c.sock.Send(fr);
        });
        CFrame end = Reply("REPLAY_STOPPED", f);
        end.Set("rid", f.GetInt("rid")).Set("path", strPath);
        c.sock.Send(end);
        return true;
    }
    if (v == "BYDATE_START") {
        char szDay[16];
        snprintf(szDay, sizeof szDay, "%04d%02d%02d", f.GetInt("year"), f.GetInt("month"), f.GetInt("day"));
        const int nSecond = f.GetInt("second");
        const std::vector<SRecFile> files = RecordFiles(strFolder, szDay);
        int nSeq = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            // The file that holds the second, and every later one.
            if (i + 1 < files.size() && files[i + 1].nStartSec <= nSecond)
                continue;
            CReadAviFile reader;
            if (reader.Open(files[i].strHost.c_str()) != 1)
                continue;
            const int nTotal = static_cast<int>(reader.GetTotalSeconds());
            if (files[i].nStartSec + nTotal <= nSecond)
                continue;
            const int nOffset = std::max(nSecond - files[i].nStartSec, 0);
            if (nOffset > 0)
                reader.SeekToSecond(nOffset);
            const std::string strBlocks = ParamBlocksOf(reader);
            // Video block, then audio, in front of the file's first frame.
            const std::string strParam =
                strBlocks.substr(WZ_AUDIO_PARAM_LEN) + strBlocks.substr(0, WZ_AUDIO_PARAM_LEN);
            bool bFirst = true;
            EachFrame(reader, [&](int nKind, int bKey, double fTime, std::string strData) {
                CFrame fr = Reply("BYDATE_DATA", f);
                fr.Set("kind", nKind).Set("keyframe", bKey).Set("seq", ++nSeq).SetDouble("time", fTime + nOffset * 1000.0);
                fr.Set("param", bFirst ? 1 : 0).Set("total", nTotal).Set("start", files[i].nStartSec);
                fr.strData = bFirst ? strParam + strData : std::move(strData);
                bFirst = false;
                c.sock.Send(fr);
            });
        }
        c.sock.Send(Reply("BYDATE_STOPPED", f));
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
