// CReadAviFile: reads AVI record files of the client's own layout, whether
// CWriteAviFile or the AVI recording control wrote them.
//
// Open reads the fixed header image, the media descriptions and the idx1
// index, and reduces the index to a table that maps each whole second to the
// file position of a key frame. ReadFrame then hands out the chunks one by
// one; the seeks jump by second.
//
// File contents are untrusted: sizes, counts, rates and offsets are checked
// against the file, so a cut or corrupted file gives the result codes below
// and never a read outside the file or the caller's buffer.
//
// One thread uses a reader at a time; it takes no lock and writes no log.
#pragma once

#include "media/AviTypes.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ReadFrame results below 1.
constexpr int AVI_READ_BAD_CHUNK = 0;     // short read, unknown chunk id, or a chunk running into the index
constexpr int AVI_READ_NOT_OPEN = -1;
constexpr int AVI_READ_END = -2;          // end of the movi data
constexpr int AVI_READ_TOO_LONG = -3;     // chunk longer than AVI_MAX_FRAME

class CReadAviFile {
public:
    CReadAviFile();
    ~CReadAviFile();
    CReadAviFile(const CReadAviFile&) = delete;
    CReadAviFile& operator=(const CReadAviFile&) = delete;

    // 1 on success, 0 on any failure (then no file is open and no table).
    int Open(const char* pszPath);
    int GetVideoInfo(AVI_VIDEO_INFO* pInfo) const;   // returns 1
    int GetAudioInfo(AVI_AUDIO_INFO* pInfo) const;   // returns 1
    // 16 video only, 17 audio and video; 0 before a successful Open.
    int GetStreamKind() const { return m_nStreamKind; }
    // Fills the caller's zeroed blocks; bytes not named stay as they were.
    int GetMediaParam(int* pStreamKind, _VIDEO_PARAM* pVideo, _AUDIO_PARAM* pAudio) const;
    uint32_t GetTotalSeconds() const { return m_nSeconds; }
    uint32_t GetVideoChunkCount() const { return m_nVideoCount; }
    uint32_t GetAudioChunkCount() const { return m_nAudioCount; }

    // 0 done; -1 no file or second out of range; -2 no table.
    int SeekToSecond(int nSecond);
    // 0 done; -1 no file; -2 at the index; -3 no table; -4 no later second.
    int SeekNextSecond();
    // The second whose key frame is next, or -1.
    int GetCurSecond() const;

    // Reads the next chunk into pBuffer, which must hold AVI_MAX_FRAME bytes
    // (nCapacity is not consulted). Returns the data length (above 0) with
    // *pIsVideo and *pIsKey set, or one of the codes above. Empty chunks are
    // skipped. Callers stop reading on any result below 1.
    int ReadFrame(unsigned char* pBuffer, int nCapacity, int* pIsVideo, int* pIsKey);

    // How far reading has progressed, 0 to a little above 1.
    double GetPlayRatio() const;
    void Close();
    int Release();

private:
    bool ReadIndexAndTable(uint64_t nMoviType, uint64_t nFileSize);
    bool ReadConfig(uint64_t nFirstVideo);
    bool IsKeyChunk(const unsigned char* p, uint32_t n) const;

    std::string m_strPath;
    AVI_VIDEO_INFO m_videoInfo;
    FILE* m_fp = nullptr;
    uint64_t m_nDataStart = 0;
    uint64_t m_nCurPos = 0;       // where the next chunk is expected
    uint64_t m_nIndexPos = 0;     // the idx1 chunk: the movi data ends here
    int m_nStreamKind = 0;
    AVI_AUDIO_INFO m_audioInfo;
    uint32_t m_nVideoCount = 0;
    uint32_t m_nAudioCount = 0;
    std::vector<int64_t> m_table; // key-frame position per second, seconds + 100 entries
    uint32_t m_nSeconds = 0;
    uint64_t m_nFirstDataPos = 0;
    uint64_t m_nLastChunkPos = 0;
};

// H.264 key-frame test used by ReadFrame: a 4-byte start code and an IDR
// slice, a parameter set, or an I slice recognised from its header byte;
// leading access unit delimiters and SEI units are passed over.
bool IsKeyFrame(const unsigned char* pBuffer, int nLength);
// H.265: the first parameter set or slice after a start code is an IRAP
// picture (types 16 to 23) or a VPS/SPS/PPS.
bool IsH265KeyFrame(const unsigned char* pBuffer, int nLength);
// The parameter sets (H.264 SPS/PPS, H.265 VPS/SPS/PPS) at the head of an
// access unit in Annex B form, delimiters and SEI passed over, copied whole
// with their start codes into pOut while they fit in nOut bytes; returns
// the bytes copied.
int ParameterSetsAtHead(bool bH265, const unsigned char* p, int n, unsigned char* pOut, int nOut);
// MPEG-4 Part 2: the first VOP, after any configuration headers, is an I-VOP.
bool IsMpeg4KeyFrame(const unsigned char* pBuffer, int nLength);
