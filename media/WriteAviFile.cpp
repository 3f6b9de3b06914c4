#include "media/WriteAviFile.h"

#include "media/RepairAviFile.h"

#include "media/AviBytes.h"
#include "foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

using namespace avi;

namespace {

constexpr size_t kOutBufSize = 1 << 18;

// The INFO text that players show as the writing software.
constexpr char kSoftware[] = "Lavf52.7.0";

bool StartsWith(const char* psz, const char* pszPrefix)
{
    return std::strncmp(psz, pszPrefix, std::strlen(pszPrefix)) == 0;
}

// 32-bit results of the header arithmetic, computed wide so that absurd
// descriptions cannot overflow.
uint32_t Low32(int64_t v) { return static_cast<uint32_t>(v); }

} // namespace

int AviVideoTypeOf(const char* pszCodec)
{
    if (StartsWith(pszCodec, "H264") || StartsWith(pszCodec, "H.264"))
        return AVI_VIDEO_H264;
    if (StartsWith(pszCodec, "H265") || StartsWith(pszCodec, "H.265") || StartsWith(pszCodec, "HEVC"))
        return AVI_VIDEO_H265;
    return AVI_VIDEO_MPEG4;
}

CWriteAviFile::CWriteAviFile(void* pDiagContext) : m_pDiagContext(pDiagContext) {}

CWriteAviFile::~CWriteAviFile()
{
    if (m_bRunning)
        Stop();
    CloseFile();
    m_pAVIHeader.clear();
    m_pAVIHeaderVideo.clear();
    DeleteAviIdx();
}

void CWriteAviFile::DebugPrint(const char* pszText) const
{
    // Diagnostics are discarded: the writer reports only through its results.
    (void)m_pDiagContext;
    (void)pszText;
}

void CWriteAviFile::SetFileName(const char* pszPath)
{
    if (!pszPath)
        return;
    const size_t n = std::strlen(pszPath);
    if (n < 1 || n > 256)
        return;
    m_strPath.assign(pszPath, n);
}

void CWriteAviFile::SetMediaParam(int bAudioEnable, const AVI_AUDIO_INFO* pAudio, const AVI_VIDEO_INFO* pVideo)
{
    m_audio_enable = (bAudioEnable && pAudio) ? 1 : 0;
    if (pVideo) {
        m_videoInfo = *pVideo;
        m_videoInfo.szCodec[sizeof(m_videoInfo.szCodec) - 1] = '\0';
        m_videoInfo.nConfigLen = std::clamp(m_videoInfo.nConfigLen, 0, 256);
    }
    // H.265 is labelled "H265", which the reader knows.
    m_videotype = AviVideoTypeOf(m_videoInfo.szCodec);

    if (m_audio_enable) {
        m_audioInfo = *pAudio;
        m_audioInfo.szCodec[sizeof(m_audioInfo.szCodec) - 1] = '\0';
        const char* a = m_audioInfo.szCodec;
        m_audiotype = (StartsWith(a, "MPEG4-GENERIC") || StartsWith(a, "AACG4-GENERIC") || StartsWith(a, "AAC") ||
                       StartsWith(a, "MP4A"))
                          ? AVI_AUDIO_AAC
                          : AVI_AUDIO_G711;
    }
}

// Offsets 0 to 4335: the RIFF and hdrl heads, avih and the video strl list.
// The caller sets the three values that differ between the two images.
void CWriteAviFile::BuildCommonHead(unsigned char* p) const
{
    const AVI_VIDEO_INFO& v = m_videoInfo;
    const char* handler = m_videotype == AVI_VIDEO_H264 ? "H264" : m_videotype == AVI_VIDEO_H265 ? "H265" : "XVID";

    std::memcpy(p + 0, "RIFF", 4);
    std::memcpy(p + 8, "AVI ", 4);
    std::memcpy(p + 12, "LIST", 4);
    std::memcpy(p + 20, "hdrl", 4);
    std::memcpy(p + 24, "avih", 4);
    Put32(p + 28, 56);
    Put32(p + 32, Low32(1000000 / v.nFrameRate));
    Put32(p + 36, Low32(v.nBitRate / 8));
    Put32(p + 40, 0);
    Put32(p + 44, 0x910);
    Put32(p + 48, 0);
    Put32(p + 52, 0);
    Put32(p + 60, 0x100000);
    Put32(p + 64, Low32(v.nWidth));
    Put32(p + 68, Low32(v.nHeight));

    std::memcpy(p + 88, "LIST", 4);
    Put32(p + 92, 4240);
    std::memcpy(p + 96, "strl", 4);
    std::memcpy(p + 100, "strh", 4);
    Put32(p + 104, 56);
    std::memcpy(p + 108, "vids", 4);
    std::memcpy(p + 112, handler, 4);
    Put32(p + 128, 1);
    Put32(p + 132, Low32(v.nFrameRate));
    Put32(p + 140, 1801);
    Put32(p + 144, 0x100000);
    Put32(p + 148, 0xFFFFFFFF);
    Put16(p + 160, Low32(v.nWidth));
    Put16(p + 162, Low32(v.nHeight));
    std::memcpy(p + 164, "strf", 4);
    Put32(p + 168, 40);
    Put32(p + 172, 40);
    Put32(p + 176, Low32(v.nWidth));
    Put32(p + 180, Low32(v.nHeight));
    Put16(p + 184, 1);
    Put16(p + 186, 24);
    std::memcpy(p + 188, handler, 4);
    Put32(p + 192, Low32(int64_t(v.nWidth) * v.nHeight * 24 / 8));
    std::memcpy(p + 212, "JUNK", 4);
    Put32(p + 216, 4116);
    Put32(p + 220, 4);   // empty OpenDML super index: wLongsPerEntry 4
    std::memcpy(p + 228, "00dc", 4);
}

// The odml JUNK chunk, the INFO list, the filler and the movi list head,
// starting at offset 'at' (8560 with audio, 4336 without).
static void BuildTail(unsigned char* p, uint32_t at)
{
    std::memcpy(p + at, "JUNK", 4);
    Put32(p + at + 4, 260);
    std::memcpy(p + at + 8, "odml", 4);
    std::memcpy(p + at + 12, "dmlh", 4);
    Put32(p + at + 16, 248);
    at += 268;
    std::memcpy(p + at, "LIST", 4);
    Put32(p + at + 4, 24);
    std::memcpy(p + at + 8, "INFO", 4);
    std::memcpy(p + at + 12, "ISFT", 4);
    Put32(p + at + 16, 11);
    std::memcpy(p + at + 20, kSoftware, sizeof(kSoftware));
    at += 32;
    std::memcpy(p + at, "JUNK", 4);
    Put32(p + at + 4, 1016);
    at += 1024;
    std::memcpy(p + at, "LIST", 4);
    Put32(p + at + 4, 0);
    std::memcpy(p + at + 8, "movi", 4);
}

void CWriteAviFile::BuildHeaderAV(std::vector<unsigned char>& img) const
{
    img.assign(AVI_HEADER_AV_SIZE, 0);
    unsigned char* p = img.data();
    BuildCommonHead(p);
    Put32(p + 4, AVI_HEADER_AV_SIZE - 8);
    Put32(p + 16, 8808);
    Put32(p + 56, 2);

    const AVI_AUDIO_INFO& a = m_audioInfo;
    std::memcpy(p + 4336, "LIST", 4);
    Put32(p + 4340, 4216);
    std::memcpy(p + 4344, "strl", 4);
    std::memcpy(p + 4348, "strh", 4);
    Put32(p + 4352, 56);
    std::memcpy(p + 4356, "auds", 4);
    if (m_audiotype == AVI_AUDIO_AAC)
        std::memcpy(p + 4360, "MP4A", 4);
    else
        Put32(p + 4360, 1);
    Put32(p + 4376, 1);
    Put32(p + 4380, Low32(a.nSampleRate));
    Put32(p + 4388, 0x75400);
    Put32(p + 4392, 0x3000);
    Put32(p + 4396, 0xFFFFFFFF);
    Put32(p + 4400, 1);
    std::memcpy(p + 4412, "strf", 4);
    Put32(p + 4416, 16);
    // G.711 is mu-law (format tag 7) unless the stream names A-law (tag 6);
    // the stream header's handler stays 1 for both, as readers expect.
    const bool bALaw = m_audiotype == AVI_AUDIO_G711 && (StartsWith(a.szCodec, "G711A") || StartsWith(a.szCodec, "PCMA"));
    Put16(p + 4420, m_audiotype == AVI_AUDIO_AAC ? 8 : bALaw ? 6 : 7);
    Put16(p + 4422, Low32(a.nChannels));
    Put32(p + 4424, Low32(a.nSampleRate));
    Put32(p + 4428, Low32(int64_t(a.nSampleRate) * a.nBitsPerSample * a.nChannels / 8));
    Put16(p + 4432, Low32(int64_t(a.nBitsPerSample) * a.nChannels / 8));
    std::memcpy(p + 4436, "JUNK", 4);
    Put32(p + 4440, 4116);
    Put32(p + 4444, 4);
    std::memcpy(p + 4452, "01wb", 4);
    BuildTail(p, 8560);
}

void CWriteAviFile::BuildHeaderVideo(std::vector<unsigned char>& img) const
{
    img.assign(AVI_HEADER_VIDEO_SIZE, 0);
    unsigned char* p = img.data();
    BuildCommonHead(p);
    Put32(p + 4, AVI_HEADER_VIDEO_SIZE - 8);
    Put32(p + 16, 4584);
    Put32(p + 56, 1);
    BuildTail(p, 4336);
}

bool CWriteAviFile::InitAVIHeader()
{
    // A description that leaves a value out (0, or nonsense below 0) gets the
    // usual D1 defaults; the writer's copy keeps the replacement.
    AVI_VIDEO_INFO& v = m_videoInfo;
    if (v.nWidth <= 0)
        v.nWidth = 704;
    if (v.nHeight <= 0)
        v.nHeight = 576;
    if (v.nBitRate <= 0)
        v.nBitRate = 0x200000;
    if (v.nFrameRate <= 0)
        v.nFrameRate = 25;
    try {
        if (m_audio_enable)
            BuildHeaderAV(m_pAVIHeader);
        else
            BuildHeaderVideo(m_pAVIHeaderVideo);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CWriteAviFile::InitAVIIndex()
{
    DeleteAviIdx();
    try {
        m_vecIndex.reserve(4096);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CWriteAviFile::DeleteAviIdx()
{
    m_vecIndex.clear();
    m_vecIndex.shrink_to_fit();
    m_dwIdx1Size = 0;
    m_dwNextOffset = 4;
}

void CWriteAviFile::AddAVIIndex(uint32_t dwChunkId, uint32_t dwFlags, uint32_t dwSize)
{
    m_vecIndex.push_back({dwChunkId, dwFlags, m_dwNextOffset, dwSize});
    m_dwNextOffset += dwSize + 8;
    m_dwIdx1Size += 16;
}

int CWriteAviFile::Start()
{
    if (m_bRunning)
        return AVI_WRITE_OK;
    m_bKeySeen = false;
    m_dwStartTick = m_pfnTick();
    m_nVideoCount = m_nAudioCount = 0;
    m_nVideoBytes = m_nAudioBytes = 0;
    m_dwMoviLen = 0;

    if (!InitAVIHeader())
        return AVI_ERR_HEADER_ALLOC;
    if (!InitAVIIndex())
        return AVI_ERR_INDEX_INIT;
    if (m_strPath.empty())
        return AVI_ERR_NO_PATH;

    CloseFile();
    // Creating (or truncating) happens only here, when a record really starts.
    m_record_fp = std::fopen(m_strPath.c_str(), "wb");
    if (!m_record_fp) {
        WriteLog(LOG_ERROR, "CWriteAviFile: %s cannot be created: %s", m_strPath.c_str(), strerror(errno));
        return AVI_ERR_CREATE;
    }
    // A large output buffer of our own: glibc ignores the size when it has
    // to allocate the buffer itself.
    if (!m_pOutBuf)
        m_pOutBuf.reset(new (std::nothrow) char[kOutBufSize]);
    if (m_pOutBuf)
        std::setvbuf(m_record_fp, m_pOutBuf.get(), _IOFBF, kOutBufSize);
    if (!WriteHeader()) {
        // Not even the header fits (a full disk): no empty file is left.
        WriteLog(LOG_ERROR, "CWriteAviFile: %s cannot be written: %s", m_strPath.c_str(), strerror(errno));
        CloseFile();
        std::error_code ec;
        std::filesystem::remove(m_strPath, ec);
        return AVI_ERR_CREATE;
    }
    m_bRunning = true;
    return AVI_WRITE_OK;
}

uint64_t CWriteAviFile::GetFileSizeSoFar() const
{
    const uint64_t movi = m_nVideoBytes + m_nAudioBytes;
    const uint64_t padded = (movi + 3) & ~uint64_t(3);
    return HeaderSize() + padded + (m_vecIndex.empty() ? 0 : 8 + 16 * uint64_t(m_vecIndex.size()));
}

bool CWriteAviFile::Fits(uint32_t nChunkData) const
{
    const uint64_t movi = m_nVideoBytes + m_nAudioBytes + 8 + uint64_t(nChunkData);
    const uint64_t padded = (movi + 3) & ~uint64_t(3);
    const uint64_t total = HeaderSize() + padded + 8 + 16 * (uint64_t(m_vecIndex.size()) + 1);
    return total <= std::min(m_nMaxFileSize, MAX_AVI_FILE_SIZE);
}

bool CWriteAviFile::WriteChunk(uint32_t dwChunkId, const SSpan* pSpans, int nSpans)
{
    uint32_t nLen = 0;
    for (int i = 0; i < nSpans; ++i)
        nLen += pSpans[i].n;
    unsigned char head[8];
    Put32(head, dwChunkId);
    Put32(head + 4, nLen);
    bool ok = std::fwrite(head, 1, 8, m_record_fp) == 8;
    for (int i = 0; ok && i < nSpans; ++i)
        if (pSpans[i].n)
            ok = std::fwrite(pSpans[i].p, 1, pSpans[i].n, m_record_fp) == pSpans[i].n;
    if (!ok) {
        WriteLog(LOG_ERROR, "CWriteAviFile: writing %s failed: %s; the file is finished from what reached the disk.",
                 m_strPath.c_str(), strerror(errno));
        CloseFile();
    }
    return ok;
}

namespace {

// Where an access unit delimiter sits in an H.264 or H.265 access unit in
// Annex B form: [*pBegin, *pEnd) from its start code to the next one.
// False when there is none.
bool FindDelimiter(int nVideoType, const unsigned char* p, uint32_t n, uint32_t* pBegin, uint32_t* pEnd)
{
    if (nVideoType != AVI_VIDEO_H264 && nVideoType != AVI_VIDEO_H265)
        return false;
    for (uint32_t i = 0; i + 3 < n; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1)
            continue;
        const int nType = nVideoType == AVI_VIDEO_H264 ? (p[i + 3] & 0x1F) : ((p[i + 3] >> 1) & 0x3F);
        if (nType != (nVideoType == AVI_VIDEO_H264 ? 9 : 35)) {
            i += 2;
            continue;
        }
        *pBegin = (i > 0 && p[i - 1] == 0) ? i - 1 : i;
        uint32_t j = i + 3;
        while (j + 2 < n && !(p[j] == 0 && p[j + 1] == 0 && p[j + 2] == 1))
            ++j;
        if (j + 2 >= n)
            j = n;
        else if (p[j - 1] == 0)
            --j; // the next unit's four-byte start code
        *pEnd = j;
        return true;
    }
    return false;
}

} // namespace

int CWriteAviFile::WriteVideo(int bKeyFrame, const unsigned char* pData, int nLen)
{
    if (!m_record_fp || nLen < 0 || (nLen > 0 && !pData))
        return -1;
    if (!m_bKeySeen && !bKeyFrame)
        return -1;
    // The first video chunk carries the decoder configuration in front of
    // the frame, so a reader can open a decoder from the file alone. An
    // access unit delimiter stays the unit's first NAL unit, as H.264 and
    // H.265 require (cameras put parameter sets before it, and readers
    // that split the stream at delimiters would see an extra picture).
    const bool bFirst = m_nVideoCount == 0;
    const uint32_t nPrefix = bFirst ? static_cast<uint32_t>(m_videoInfo.nConfigLen) : 0;
    const uint32_t n = static_cast<uint32_t>(nLen);
    const uint32_t nData = nPrefix + n;
    if (!Fits(nData))
        return -1;
    uint32_t nAudBegin = 0, nAudEnd = 0;
    SSpan spans[4];
    int nSpans = 0;
    if (FindDelimiter(m_videotype, pData, n, &nAudBegin, &nAudEnd) && (nAudBegin > 0 || nPrefix > 0)) {
        spans[nSpans++] = {pData + nAudBegin, nAudEnd - nAudBegin};
        spans[nSpans++] = {m_videoInfo.config, nPrefix};
        spans[nSpans++] = {pData, nAudBegin};
        spans[nSpans++] = {pData + nAudEnd, n - nAudEnd};
    } else {
        spans[nSpans++] = {m_videoInfo.config, nPrefix};
        spans[nSpans++] = {pData, n};
    }
    if (!WriteChunk(TAG_00DC, spans, nSpans))
        return -1;
    m_bKeySeen = true;
    m_nVideoBytes += 8 + uint64_t(nData);
    ++m_nVideoCount;
    AddAVIIndex(TAG_00DC, bKeyFrame ? AVIIF_KEYFRAME : 0, nData);
    return 0;
}

int CWriteAviFile::WriteAudio(const unsigned char* pData, int nLen)
{
    // A file whose header declares video only must not carry audio chunks:
    // readers would take them for a stream that is not there.
    if (!m_record_fp || !m_audio_enable || nLen < 0 || (nLen > 0 && !pData))
        return -1;
    const uint32_t nData = static_cast<uint32_t>(nLen);
    if (!Fits(nData))
        return -1;
    const SSpan span{pData, nData};
    if (!WriteChunk(TAG_01WB, &span, 1))
        return -1;
    m_nAudioBytes += 8 + uint64_t(nData);
    ++m_nAudioCount;
    AddAVIIndex(TAG_01WB, AVIIF_KEYFRAME, nData);
    return 0;
}

bool CWriteAviFile::WriteIndex()
{
    if (m_vecIndex.empty())
        return true;
    uint64_t movi = m_nVideoBytes + m_nAudioBytes;
    const uint32_t nFill = static_cast<uint32_t>((4 - movi % 4) % 4);
    if (nFill) {
        const unsigned char ff[3] = {0xFF, 0xFF, 0xFF};
        if (std::fwrite(ff, 1, nFill, m_record_fp) != nFill)
            return false;
        movi += nFill;
    }
    m_dwMoviLen = static_cast<uint32_t>(movi);

    std::vector<unsigned char> block;
    try {
        block.resize(8 + size_t(m_dwIdx1Size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    unsigned char* p = block.data();
    PutTag(p, "idx1");
    Put32(p + 4, m_dwIdx1Size);
    p += 8;
    for (const AVI_IDX1_ENTRY& e : m_vecIndex) {
        Put32(p, e.dwChunkId);
        Put32(p + 4, e.dwFlags);
        Put32(p + 8, e.dwOffset);
        Put32(p + 12, e.dwSize);
        p += 16;
    }
    m_bIndexWritten = std::fwrite(block.data(), 1, block.size(), m_record_fp) == block.size();
    return m_bIndexWritten;
}

void CWriteAviFile::FixHeader()
{
    unsigned char* p = HeaderImage().data();
    const uint32_t nSeconds = (m_dwStopTick - m_dwStartTick) / 1000;
    int64_t nRate = m_videoInfo.nFrameRate;
    if (nSeconds != 0) {
        int64_t nMeasured = m_nVideoCount / nSeconds;
        // A stream slower than one frame a second is still marked 1, never
        // the 25 of an empty file: it would otherwise play many times too fast.
        if (m_nVideoCount > 0 && nMeasured == 0)
            nMeasured = 1;
        nRate = std::min(nRate, nMeasured);
    }
    if (nRate <= 0)
        nRate = 25;
    const uint32_t nHeader = HeaderSize();
    Put32(p + 48, m_nVideoCount);
    Put32(p + 140, m_nVideoCount);
    Put32(p + 32, Low32(1000000 / nRate));
    Put32(p + 132, Low32(nRate));
    Put32(p + nHeader - 8, m_dwMoviLen + 4);
    if (m_audio_enable) {
        // The sound's length as the file holds it: G.711 is one byte a
        // sample, an AAC chunk one frame of 1,024 samples.
        const uint64_t nPayload = m_nAudioBytes - 8 * uint64_t(m_nAudioCount);
        const uint64_t nSamples = m_audiotype == AVI_AUDIO_AAC ? 1024 * uint64_t(m_nAudioCount) : nPayload;
        Put32(p + 4388, Low32(int64_t(std::min<uint64_t>(nSamples, 0xFFFFFFFFu))));
    }
    const uint64_t nFile = nHeader + uint64_t(m_dwMoviLen) + (m_bIndexWritten ? 8 + uint64_t(m_dwIdx1Size) : 0);
    Put32(p + 4, Low32(int64_t(nFile - 8)));
}

bool CWriteAviFile::WriteHeader()
{
    std::vector<unsigned char>& img = HeaderImage();
    return !img.empty() && std::fwrite(img.data(), 1, img.size(), m_record_fp) == img.size();
}

void CWriteAviFile::CloseFile()
{
    if (m_record_fp) {
        std::fclose(m_record_fp);
        m_record_fp = nullptr;
    }
}

int CWriteAviFile::Stop()
{
    if (!m_bRunning)
        return 0;
    m_bRunning = false;
    m_dwStopTick = m_pfnTick();
    if (!m_record_fp)
        return FinishFailedFile(); // a write failed earlier (a full disk, most likely)

    m_dwMoviLen = 0;
    m_bIndexWritten = false;
    bool ok = WriteIndex();
    FixHeader();
    ok = std::fseek(m_record_fp, 0, SEEK_SET) == 0 && WriteHeader() && ok;
    ok = std::fflush(m_record_fp) == 0 && ok;
    const bool bClosed = std::fclose(m_record_fp) == 0;
    m_record_fp = nullptr;
    if (ok && bClosed)
        return AVI_WRITE_OK;
    // The end did not reach the disk (a full disk): the buffered frames may
    // not have either.
    WriteLog(LOG_ERROR, "CWriteAviFile: %s could not be finished: %s", m_strPath.c_str(), strerror(errno));
    return FinishFailedFile();
}

int CWriteAviFile::FinishFailedFile()
{
    // The file holds the placeholder header and what reached the disk. It is
    // finished from what it holds, as a file a killed run left.
    const EAviRepair e = m_strPath.empty() ? EAviRepair::Failed : RepairAviFile(m_strPath);
    // Nothing a player could open (not even the header may have reached
    // the disk): a file holding no whole chunk goes.
    std::error_code ec;
    const uintmax_t nSize = std::filesystem::file_size(m_strPath, ec);
    if (!ec && nSize <= HeaderSize() + 8 && std::filesystem::remove(m_strPath, ec))
        WriteLog(LOG_ERROR, "CWriteAviFile: %s holds no frame after the failed write; removed.", m_strPath.c_str());
    else if (e != EAviRepair::Repaired && e != EAviRepair::Whole)
        WriteLog(LOG_ERROR, "CWriteAviFile: %s could not be finished; it is repaired at the next start.",
                 m_strPath.c_str());
    return AVI_ERR_FINISH;
}
