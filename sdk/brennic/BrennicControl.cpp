/*
 * Records live streams into AVI files, cutting them only at key frames. A stream must be begun and
 * given its video parameters before a record file can begin on it. Each incoming frame passes
 * through WriteFrame, which may keep a copy for the pre-record or for a following file, and then
 * feeds the open files of that stream. Feed decides when a file starts, rolls over or ends; Hold
 * keeps back the group of pictures still open until the next key frame lets it go to the writer.
 * One mutex guards the streams and files, and the private methods count on the caller holding it.
 */
#include "sdk/brennic/BrennicControl.h"

#include "foundation/Log.h"
#include "media/ReadAviFile.h"
#include "media/WriteAviFile.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

// The steady clock does not jump when the system time is set. Its arbitrary origin does no harm,
// since frame times are only subtracted from each other.
double NowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The pull client stamps every frame with its time in milliseconds (a
// double at +8 of the 16-byte header); without a header, arrival time.
double FrameTime(const unsigned char* pHead, long nHeadLen)
{
    // The time is copied out with memcpy because the header bytes need not be aligned for a
    // double.
    if (pHead && nHeadLen >= 16) {
        double t;
        std::memcpy(&t, pHead + 8, sizeof(t));
        // Negative times are refused because -1 marks a file or record that has not started yet.
        if (std::isfinite(t) && t >= 0)
            return t;
    }
    return NowMs();
}

void WriteOne(CWriteAviFile& w, bool bVideo, bool bKey, const unsigned char* p, uint32_t n)
{
    if (bVideo)
        w.WriteVideo(bKey ? 1 : 0, p, static_cast<int>(n));
    else
        w.WriteAudio(p, static_cast<int>(n));
}

bool EndsWithAvi(const std::string& s)
{
    if (s.size() < 4)
        return false;
    std::string tail = s.substr(s.size() - 4);
    // The cast matters for bytes above 127: tolower is undefined for negative values other than
    // EOF.
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".avi";
}

// H.264: any IDR slice or sequence parameter set in the access unit.
bool H264HasKey(const unsigned char* p, uint32_t n)
{
    // Written as i + 3 < n because n - 3 would wrap round for frames under three bytes. A
    // four-byte start code is found too, by its last three bytes.
    for (uint32_t i = 0; i + 3 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            // The low five bits hold the NAL unit type: 0x65 gives 5 (IDR slice) and 0x67 gives 7
            // (sequence parameter set).
            const int t = p[i + 3] & 0x1F;
            if (t == 5 || t == 7)
                return true;
            i += 2;
        }
    }
    return false;
}

} // namespace

AVI_VIDEO_INFO VideoInfoFromParam(const _VIDEO_PARAM& p)
{
    AVI_VIDEO_INFO v;
    std::memcpy(v.szCodec, p.szCodec, sizeof(v.szCodec) - 1);
    v.szCodec[sizeof(v.szCodec) - 1] = '\0';
    v.nWidth = p.nWidth;
    v.nHeight = p.nHeight;
    v.nFrameRate = p.nFrameRate;
    v.nBitRate = p.nBitRate;
    // A length outside 0 to 256 drops the configuration data altogether, which also bounds the
    // copy below.
    v.nConfigLen = (p.nConfigLen >= 0 && p.nConfigLen <= 256) ? p.nConfigLen : 0;
    std::memcpy(v.config, p.config, size_t(v.nConfigLen));
    return v;
}

AVI_AUDIO_INFO AudioInfoFromParam(const _AUDIO_PARAM& p)
{
    AVI_AUDIO_INFO a;
    std::memcpy(a.szCodec, p.szCodec, sizeof(a.szCodec) - 1);
    a.szCodec[sizeof(a.szCodec) - 1] = '\0';
    a.nSampleRate = p.nSampleRate;
    a.nBitsPerSample = p.nBitsPerSample;
    a.nChannels = p.nChannels;
    a.nBitRate = p.nBitRate;
    a.nParam = p.nParam;
    return a;
}

std::string MakeAviRecordName(int nHour, int nMinute, int nSecond, bool bAudio, long nDigit)
{
    char sz[64];
    // For example, 9:05:07 with audio and digit 1 gives 090507-av-1.avi.
    std::snprintf(sz, sizeof(sz), "%02d%02d%02d-%s-%ld.avi", nHour, nMinute, nSecond, bAudio ? "av" : "vv", nDigit);
    return sz;
}

CBrennicControl::CBrennicControl() = default;

CBrennicControl::~CBrennicControl()
{
    // FinishFile writes out the frames still held, so the last group of each open file is not lost
    // at shutdown.
    std::lock_guard lock(m_mtx);
    for (auto& [id, file] : m_files)
        FinishFile(file);
}

long CBrennicControl::Invoke(long nDispId, const CDispArg* a, size_t n)
{
    // Compares the argument count and kinds before an argument is read, so the cases below can
    // index the array freely. Only the kinds are checked here; null pointers and ranges are left
    // to the called methods.
    auto is = [&](std::initializer_list<CDispArg::Kind> kinds) {
        if (n != kinds.size() || (n && !a))
            return false;
        size_t i = 0;
        for (CDispArg::Kind k : kinds)
            if (a[i++].eKind != k)
                return false;
        return true;
    };
    using K = CDispArg::Kind;
    switch (nDispId) {
    case BRENNIC_DISPID_BEGIN_STREAM:
        return is({K::Long}) ? BeginStream(a[0].nValue) : BRENNIC_ERR_DISPATCH;
    case BRENNIC_DISPID_END_STREAM:
        return is({K::Long}) ? EndStream(a[0].nValue) : BRENNIC_ERR_DISPATCH;
    case BRENNIC_DISPID_SET_VIDEO_PARAM:
        return is({K::Long, K::Bytes, K::Long}) ? SetVideoParam(a[0].nValue, a[1].pBytes, a[2].nValue)
                                                : BRENNIC_ERR_DISPATCH;
    case BRENNIC_DISPID_SET_AUDIO_PARAM:
        return is({K::Long, K::Bytes, K::Long}) ? SetAudioParam(a[0].nValue, a[1].pBytes, a[2].nValue)
                                                : BRENNIC_ERR_DISPATCH;
    case BRENNIC_DISPID_WRITE_VIDEO:
        return is({K::Long, K::Bytes, K::Long, K::Bytes, K::Long})
                   ? WriteVideo(a[0].nValue, a[1].pBytes, a[2].nValue, a[3].pBytes, a[4].nValue)
                   : BRENNIC_ERR_DISPATCH;
    case BRENNIC_DISPID_WRITE_AUDIO:
        return is({K::Long, K::Bytes, K::Long, K::Bytes, K::Long})
                   ? WriteAudio(a[0].nValue, a[1].pBytes, a[2].nValue, a[3].pBytes, a[4].nValue)
                   : BRENNIC_ERR_DISPATCH;
    case BRENNIC_DISPID_SET_PREREC_BUFFER:
        return is({K::Long, K::Text, K::Long, K::Long, K::Long})
                   ? SetPreRecBuffer(a[0].nValue, a[1].pszText, a[2].nValue, a[3].nValue, a[4].nValue)
                   : BRENNIC_ERR_DISPATCH;
    case BRENNIC_DISPID_CLOSE_FILE:
        return is({K::Long}) ? CloseFile(a[0].nValue) : BRENNIC_ERR_DISPATCH;
    case BRENNIC_DISPID_CLOSE_FILE_FOR_NEXT:
        return is({K::Long}) ? CloseFileForNext(a[0].nValue) : BRENNIC_ERR_DISPATCH;
    case BRENNIC_DISPID_BEGIN_RECORD_FILE:
        return is({K::Long, K::Text, K::Long, K::Long, K::Long, K::Long})
                   ? BeginRecordFile(a[0].nValue, a[1].pszText, a[2].nValue, a[3].nValue, a[4].nValue, a[5].nValue)
                   : BRENNIC_ERR_DISPATCH;
    default:
        return BRENNIC_ERR_DISPATCH;
    }
}

long CBrennicControl::BeginStream(long nStreamId)
{
    std::lock_guard lock(m_mtx);
    m_streams.try_emplace(nStreamId);   // an open stream keeps its parameters and buffer
    return BRENNIC_OK;
}

long CBrennicControl::EndStream(long nStreamId)
{
    std::lock_guard lock(m_mtx);
    // The files are finished before the stream goes, since Feed and OpenNextFile need its
    // parameters. Frames waiting in the stream's own buffers are dropped with it.
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (it->second.nStreamId == nStreamId) {
            FinishFile(it->second);
            it = m_files.erase(it);
        } else {
            ++it;
        }
    }
    return m_streams.erase(nStreamId) ? BRENNIC_OK : BRENNIC_ERR_NO_STREAM;
}

long CBrennicControl::SetVideoParam(long nStreamId, const unsigned char* pBlock, long nLen)
{
    // The block is copied over the whole structure, so only its exact size is accepted.
    if (!pBlock || nLen != static_cast<long>(sizeof(_VIDEO_PARAM)))
        return BRENNIC_ERR_ARG;
    std::lock_guard lock(m_mtx);
    auto it = m_streams.find(nStreamId);
    if (it == m_streams.end())
        return BRENNIC_ERR_NO_STREAM;
    Stream& s = it->second;
    // Kept for the comparison below, which tells a repeated block from a real change of format.
    const _VIDEO_PARAM old = s.video;
    std::memcpy(&s.video, pBlock, sizeof(s.video));
    // Terminated before the comparison; the stored copy was treated the same way, so an unchanged
    // block compares equal.
    s.video.szCodec[sizeof(s.video.szCodec) - 1] = '\0';
    s.bVideo = true;
    // Frames of the old format cannot open a file of the new one.
    if (std::memcmp(&old, &s.video, sizeof(old)) != 0) {
        s.handOn.clear();
        s.nHandOnBytes = 0;
    }
    // Unlike the group handed on, the pre-record buffer is emptied even by an unchanged block. It
    // fills again from the next key frame.
    s.buffer.clear();
    s.nBufferBytes = 0;
    return BRENNIC_OK;
}

long CBrennicControl::SetAudioParam(long nStreamId, const unsigned char* pBlock, long nLen)
{
    if (!pBlock || nLen != static_cast<long>(sizeof(_AUDIO_PARAM)))
        return BRENNIC_ERR_ARG;
    std::lock_guard lock(m_mtx);
    auto it = m_streams.find(nStreamId);
    if (it == m_streams.end())
        return BRENNIC_ERR_NO_STREAM;
    std::memcpy(&it->second.audio, pBlock, sizeof(it->second.audio));
    it->second.audio.szCodec[sizeof(it->second.audio.szCodec) - 1] = '\0';
    // BeginRecordFile reads this once, so a record begun before the audio parameters arrived stays
    // without sound through all its files.
    it->second.bAudio = true;
    return BRENNIC_OK;
}

long CBrennicControl::SetPreRecBuffer(long nStreamId, const char*, long nSeconds, long, long)
{
    if (nSeconds < 0 || nSeconds > MAX_PREREC_SECONDS)
        return BRENNIC_ERR_ARG;
    std::lock_guard lock(m_mtx);
    auto it = m_streams.find(nStreamId);
    if (it == m_streams.end())
        return BRENNIC_ERR_NO_STREAM;
    // A shorter length does not trim the buffer at once; TrimBuffer applies it when the next frame
    // is buffered.
    it->second.nPreRecSeconds = nSeconds;
    // WriteFrame stops filling the buffer at zero, so old frames would otherwise stay and could
    // open a much later file.
    if (nSeconds == 0) {
        it->second.buffer.clear();
        it->second.nBufferBytes = 0;
    }
    return BRENNIC_OK;
}

long CBrennicControl::WriteVideo(long nStreamId, const unsigned char* pFrame, long nLen, const unsigned char* pHead,
                                 long nHeadLen)
{
    return WriteFrame(nStreamId, true, pFrame, nLen, pHead, nHeadLen);
}

long CBrennicControl::WriteAudio(long nStreamId, const unsigned char* pFrame, long nLen, const unsigned char* pHead,
                                 long nHeadLen)
{
    return WriteFrame(nStreamId, false, pFrame, nLen, pHead, nHeadLen);
}

bool CBrennicControl::DetectKey(const Stream& s, const unsigned char* p, uint32_t n) const
{
    // Decided from the frame itself, for every codec the files can carry.
    switch (AviVideoTypeOf(s.video.szCodec)) {
    case AVI_VIDEO_H264:
        return H264HasKey(p, n);
    case AVI_VIDEO_H265:
        return IsH265KeyFrame(p, static_cast<int>(n));
    // Codecs other than H.264 and H.265 are judged by the MPEG-4 test.
    default:
        return IsMpeg4KeyFrame(p, static_cast<int>(n));
    }
}

// Runs after each buffered frame. With 3 seconds kept and key frames at 0, 2000 and 4000 ms, a
// frame at 3500 finds the front 3500 ms old and drops the first group, leaving the buffer to begin
// at 2000.
void CBrennicControl::TrimBuffer(Stream& s, double tNow)
{
    const double tKeep = s.nPreRecSeconds * 1000.0;
    auto tooOld = [&] { return !s.buffer.empty() && tNow - s.buffer.front().tMs > tKeep; };
    auto tooBig = [&] { return s.nBufferBytes > MAX_PREREC_BYTES; };
    // Drop whole groups of pictures from the front, so the buffer still
    // begins with a key frame; the newest group stays while it fits.
    while (tooOld() || tooBig()) {
        // The search starts at 1 because the front frame is itself the key frame of the group to
        // drop.
        size_t nNext = 1;
        while (nNext < s.buffer.size() && !(s.buffer[nNext].bVideo && s.buffer[nNext].bKey))
            ++nNext;
        // No second key frame means that only the newest group is left. Age alone does not remove
        // it, so a file can still start from a key frame.
        if (nNext >= s.buffer.size()) {
            // One group larger than the limit (a stream that sends almost no
            // key frames): give it up and start again at the next key frame,
            // rather than let the buffer grow without end.
            if (tooBig()) {
                s.buffer.clear();
                s.nBufferBytes = 0;
            }
            break;
        }
        for (size_t i = 0; i < nNext; ++i) {
            // The size must be taken off before the pop, while the front frame still exists.
            s.nBufferBytes -= s.buffer.front().data.size();
            s.buffer.pop_front();
        }
    }
}

long CBrennicControl::WriteFrame(long nStreamId, bool bVideo, const unsigned char* pFrame, long nLen,
                                 const unsigned char* pHead, long nHeadLen)
{
    if (!pFrame || nLen <= 0)
        return BRENNIC_ERR_ARG;
    // Taken before the lock, so that waiting for the mutex does not shift an arrival time.
    const double tMs = FrameTime(pHead, nHeadLen);
    const uint32_t n = static_cast<uint32_t>(nLen);
    std::lock_guard lock(m_mtx);
    auto it = m_streams.find(nStreamId);
    if (it == m_streams.end())
        return BRENNIC_ERR_NO_STREAM;
    Stream& s = it->second;
    // The pull client marks key frames with flag 1; frames from elsewhere may
    // carry no header, so the frame's own bytes are looked at as well.
    uint32_t nFlag = 0;
    if (pHead && nHeadLen >= 4)
        std::memcpy(&nFlag, pHead, sizeof(nFlag));
    // Sound counts as key, which is why the group tests elsewhere ask for bVideo as well as bKey.
    // A header flag of 1 spares the search through the frame's bytes.
    const bool bKey = bVideo ? (nFlag == 1 || DetectKey(s, pFrame, n)) : true;

    // An empty buffer accepts nothing but a video key frame, which keeps its front decodable.
    if (s.nPreRecSeconds > 0 && s.bVideo) {
        if (!s.buffer.empty() || (bVideo && bKey)) {
            s.buffer.push_back(Frame{bVideo, bKey, tMs, std::vector<unsigned char>(pFrame, pFrame + n)});
            s.nBufferBytes += n;
            TrimBuffer(s, tMs);
        }
    }
    // Until the next file begins, the frames join the group handed on to it.
    if (!s.handOn.empty()) {
        if (s.nHandOnBytes + n <= MAX_HELD_BYTES) {
            s.handOn.push_back(Frame{bVideo, bKey, tMs, std::vector<unsigned char>(pFrame, pFrame + n)});
            s.nHandOnBytes += n;
        } else {
            // Without this limit the group would grow for as long as no file follows. A file begun
            // later uses the pre-record buffer or waits for a key frame.
            ++m_nNotHandedOn;
            WriteLog(LOG_ERROR, "CBrennicControl: no record file followed; %zu frames given up, StreamId=%ld",
                     s.handOn.size(), nStreamId);
            s.handOn.clear();
            s.nHandOnBytes = 0;
        }
    }
    // Several records can run on one stream, and each holds its own copy of the open group.
    for (auto& [id, file] : m_files)
        if (file.nStreamId == nStreamId)
            Feed(file, s, bVideo, bKey, tMs, pFrame, n);
    return BRENNIC_OK;
}

bool CBrennicControl::OpenNextFile(RecordFile& file, const Stream& s, const std::string& strPath)
{
    // The old file is finished first, so the group it still holds goes into it and not into the
    // new one.
    if (file.pWriter)
        FinishFile(file);
    auto pWriter = std::make_unique<CWriteAviFile>();
    const AVI_VIDEO_INFO v = VideoInfoFromParam(s.video);
    const AVI_AUDIO_INFO a = file.bAudio ? AudioInfoFromParam(s.audio) : AVI_AUDIO_INFO{};
    pWriter->SetFileName(strPath.c_str());
    pWriter->SetMediaParam(file.bAudio ? 1 : 0, &a, &v);
    if (pWriter->Start() != AVI_WRITE_OK)
        return false;
    // Handed over only once the writer has started. After a failed start the record has no writer,
    // and Feed ignores it.
    file.pWriter = std::move(pWriter);
    file.strPath = strPath;
    // Only the file's start is reset. tRecordStart stays, so the total length counts across all
    // files of the record.
    file.tFileStart = -1;
    return true;
}

// A record file name for now; when that name is taken (a new file within
// the same second), the next free second is used instead, so that no file
// is overwritten and the name keeps the form the record search expects.
static std::string NextRecordPath(const std::string& strDir, bool bAudio, long nDigit, const std::string& strAvoid)
{
    const std::time_t now = std::time(nullptr);
    std::string strPath;
    for (int k = 0; k < 60; ++k) {
        // Adding to the time itself lets the seconds carry over: if 120059 is taken, 120100 is
        // tried next.
        const std::time_t t = now + k;
        std::tm tmLocal{};
        localtime_r(&t, &tmLocal);
        strPath = strDir + MakeAviRecordName(tmLocal.tm_hour, tmLocal.tm_min, tmLocal.tm_sec, bAudio, nDigit);
        std::error_code ec;
        // strAvoid rules out the file being written now, whatever the disk reports. If the lookup
        // itself fails, exists gives false and the name is tried.
        if (strPath != strAvoid && !std::filesystem::exists(strPath, ec))
            break;
    }
    return strPath;
}

void CBrennicControl::Feed(RecordFile& file, const Stream& s, bool bVideo, bool bKey, double tMs,
                           const unsigned char* p, uint32_t n)
{
    // An ended record stays in the map until its owner closes it, so frames still arrive here.
    if (file.bEnded || !file.pWriter)
        return;
    // A file's sound starts with its first picture: a "-av-" file holds
    // sound as long as its pictures.
    if (!bVideo && (!file.bAudio || file.tFileStart < 0))
        return;
    // The frame that reaches the limit is not written. With a 60 second total and a start at 1000
    // ms, the first frame at 61000 or later ends the record.
    if (file.tRecordStart >= 0 && file.tTotalMs > 0 && tMs - file.tRecordStart >= file.tTotalMs) {
        FinishFile(file);   // the record's whole length is reached
        file.bEnded = true;
        return;
    }
    // A new file starts at a key frame once the current one is long enough,
    // so that every file opens with a decodable picture.
    if (bVideo && bKey && file.tFileStart >= 0 && file.tPerFileMs > 0 && tMs - file.tFileStart >= file.tPerFileMs) {
        // Files run past their length to the next key frame: at 600 seconds per file and a start
        // at 1000 ms, the change comes with the first key frame at 601000 or later.
        const std::string strNext = NextRecordPath(file.strDir, file.bAudio, file.nDigit, file.strPath);
        if (!OpenNextFile(file, s, strNext)) {
            file.bEnded = file.bFailed = true;
            return;
        }
    }
    // A file starts at a key frame.
    if (bVideo && !bKey && file.tFileStart < 0)
        return;
    if (bVideo && file.tFileStart < 0) {
        // Follows the roll-over above, so the key frame that opened a new file also sets its start
        // time.
        file.tFileStart = tMs;
        if (file.tRecordStart < 0)
            file.tRecordStart = tMs;
    }
    Hold(file, bVideo, bKey, tMs, p, n);
    // Held frames reach the writer only when their group closes or grows too large, so a failure
    // may show some time after the frame that caused it.
    if (file.pWriter && file.pWriter->HasWriteFailed()) {
        // Finished at once from what reached the disk; the owner sees the
        // failure and starts again once there is room.
        FinishFile(file);
        file.bEnded = file.bFailed = true;
    }
}

// Keeps the open group out of the file so that CloseFileForNext can still pass it on whole.
void CBrennicControl::Hold(RecordFile& file, bool bVideo, bool bKey, double tMs, const unsigned char* p, uint32_t n)
{
    // A key frame closes the group before it: that group goes into the file.
    if (bVideo && bKey) {
        // The key frame itself is not written here; it becomes the first frame of the new group
        // below.
        if (!WriteHeld(file))
            return;
        file.bPassThrough = false;
    }
    // The limit is 8388608 bytes. With 8000000 held, a frame of 500000 would exceed it, so the
    // held frames are written first to keep their order, and the rest of the group follows
    // directly.
    if (!file.bPassThrough && file.nHeldBytes + n > MAX_HELD_BYTES) {
        WriteLog(LOG_WARNING,
                 "CBrennicControl: a group of pictures is larger than %zu bytes; written as it comes, %s",
                 MAX_HELD_BYTES, file.strPath.c_str());
        if (!WriteHeld(file))
            return;
        file.bPassThrough = true;
    }
    if (file.bPassThrough) {
        WriteOne(*file.pWriter, bVideo, bKey, p, n);
        return;
    }
    file.held.push_back(Frame{bVideo, bKey, tMs, std::vector<unsigned char>(p, p + n)});
    file.nHeldBytes += n;
}

// False means only that there is no writer. Disk errors do not show in the result; Feed asks the
// writer for them.
bool CBrennicControl::WriteHeld(RecordFile& file)
{
    if (!file.pWriter)
        return false;
    for (const Frame& f : file.held)
        WriteOne(*file.pWriter, f.bVideo, f.bKey, f.data.data(), static_cast<uint32_t>(f.data.size()));
    file.held.clear();
    file.nHeldBytes = 0;
    return true;
}

long CBrennicControl::BeginRecordFile(long nStreamId, const char* pszPathOrDir, long nPreRecSeconds,
                                      long nTotalSeconds, long nSecondsPerFile, long nStreamDigit)
{
    // The digit must be a single figure, as it forms one character of the file name.
    if (!pszPathOrDir || !*pszPathOrDir || nStreamDigit < 0 || nStreamDigit > 9)
        return BRENNIC_ERR_ARG;
    std::lock_guard lock(m_mtx);
    auto it = m_streams.find(nStreamId);
    if (it == m_streams.end())
        return BRENNIC_ERR_NO_STREAM;
    Stream& s = it->second;
    if (!s.bVideo)
        return BRENNIC_ERR_NO_PARAM;

    RecordFile file;
    file.nStreamId = nStreamId;
    file.nDigit = nStreamDigit;
    file.bAudio = s.bAudio;
    // Zero or negative lengths become 0, which Feed takes as no limit.
    file.tTotalMs = nTotalSeconds > 0 ? nTotalSeconds * 1000.0 : 0;
    file.tPerFileMs = nSecondsPerFile > 0 ? nSecondsPerFile * 1000.0 : 0;
    std::string strTarget = pszPathOrDir;
    std::string strPath;
    // A given file name serves for the first file only. Later files of the record are named by the
    // clock in the same folder, which is "./" for a bare name.
    if (EndsWithAvi(strTarget)) {
        strPath = strTarget;
        const size_t nSlash = strTarget.find_last_of('/');
        file.strDir = nSlash == std::string::npos ? std::string("./") : strTarget.substr(0, nSlash + 1);
    } else {
        file.strDir = strTarget.back() == '/' ? strTarget : strTarget + '/';
        strPath = NextRecordPath(file.strDir, file.bAudio, nStreamDigit, std::string());
    }
    // Opened before the handed-on group is taken, so after a failure that group is still there for
    // another try.
    if (!OpenNextFile(file, s, strPath))
        return BRENNIC_ERR_CREATE;

    // A file that follows a CloseFileForNext starts with the group the other
    // file left (the earlier frames are in that file, not the pre-record).
    if (!s.handOn.empty()) {
        std::vector<Frame> handOn;
        // Emptying the stream's list also stops WriteFrame from adding to it. The lock is held
        // throughout, so no frame arrives between the old group and the live ones.
        handOn.swap(s.handOn);
        s.nHandOnBytes = 0;
        for (const Frame& f : handOn)
            Feed(file, s, f.bVideo, f.bKey, f.tMs, f.data.data(), static_cast<uint32_t>(f.data.size()));
    } else if (nPreRecSeconds > 0 && !s.buffer.empty()) {
        // The pre-record: the buffered frames of the last seconds, from a key frame.
        const double tFrom = s.buffer.back().tMs - nPreRecSeconds * 1000.0;
        size_t nStart = s.buffer.size();
        for (size_t i = 0; i < s.buffer.size(); ++i) {
            const Frame& f = s.buffer[i];
            if (f.bVideo && f.bKey && f.tMs >= tFrom) {
                nStart = i;
                break;
            }
        }
        // No key frame that recent: start at the newest key frame there is.
        if (nStart == s.buffer.size()) {
            // Testing before the decrement lets the unsigned index count down to 0 without
            // wrapping.
            for (size_t i = s.buffer.size(); i-- > 0;)
                if (s.buffer[i].bVideo && s.buffer[i].bKey) {
                    nStart = i;
                    break;
                }
        }
        for (size_t i = nStart; i < s.buffer.size(); ++i) {
            const Frame& f = s.buffer[i];
            Feed(file, s, f.bVideo, f.bKey, f.tMs, f.data.data(), static_cast<uint32_t>(f.data.size()));
        }
    }
    // Ids start at 1, so they cannot be mistaken for a failure. A record whose write failed during
    // the feeding above gets one too, and IsFileFailed tells of it.
    const long nFileId = m_nNextFileId++;
    m_files.emplace(nFileId, std::move(file));
    return nFileId;
}

void CBrennicControl::FinishFile(RecordFile& file)
{
    // Must come before the picture count is read, or a file whose only pictures are still held
    // would be taken for empty and removed. A second call finds no writer and changes nothing.
    WriteHeld(file);
    if (file.pWriter) {
        // A file closed before its first picture (a record stopped before
        // the first key frame) is no record: no player opens it.
        const bool bNoPicture = file.pWriter->VideoFramesWritten() == 0;
        // The writer is stopped and released before the file may be removed.
        file.pWriter->Stop();
        file.pWriter.reset();
        std::error_code ec;
        if (bNoPicture && !file.strPath.empty())
            std::filesystem::remove(file.strPath, ec);
    }
}

long CBrennicControl::CloseFile(long nFileId)
{
    std::lock_guard lock(m_mtx);
    auto it = m_files.find(nFileId);
    if (it == m_files.end())
        return BRENNIC_ERR_NO_FILE;
    // Unlike CloseFileForNext, this puts the open group into the file being closed.
    FinishFile(it->second);
    m_files.erase(it);
    return BRENNIC_OK;
}

bool CBrennicControl::IsFileFailed(long nFileId) const
{
    std::lock_guard lock(m_mtx);
    auto it = m_files.find(nFileId);
    // An unknown id also gives false. A failed record can be asked about until it is closed.
    return it != m_files.end() && it->second.bFailed;
}

long CBrennicControl::CloseFileForNext(long nFileId)
{
    std::lock_guard lock(m_mtx);
    auto it = m_files.find(nFileId);
    if (it == m_files.end())
        return BRENNIC_ERR_NO_FILE;
    RecordFile& file = it->second;
    auto itStream = m_streams.find(file.nStreamId);
    // A record that has ended wrote out its held frames then, so it has nothing to hand on.
    if (itStream != m_streams.end() && !file.bEnded) {
        Stream& s = itStream->second;
        // Part of this group is already in the file, and the rest alone could not be decoded from
        // its start.
        if (file.bPassThrough) {
            WriteLog(LOG_WARNING, "CBrennicControl: the next file of %s starts at the next key frame (group too large)",
                     file.strPath.c_str());
            ++m_nNotHandedOn;
        } else if (!file.held.empty()) {
            s.handOn = std::move(file.held);
            s.nHandOnBytes = file.nHeldBytes;
            // Must be empty before FinishFile, which would otherwise write these frames into the
            // old file as well.
            file.held.clear();
            file.nHeldBytes = 0;
        }
    }
    // If the group handed on was the file's first, no picture was written, so the file is removed
    // and its frames appear only in the next one.
    FinishFile(file);
    m_files.erase(it);
    return BRENNIC_OK;
}

long CBrennicControl::GroupsNotHandedOn() const
{
    // The count also changes on the thread that writes frames, so reading it needs the lock.
    std::lock_guard lock(m_mtx);
    return m_nNotHandedOn;
}

std::string CBrennicControl::GetFilePath(long nFileId) const
{
    std::lock_guard lock(m_mtx);
    auto it = m_files.find(nFileId);
    // A finished record keeps its last path, but without a writer it is reported as having none.
    return it == m_files.end() || !it->second.pWriter ? std::string() : it->second.strPath;
}
