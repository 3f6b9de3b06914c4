// CMP4Writer: writes one MP4 file at a time from the frames of a stream
// slot, over libavformat's MP4 muxer.
//
// The slot names, rotates and renames the files; the writer only opens,
// writes and closes. Video frames arrive as the pull client delivers them
// (H.264/H.265 in Annex B form, MPEG-4 part 2), with the 16-byte frame
// header's time stamp in milliseconds and its key flag. Audio that the MP4
// container cannot carry (G.711) is left out of the file and noted once in
// the log; AAC is written.
//
// Frames while no file is open are dropped. Video before the first key
// frame is dropped too (a player cannot start in the middle of a group of
// pictures), and audio waits for the first video frame written, so the
// file starts with a picture.
//
// When the stream's codec configuration is known at the start, the file is
// a fragmented MP4 (a fragment per group of pictures), so a file left by a
// killed program plays up to its last whole fragment.
//
// Not thread-safe: the slot calls it under its record lock.
#pragma once

#include "media/MediaParam.h"

#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVPacket;
struct AVBufferRef;

class CMP4Writer {
public:
    CMP4Writer();
    ~CMP4Writer(); // closes an open file
    CMP4Writer(const CMP4Writer&) = delete;
    CMP4Writer& operator=(const CMP4Writer&) = delete;

    // Creates strPath (it must not exist yet) with a video track when pVideo
    // is given and an audio track when pAudio names a codec MP4 can carry.
    // 1 on success; 0 or less on failure (-1 bad arguments or the file
    // exists, -2 it cannot be created, -3 the muxer refused the tracks).
    // A file still open is closed first.
    int OpenWrite(const char* pszPath, const _VIDEO_PARAM* pVideo, const _AUDIO_PARAM* pAudio);
    // nKind 1 video, 0 audio; tTimeStamp in milliseconds; nFlag the frame
    // header's flag word (FRAME_FLAG_KEY). 0 written, 1 dropped (no file,
    // no track, waiting for a key frame), negative on a write error.
    int WriteOneFrame(int nKind, const unsigned char* pFrame, int nLen, int64_t tTimeStamp, int nFlag);
    // The same for a frame that lives in a reference-counted packet (the
    // pull client's): the file's packet takes a reference to its data
    // instead of a copy. The packet is only read.
    int WriteOneFrame(int nKind, const AVPacket& packet, int64_t tTimeStamp, int nFlag);
    // Writes the index and closes the file (or closes a file opened for
    // reading); 0, or -1 without an open file.
    int CloseFile();

    // Opens an MP4 file for reading its description: fills the caller's
    // zeroed blocks (codec name, size, frame rate; audio codec and rate when
    // the file has sound) and measures its length. 0 when opened; -1 bad
    // arguments, -2 the file cannot be opened or is no MP4 with video.
    // Untrusted input: a cut or broken file fails here or measures short.
    int OpenRead(const char* pszPath, _VIDEO_PARAM* pVideo, _AUDIO_PARAM* pAudio);
    // Length of the file opened by OpenRead in whole seconds (rounded
    // down), 0 when none is open.
    int GetAllTime() const { return m_pReadCtx ? m_nAllTime : 0; }

    bool IsOpen() const { return m_pCtx != nullptr; }
    uint64_t VideoFramesWritten() const { return m_nVideoFrames; }

private:
    void Abort();
    // pBuf, when given, holds pFrame's bytes (and the padding after them).
    int WriteFrame(int nKind, const unsigned char* pFrame, int nLen, int64_t tTimeStamp, int nFlag,
                   const AVBufferRef* pBuf);

    AVFormatContext* m_pCtx = nullptr;
    AVFormatContext* m_pReadCtx = nullptr; // OpenRead
    AVPacket* m_pPkt = nullptr;             // reused for every frame written
    int m_nAllTime = 0;
    int m_nVideoIndex = -1;
    int m_nAudioIndex = -1;
    bool m_bHeaderWritten = false;
    bool m_bGotKey = false;
    int64_t m_tFirst = 0; // time stamp of the first frame written
    int64_t m_tLastVideo = -1;
    int64_t m_tLastAudio = -1;
    uint64_t m_nVideoFrames = 0;
    std::string m_strPath;
};
