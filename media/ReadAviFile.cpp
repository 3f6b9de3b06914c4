/*
 * Reads AVI record files of a fixed header layout, and tells key frames from others in H.264,
 * H.265 and MPEG-4 data. Open takes the description from set header offsets, walks idx1 once to
 * count chunks and once to note a key-frame position per second, then takes the decoder
 * configuration from the first video chunk. After that ReadFrame hands out one chunk a call, and
 * the seek methods jump to positions from that table. They share m_nCurPos, which mirrors the file
 * position, so code that moves one must move the other.
 */
#include "media/ReadAviFile.h"

#include "media/AviBytes.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace avi;

namespace {

bool SeekTo(FILE* fp, uint64_t nPos) { return fseeko(fp, static_cast<off_t>(nPos), SEEK_SET) == 0; }

// A short read counts as a failure, at the end of the file too; a request for 0 bytes succeeds.
bool ReadExact(FILE* fp, void* p, size_t n) { return std::fread(p, 1, n, fp) == n; }

// Zeroing the whole field first keeps the name terminated and leaves no stray bytes behind it for
// GetMediaParam to copy into a caller's block.
void CopyName(char* pDst, size_t nDst, const char* pszSrc)
{
    std::memset(pDst, 0, nDst);
    std::strncpy(pDst, pszSrc, nDst - 1);
}

} // namespace

bool IsKeyFrame(const unsigned char* p, int nLength)
{
    if (!p || nLength < 7 || p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 1)
        return false;
    // Access unit delimiters and SEI messages say nothing about the picture
    // (many cameras put a delimiter first): the NAL unit after them counts.
    int i = 4;
    while ((p[i] & 0x1F) == 9 || (p[i] & 0x1F) == 6) {
        int j = i + 1;
        while (j + 3 < nLength && !(p[j] == 0 && p[j + 1] == 0 && p[j + 2] == 1))
            ++j;
        // The new NAL header lies at j + 3 and the byte behind it is read for a type 1 slice, so j
        // + 4 must still be inside the frame.
        if (j + 4 >= nLength)
            return false;
        i = j + 3;
    }
    const int t = p[i] & 0x1F;
    if (t == 5 || t == 7 || t == 8)
        return true;
    if (t == 1) {
        const unsigned char b = p[i + 1];
        return (b & 0xB0) == 0xB0 || b == 0x88 || (b & 0x4C) == 0x4C;
    }
    return false;
}

// Start codes of 3 and 4 bytes both match, as the search moves a byte at a time. The NAL type is
// bits 1 to 6 of the byte behind one: 0x40 gives 32 (a VPS) and 0x26 gives 19 (an IDR slice), both
// key; 0x02 gives 1, an ordinary slice, and the answer is false.
bool IsH265KeyFrame(const unsigned char* p, int nLength)
{
    if (!p)
        return false;
    // Walk the NAL units: access unit delimiters and SEI come first in many
    // streams and say nothing about the picture.
    int i = 0;
    while (i + 4 < nLength) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            const int t = (p[i + 3] >> 1) & 0x3F;
            if ((t >= 16 && t <= 23) || (t >= 32 && t <= 34))
                return true;
            if (t != 35 && t != 39 && t != 40)
                return false;   // a non-IRAP slice or something else
            i += 3;
        } else {
            ++i;
        }
    }
    return false;
}

bool IsMpeg4KeyFrame(const unsigned char* p, int n)
{
    if (!p)
        return false;
    // The first VOP decides. Configuration headers may come first (visual
    // object sequence, visual object, video object, VOL, user data, GOV):
    // the first chunk of a file carries the 18- or 29-byte configuration.
    for (int i = 0; i + 4 < n;) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            const unsigned char code = p[i + 3];
            // The loop bound keeps the byte behind the code readable. Its top two bits are the
            // coding type: 0x10 gives true, 0x50 (type 1, a P-VOP) false.
            if (code == 0xB6)
                return (p[i + 4] & 0xC0) == 0;   // vop_coding_type 0: I-VOP
            if (!(code <= 0x2F || code == 0xB0 || code == 0xB2 || code == 0xB3 || code == 0xB5))
                return false;
            i += 4;
        } else {
            ++i;
        }
    }
    return false;
}

// Copies the leading parameter sets (SPS and PPS, for H.265 also VPS) to pOut with their start
// codes and returns the bytes stored, 0 when there are none. Delimiters and SEI in between are
// passed over.
int ParameterSetsAtHead(bool bH265, const unsigned char* p, int n, unsigned char* pOut, int nOut)
{
    // NAL unit starts (the first byte of their start codes) and header bytes.
    int nLen = 0;
    int i = 0;
    while (i + 3 < n) {
        if (!(p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)) {
            ++i;
            continue;
        }
        // A zero ahead of 00 00 01 belongs to a 4-byte start code, so it is counted to the unit
        // that begins here and, at nEnd, taken off the one before. In 00 00 00 01 67 AA 00 00 00
        // 01 65 the first unit is bytes 0 to 5.
        const int nBegin = (i > 0 && p[i - 1] == 0) ? i - 1 : i;
        const int nType = bH265 ? ((p[i + 3] >> 1) & 0x3F) : (p[i + 3] & 0x1F);
        int j = i + 3;
        while (j + 2 < n && !(p[j] == 0 && p[j + 1] == 0 && p[j + 2] == 1))
            ++j;
        // A unit that runs to the end of what was read may be cut: it ends
        // the search.
        if (j + 2 >= n)
            break;
        const int nEnd = p[j - 1] == 0 ? j - 1 : j;
        const bool bParam = bH265 ? (nType >= 32 && nType <= 34) : (nType == 7 || nType == 8);
        const bool bSkip = bH265 ? (nType == 35 || nType == 39) : (nType == 9 || nType == 6);
        const int nUnit = nEnd - nBegin;
        // A set given twice (the configuration, then the frame's own) is
        // kept once.
        const bool bRepeat = bParam && std::search(pOut, pOut + nLen, p + nBegin, p + nEnd) != pOut + nLen;
        if (bParam && !bRepeat) {
            // A set is stored whole or not at all; when one does not fit, the sets stored before
            // it are still returned.
            if (nLen + nUnit > nOut)
                break;
            std::memcpy(pOut + nLen, p + nBegin, static_cast<size_t>(nUnit));
            nLen += nUnit;
        } else if (!bSkip) {
            break; // the picture
        }
        i = j;
    }
    return nLen;
}

CReadAviFile::CReadAviFile() = default;

CReadAviFile::~CReadAviFile() { Release(); }

// Gives up the file, path and table only. The descriptions and counts stay until the next Open, so
// GetVideoInfo still answers after Close. A second call finds nothing to close.
int CReadAviFile::Release()
{
    m_strPath.clear();
    m_table.clear();
    m_table.shrink_to_fit();
    if (m_fp) {
        std::fclose(m_fp);
        m_fp = nullptr;
    }
    return 1;
}

void CReadAviFile::Close()
{
    m_nFirstDataPos = 0;
    m_nLastChunkPos = 0;
    Release();
}

int CReadAviFile::GetVideoInfo(AVI_VIDEO_INFO* pInfo) const
{
    if (pInfo)
        *pInfo = m_videoInfo;
    return 1;
}

int CReadAviFile::GetAudioInfo(AVI_AUDIO_INFO* pInfo) const
{
    if (pInfo)
        *pInfo = m_audioInfo;
    return 1;
}

// Fills only the blocks whose pointers are given. It returns 0 in every case, where GetVideoInfo
// and GetAudioInfo return 1.
int CReadAviFile::GetMediaParam(int* pStreamKind, _VIDEO_PARAM* pVideo, _AUDIO_PARAM* pAudio) const
{
    if (pStreamKind)
        *pStreamKind = m_nStreamKind;
    if (pVideo) {
        std::memcpy(pVideo->szCodec, m_videoInfo.szCodec, sizeof(m_videoInfo.szCodec));
        pVideo->nWidth = m_videoInfo.nWidth;
        pVideo->nHeight = m_videoInfo.nHeight;
        pVideo->nReserved = 0;
        pVideo->nFrameRate = m_videoInfo.nFrameRate;
        pVideo->nBitRate = m_videoInfo.nBitRate;
        // The array is copied in full for a length of 1 to 256. With length 0 the caller's config
        // bytes stay as they were, so nConfigLen must be looked at first.
        if (m_videoInfo.nConfigLen >= 1 && m_videoInfo.nConfigLen <= 256)
            std::memcpy(pVideo->config, m_videoInfo.config, 256);
        pVideo->nConfigLen = m_videoInfo.nConfigLen;
    }
    if (pAudio) {
        std::memcpy(pAudio->szCodec, m_audioInfo.szCodec, sizeof(m_audioInfo.szCodec));
        pAudio->nSampleRate = m_audioInfo.nSampleRate;
        pAudio->nBitsPerSample = m_audioInfo.nBitsPerSample;
        pAudio->nChannels = m_audioInfo.nChannels;
        pAudio->nParam = m_audioInfo.nParam;
        pAudio->nBitRate = m_audioInfo.nBitRate;
    }
    return 0;
}

// Returns 1 with the file standing on its first chunk, or 0 with the reader closed. The previous
// file is released and its descriptions, counts and length are cleared before the path is looked
// at, so a failed Open does not show the old ones.
int CReadAviFile::Open(const char* pszPath)
{
    m_nFirstDataPos = m_nLastChunkPos = 0;
    Release();
    m_videoInfo = AVI_VIDEO_INFO{};
    m_audioInfo = AVI_AUDIO_INFO{};
    m_nStreamKind = 0;
    m_nVideoCount = m_nAudioCount = 0;
    m_nSeconds = 0;
    if (!pszPath)
        return 0;
    try {
        m_strPath = pszPath;
    } catch (const std::bad_alloc&) {
        return 0;
    }

    m_fp = std::fopen(pszPath, "rb");
    if (!m_fp)
        return 0;
    bool ok = false;
    try {
        uint64_t nFileSize = 0;
        if (fseeko(m_fp, 0, SEEK_END) == 0) {
            const off_t n = ftello(m_fp);
            nFileSize = n > 0 ? static_cast<uint64_t>(n) : 0;
        }
        unsigned char head[88];
        ok = SeekTo(m_fp, 0) && ReadExact(m_fp, head, sizeof(head)) && SeekTo(m_fp, 0);
        uint32_t nHeader = 0;
        if (ok) {
            // The main header's stream count selects the header size and thereby every later
            // offset: 2 is video with audio, 1 is video alone, and any other count fails the open.
            const uint32_t dwStreams = Get32(head + 56);
            if (dwStreams == 2) {
                m_nStreamKind = AVI_STREAM_AV;
                nHeader = AVI_HEADER_AV_SIZE;
            } else if (dwStreams == 1) {
                m_nStreamKind = AVI_STREAM_VIDEO;
                nHeader = AVI_HEADER_VIDEO_SIZE;
            } else {
                ok = false;
            }
        }
        std::vector<unsigned char> img;
        if (ok) {
            img.resize(nHeader);
            ok = ReadExact(m_fp, img.data(), nHeader);
        }
        if (ok) {
            const unsigned char* p = img.data();
            const uint64_t nMoviType = nHeader - 4;
            // The header ends with the movi list's size and its 4-byte type. The size counts from
            // the type, so a size of 1000 puts idx1 1000 bytes after nMoviType.
            m_nIndexPos = nMoviType + Get32(p + nHeader - 8);

            // Handler codes other than XVID and H265 are read as H.264.
            const uint32_t fcc = Get32(p + 112);
            const char* pszCodec = fcc == FourCC("XVID")   ? "MP4V"
                                   : fcc == FourCC("H265") ? "H265"
                                                           : "H264";
            CopyName(m_videoInfo.szCodec, sizeof(m_videoInfo.szCodec), pszCodec);
            m_videoInfo.nWidth = static_cast<int32_t>(Get32(p + 64));
            m_videoInfo.nHeight = static_cast<int32_t>(Get32(p + 68));
            // The header gives bytes per second, the block wants bits. The unsigned product wraps
            // for a broken value, where a signed one would be undefined.
            m_videoInfo.nBitRate = static_cast<int32_t>(Get32(p + 36) * 8u);
            m_videoInfo.nFrameRate = static_cast<int32_t>(Get32(p + 132));

            if (m_nStreamKind == AVI_STREAM_AV) {
                AVI_AUDIO_INFO& a = m_audioInfo;
                if (Get32(p + 4360) == 1) {
                    // G.711 is always described as the devices send it.
                    CopyName(a.szCodec, sizeof(a.szCodec), "G711");
                    a.nSampleRate = 8000;
                    a.nBitsPerSample = 16;
                    a.nChannels = 1;
                    a.nBitRate = 64000;
                } else {
                    CopyName(a.szCodec, sizeof(a.szCodec), "AAC");
                    a.nChannels = Get16(p + 4422);
                    a.nSampleRate = static_cast<int32_t>(Get32(p + 4424));
                    a.nBitsPerSample = a.nChannels * 8;
                    a.nBitRate = static_cast<int32_t>(static_cast<uint32_t>(a.nChannels) *
                                                      static_cast<uint32_t>(a.nSampleRate));
                }
                a.nParam = 8;
            }
            ok = ReadIndexAndTable(nMoviType, nFileSize);
            if (ok) {
                // Reading the configuration has left the file inside the first video chunk, so it
                // goes back to the first chunk of any kind, right behind the movi type.
                m_nDataStart = m_nFirstDataPos = nMoviType + 4;
                ok = SeekTo(m_fp, m_nDataStart);
                m_nCurPos = m_nDataStart;
            }
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        m_nFirstDataPos = m_nLastChunkPos = 0;
        Release();
        return 0;
    }
    return 1;
}

// Reads idx1, counts the chunks, builds the key-frame table and reads the
// decoder configuration. Every offset and size comes from the file, so each
// is checked against the file before it is used.
bool CReadAviFile::ReadIndexAndTable(uint64_t nMoviType, uint64_t nFileSize)
{
    unsigned char tag[8];
    if (m_nIndexPos + 8 > nFileSize || !SeekTo(m_fp, m_nIndexPos) || !ReadExact(m_fp, tag, 8))
        return false;
    if (Get32(tag) != TAG_IDX1)
        return false;
    // An entry is 16 bytes: chunk id, flags, offset, length. A rest is ignored, so a size of 40
    // gives 2 entries.
    const uint64_t nCount = Get32(tag + 4) / 16;
    // The subtraction cannot wrap, as the check above has shown that the index head lies inside
    // the file. This also limits the allocation below to the file's size.
    if (nCount == 0 || nCount * 16 > nFileSize - m_nIndexPos - 8)
        return false;
    std::vector<unsigned char> entries(nCount * 16);
    if (!ReadExact(m_fp, entries.data(), entries.size()))
        return false;

    // An entry counts only when its chunk head lies inside the movi data.
    auto valid = [&](const unsigned char* e) {
        const uint64_t pos = nMoviType + Get32(e + 8);
        // Offsets count from the movi type, which fills bytes 0 to 3, so the first chunk has
        // offset 4.
        return Get32(e + 8) >= 4 && pos + 8 <= m_nIndexPos;
    };
    uint64_t nFirstVideo = 0;
    bool bHaveLast = false;
    for (uint64_t i = 0; i < nCount; ++i) {
        const unsigned char* e = entries.data() + i * 16;
        if (!valid(e))
            continue;
        const uint32_t id = Get32(e);
        if (id == TAG_00DC) {
            if (m_nVideoCount == 0)
                nFirstVideo = nMoviType + Get32(e + 8);
            ++m_nVideoCount;
        } else if (id == TAG_01WB) {
            ++m_nAudioCount;
        }
        m_nLastChunkPos = nMoviType + Get32(e + 8);
        bHaveLast = true;
    }
    if (!bHaveLast || m_nVideoCount == 0)
        return false;

    // A rate of 0 means "not given"; a negative one is nonsense from a broken
    // header and would make the second counter outrun the table.
    if (m_videoInfo.nFrameRate <= 0)
        m_videoInfo.nFrameRate = 25;
    const uint32_t fps = static_cast<uint32_t>(m_videoInfo.nFrameRate);
    // Whole seconds, but at least 1, so that a short file can still be seeked to second 0: 60
    // frames at 25 a second give 2, 10 frames give 1.
    m_nSeconds = std::max<uint32_t>(1, m_nVideoCount / fps);

    m_table.assign(size_t(m_nSeconds) + 100, 0);
    size_t j = 0;
    uint32_t v = 0;
    int64_t nLastKey = static_cast<int64_t>(nMoviType);
    for (uint64_t i = 0; i < nCount && j < m_table.size(); ++i) {
        const unsigned char* e = entries.data() + i * 16;
        if (Get32(e) != TAG_00DC || !valid(e))
            continue;
        const int64_t pos = static_cast<int64_t>(nMoviType + Get32(e + 8));
        if (Get32(e + 4) == AVIIF_KEYFRAME)
            nLastKey = pos;
        // Slot j is overwritten until frame j * fps has been seen, so it ends up with the last key
        // frame at or before that frame. At 25 frames a second slot 0 is settled by frame 0, slot
        // 1 by frame 25, slot 2 by frame 50.
        m_table[j] = nLastKey;
        if (v % fps == 0)
            ++j;
        ++v;
    }
    entries.clear();
    entries.shrink_to_fit();
    return ReadConfig(nFirstVideo);
}

// Fails on a read error or an unknown MPEG-4 configuration. An H.264 or H.265 chunk without
// parameter sets is accepted with nConfigLen 0.
bool CReadAviFile::ReadConfig(uint64_t nFirstVideo)
{
    AVI_VIDEO_INFO& v = m_videoInfo;
    if (!SeekTo(m_fp, nFirstVideo + 8))
        return false;
    if (std::strcmp(v.szCodec, "MP4V") == 0) {
        unsigned char b[29];
        if (!ReadExact(m_fp, b, sizeof(b)))
            return false;
        static const unsigned char vo[4] = {0, 0, 1, 1};
        // The place of the video object start code tells the two forms apart: at byte 0 the
        // configuration is 18 bytes long, at byte 10 it is 29.
        if (std::memcmp(b, vo, 4) == 0)
            v.nConfigLen = 18;
        else if (std::memcmp(b + 10, vo, 4) == 0)
            v.nConfigLen = 29;
        else
            return false;
        std::memcpy(v.config, b, size_t(v.nConfigLen));
    } else if (std::strcmp(v.szCodec, "H264") == 0 || std::strcmp(v.szCodec, "H265") == 0) {
        // The parameter sets at the head of the first chunk, each whole
        // (a cut one would give the decoder a broken configuration).
        unsigned char len[4];
        if (!SeekTo(m_fp, nFirstVideo + 4) || !ReadExact(m_fp, len, 4))
            return false;
        // The chunk's own length keeps the read out of the next chunk, and the 4096 cap keeps a
        // broken length from asking for a huge buffer. A set reaching past the cap is left out.
        std::vector<unsigned char> b(std::min<uint32_t>(Get32(len), 4096));
        if (!ReadExact(m_fp, b.data(), b.size()))
            return false;
        v.nConfigLen = ParameterSetsAtHead(std::strcmp(v.szCodec, "H265") == 0, b.data(),
                                           static_cast<int>(b.size()), v.config, sizeof(v.config));
    } else {
        v.nConfigLen = 0;
    }
    return true;
}

// ReadFrame judges a key frame by its content, while the seek table goes by the index flags, so
// the two can differ for one frame.
bool CReadAviFile::IsKeyChunk(const unsigned char* p, uint32_t n) const
{
    const int nLen = static_cast<int>(n);
    if (std::strcmp(m_videoInfo.szCodec, "MP4V") == 0)
        return IsMpeg4KeyFrame(p, nLen);
    if (std::strcmp(m_videoInfo.szCodec, "H265") == 0)
        return IsH265KeyFrame(p, nLen);
    return IsKeyFrame(p, nLen);
}

int CReadAviFile::ReadFrame(unsigned char* pBuffer, int nCapacity, int* pIsVideo, int* pIsKey)
{
    (void)nCapacity;   // the buffer holds AVI_MAX_FRAME by contract
    if (!m_fp)
        return AVI_READ_NOT_OPEN;
    for (;;) {
        // The 0 to 3 fill bytes before idx1 cannot hold a chunk head.
        if (m_nCurPos + 8 > m_nIndexPos)
            return AVI_READ_END;
        unsigned char head[8];
        if (!ReadExact(m_fp, head, 8))
            return AVI_READ_BAD_CHUNK;
        m_nCurPos += 8;
        const uint32_t id = Get32(head);
        const uint32_t nLen = Get32(head + 4);
        // Checked before the read, because the caller's buffer holds no more than this. After this
        // error the file stands behind the chunk head, so a seek is needed before reading on.
        if (nLen > AVI_MAX_FRAME)
            return AVI_READ_TOO_LONG;
        if (m_nCurPos + nLen > m_nIndexPos)
            return AVI_READ_BAD_CHUNK;
        if (nLen == 0)
            continue;   // an empty chunk is no frame, and not the end either
        if (!pBuffer || !ReadExact(m_fp, pBuffer, nLen))
            return AVI_READ_BAD_CHUNK;
        // Chunks are taken as packed back to back, with no pad byte after an odd length: 101 bytes
        // of data are followed at once by the next head.
        m_nCurPos += nLen;
        if (id == TAG_00DC) {
            if (pIsVideo)
                *pIsVideo = 1;
            if (pIsKey)
                *pIsKey = IsKeyChunk(pBuffer, nLen) ? 1 : 0;
        } else if (id == TAG_01WB) {
            if (pIsVideo)
                *pIsVideo = 0;
            if (pIsKey)
                *pIsKey = 1;
        } else {
            return AVI_READ_BAD_CHUNK;
        }
        return static_cast<int>(nLen);
    }
}

// Lands on a key frame at or before the wanted second, so decoding can start there. With 25 frames
// a second and a key frame every 50, second 3 (frame 75) goes to frame 50. Returns 0, or a
// negative value when the second is out of range or the seek fails.
int CReadAviFile::SeekToSecond(int nSecond)
{
    if (!m_fp || nSecond < 0 || static_cast<uint32_t>(nSecond) >= m_nSeconds)
        return -1;
    if (m_table.empty())
        return -2;
    const int64_t pos = m_table[size_t(nSecond)];
    if (!SeekTo(m_fp, static_cast<uint64_t>(pos)))
        return -1;
    m_nCurPos = static_cast<uint64_t>(pos);
    return 0;
}

// Takes the first table position strictly behind the current one. Seconds that share a key frame
// hold equal positions, so the jump can cover more than one second: with key frames 2 seconds
// apart, it goes from second 0 to second 2. Returns -4 when no later position exists.
int CReadAviFile::SeekNextSecond()
{
    if (!m_fp)
        return -1;
    if (m_nCurPos >= m_nIndexPos)
        return -2;
    if (m_table.empty())
        return -3;
    for (uint32_t i = 0; i < m_nSeconds; ++i) {
        const int64_t pos = m_table[i];
        if (pos > static_cast<int64_t>(m_nCurPos)) {
            if (!SeekTo(m_fp, static_cast<uint64_t>(pos)))
                return -1;
            m_nCurPos = static_cast<uint64_t>(pos);
            return 0;
        }
    }
    return -4;
}

// Gives the first second whose key-frame position is at or behind the current one. With table
// entries 2000, 2000 and 9000, position 5000 gives 2. Behind the last entry the result is -1.
int CReadAviFile::GetCurSecond() const
{
    if (m_table.empty())
        return -1;
    for (uint32_t i = 0; i < m_nSeconds; ++i) {
        if (static_cast<int64_t>(m_nCurPos) <= m_table[i]) {
            while (i > 0 && m_table[i - 1] == m_table[i])
                --i;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Measures progress in bytes, not time. With the first chunk at 2000 and the last at 12000, file
// position 7000 gives 5001 / 10000, about 0.5. The divisor ends at the start of the last chunk, so
// the result passes 1 once that chunk has been read. A file with a single chunk gives 0.
double CReadAviFile::GetPlayRatio() const
{
    if (!m_fp || m_nLastChunkPos <= m_nFirstDataPos)
        return 0.0;
    const off_t nPos = ftello(m_fp);
    if (nPos < 0)
        return 0.0;
    const double r = (static_cast<double>(nPos) + 1.0 - static_cast<double>(m_nFirstDataPos)) /
                     static_cast<double>(m_nLastChunkPos - m_nFirstDataPos);
    return r > 0.0 ? r : 0.0;
}
