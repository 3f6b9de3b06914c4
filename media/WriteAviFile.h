// CWriteAviFile: writes one AVI record file of the client's own layout.
//
// Layout: a fixed header image (9896 bytes with audio, 5672 without), the
// "00dc"/"01wb" chunks back to back with no pad byte after odd lengths, 0 to
// 3 fill bytes 0xFF so the movi data is a multiple of 4, then "idx1". The
// header is written once with placeholders at Start and again, patched, at
// Stop. Readers of these files (ours and the recording control's) depend on
// every offset, so BuildHeaderAV / BuildHeaderVideo must not drift.
//
// Calling order: SetFileName, SetMediaParam, Start, any mix of WriteVideo and
// WriteAudio, Stop. One thread drives a writer from construction to
// destruction; it takes no lock. It writes nothing to the program log: every
// failure shows in the return codes.
#pragma once

#include "compat/Clock.h"
#include "media/AviTypes.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Start results.
constexpr int AVI_WRITE_OK = 1;
constexpr int AVI_ERR_NO_PATH = -1;
constexpr int AVI_ERR_HEADER_ALLOC = -101;
constexpr int AVI_ERR_INDEX_INIT = -102;
constexpr int AVI_ERR_CREATE = -103;
// Stop result when the index or the header patch could not be written: the
// file on disk is not a finished AVI file.
constexpr int AVI_ERR_FINISH = -104;

// The AVI_VIDEO_TYPE a codec name stands for: "H264"/"H.264" and
// "H265"/"H.265"/"HEVC" (a prefix is enough), MPEG-4 for anything else.
int AviVideoTypeOf(const char* pszCodec);

struct AVI_IDX1_ENTRY {
    uint32_t dwChunkId;
    uint32_t dwFlags;
    uint32_t dwOffset;   // from the "movi" list type
    uint32_t dwSize;     // chunk data length
};

class CWriteAviFile {
public:
    // pDiagContext is handed only to DebugPrint.
    explicit CWriteAviFile(void* pDiagContext = nullptr);
    ~CWriteAviFile();
    CWriteAviFile(const CWriteAviFile&) = delete;
    CWriteAviFile& operator=(const CWriteAviFile&) = delete;

    // Stores the output path when it has 1 to 256 characters; any other path
    // is ignored. Nothing on disk is touched until Start, so naming a file
    // that already exists does not lose it unless a record is really started.
    void SetFileName(const char* pszPath);

    // Copies the descriptions and types the streams (see the .cpp). With
    // audio disabled the audio description is not copied.
    void SetMediaParam(int bAudioEnable, const AVI_AUDIO_INFO* pAudio, const AVI_VIDEO_INFO* pVideo);

    // 1 (also when already running), -1, -101, -102 or -103.
    int Start();
    // 0 when written; -1 when dropped before the first key frame, when no file
    // is open, when a write failed (the file is then closed) or when the chunk
    // would carry the file past the size limit.
    int WriteVideo(int bKeyFrame, const unsigned char* pData, int nLen);
    // As WriteVideo, with no key-frame gate; -1 as well when audio is off.
    int WriteAudio(const unsigned char* pData, int nLen);
    // 0 when not running; 1 when the file was finished; AVI_ERR_FINISH when
    // writing the index, patching the header or closing failed, or when a
    // write had failed before (the file is then finished from the chunks
    // that reached the disk, as far as it can be).
    int Stop();

    bool IsRunning() const { return m_bRunning; }
    // A write failed (a full disk): the file is closed, and Stop finishes it
    // from what reached the disk or removes it when that holds no frame.
    bool HasWriteFailed() const { return m_bRunning && !m_record_fp; }
    uint32_t VideoFramesWritten() const { return m_nVideoCount; }
    // Offsets in the file are 32-bit: a file must stay below 4 GiB. Chunks
    // that would pass this limit (the default is the largest the format can
    // hold) are refused so that Stop can still finish the file. The recording
    // control lowers it to cut long records into several files.
    void SetMaxFileSize(uint64_t nBytes) { m_nMaxFileSize = nBytes; }
    // Bytes the finished file would have if Stop ran now.
    uint64_t GetFileSizeSoFar() const;
    // The millisecond tick the frame rate is measured with (SteadyTickCount
    // by default, wrapping at 2^32; only differences are used); tests replace
    // it to stand for a long recording.
    void SetTickSource(uint32_t (*pfnTick)()) { m_pfnTick = pfnTick ? pfnTick : &SteadyTickCount; }
    int GetVideoType() const { return m_videotype; }
    int GetAudioType() const { return m_audiotype; }
    const AVI_VIDEO_INFO& GetVideoInfo() const { return m_videoInfo; }

    static constexpr uint64_t MAX_AVI_FILE_SIZE = 0xFFFFFFFFull;

private:
    // Finishes a file whose writes did not all reach the disk from what it
    // holds, or removes it when it holds no whole chunk.
    int FinishFailedFile();
    bool InitAVIHeader();
    bool InitAVIIndex();
    void AddAVIIndex(uint32_t dwChunkId, uint32_t dwFlags, uint32_t dwSize);
    bool WriteIndex();
    void FixHeader();
    bool WriteHeader();
    void BuildHeaderAV(std::vector<unsigned char>& img) const;
    void BuildHeaderVideo(std::vector<unsigned char>& img) const;
    void BuildCommonHead(unsigned char* p) const;
    void DeleteAviIdx();
    struct SSpan {
        const unsigned char* p;
        uint32_t n;
    };
    // One chunk whose data is the spans one after the other.
    bool WriteChunk(uint32_t dwChunkId, const SSpan* pSpans, int nSpans);
    bool Fits(uint32_t nChunkData) const;
    void CloseFile();
    void DebugPrint(const char* pszText) const;
    uint32_t HeaderSize() const { return m_audio_enable ? AVI_HEADER_AV_SIZE : AVI_HEADER_VIDEO_SIZE; }
    std::vector<unsigned char>& HeaderImage() { return m_audio_enable ? m_pAVIHeader : m_pAVIHeaderVideo; }

    void* m_pDiagContext;
    bool m_bRunning = false;
    int m_audio_enable = 0;
    uint32_t m_dwStartTick = 0;
    uint32_t m_dwStopTick = 0;
    AVI_AUDIO_INFO m_audioInfo;
    AVI_VIDEO_INFO m_videoInfo;
    std::string m_strPath;
    std::vector<unsigned char> m_pAVIHeader;        // 9896 bytes once built
    std::vector<unsigned char> m_pAVIHeaderVideo;   // 5672 bytes once built
    uint32_t m_dwIdx1Size = 0;                      // 16 × entries
    std::vector<AVI_IDX1_ENTRY> m_vecIndex;         // in write order
    uint32_t m_dwNextOffset = 4;
    FILE* m_record_fp = nullptr;
    std::unique_ptr<char[]> m_pOutBuf;              // the stream buffer of m_record_fp
    uint32_t m_nVideoCount = 0;
    uint64_t m_nVideoBytes = 0;
    uint32_t m_nAudioCount = 0;
    uint64_t m_nAudioBytes = 0;
    uint32_t m_dwMoviLen = 0;
    bool m_bIndexWritten = false;
    int m_videotype = AVI_VIDEO_MPEG4;
    int m_audiotype = AVI_AUDIO_G711;
    bool m_bKeySeen = false;
    uint64_t m_nMaxFileSize = MAX_AVI_FILE_SIZE;
    uint32_t (*m_pfnTick)() = &SteadyTickCount;
};
