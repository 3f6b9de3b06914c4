// CMP4Writer: writes one MP4 file at a time from the frames of a stream
// slot, over libavformat's MP4 muxer.
//
// The slot names, rotates and renames the files; the writer only opens,
// writes and closes. Video frames arrive as the pull client delivers them
// (H.264/H.265 in Annex B form, MPEG-4 part 2), with the 16-byte frame
// header's time stamp in milliseconds and its key flag. AAC is written as
// it comes; G.711 (mu-law or A-law), which MP4 readers do not take, is
// encoded to AAC-LC with FFmpeg's own encoder as it goes into the file.
//
// Frames while no file is open are dropped. Video before the first key
// frame is dropped too (a player cannot start in the middle of a group of
// pictures), and audio waits for the first video frame written, so the
// file starts with a picture.
//
// A file with video takes a group of pictures (a key frame and the frames
// up to the next one, sound included) when the group is whole: the frames
// since the last key frame are held in memory, as references to the
// caller's packets. CloseFile writes them; CloseFileForNext leaves them
// (and every frame that comes before the next OpenWrite) to the next file,
// so that a file rotation neither loses a frame nor writes one twice, and
// the next file still starts on its key frame.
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
#include <vector>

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
    // Writes the held frames and the index and closes the file (or closes a
    // file opened for reading); 0, -1 without an open file, -2 when a
    // write failed (the file holds what was written before).
    int CloseFile();
    // Closes the file for a rotation: the frames since its last key frame
    // are not written to it but held, with the frames that come until the
    // next OpenWrite, for the next file. CloseFile, or OpenWrite with no
    // video track, drops what is held. Results as CloseFile.
    int CloseFileForNext();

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
    // Over the writer's life: video frames given to it while a file was open
    // or held for one, and put into no file (before the first key frame,
    // or dropped with what a rotation held).
    uint64_t VideoFramesDropped() const { return m_nVideoDropped; }

    // The AAC encoder of G.711 sound (defined in the .cpp).
    struct SAudioTranscoder;

private:
    // A frame accepted but not written yet.
    struct SHeldFrame {
        int nKind;
        int64_t tTimeStamp;
        int nFlag;
        AVPacket* pPkt;
    };

    void Abort();
    int Finish(bool bWriteHeld);
    void DropHeld();
    int WriteHeld();
    // pBuf, when given, holds pFrame's bytes (and the padding after them).
    int WriteFrame(int nKind, const unsigned char* pFrame, int nLen, int64_t tTimeStamp, int nFlag,
                   const AVBufferRef* pBuf);
    int Hold(int nKind, const unsigned char* pFrame, int nLen, int64_t tTimeStamp, int nFlag,
             const AVBufferRef* pBuf);
    int WritePacket(int nKind, AVPacket* pPkt, int64_t tTimeStamp, int nFlag);
    int WriteAudioPacket(AVPacket* pPkt, int64_t t);
    int EncodeAudio(AVPacket* pPkt, int64_t t);
    int DrainAudio(bool bFlush);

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
    uint64_t m_nVideoDropped = 0;
    std::string m_strPath;
    std::vector<SHeldFrame> m_held; // from a video key frame on
    size_t m_nHeldBytes = 0;
    bool m_bCarry = false;          // closed for the next file: keep holding
    bool m_bWriteFailed = false;
    std::unique_ptr<SAudioTranscoder> m_pAac; // G.711 sound of the open file
};

// Copies the stretch from second nStart to second nEnd of an MP4 record
// file into a new MP4 file (which must not exist yet), without re-encoding:
// from the last key frame at or before nStart to the last frame that starts
// at or before nEnd, video and sound, times counted from the clip's start.
// 0 done; -1 the source cannot be read or has no video; -2 the output
// cannot be created or written (nothing is left of it).
int CutMp4Clip(const char* pszSource, const char* pszOutput, int nStart, int nEnd);

// Length in whole seconds (rounded down) of the first video stream of a
// media file in the named container ("avi", "mp4"), for files of other
// programs: from the stream's length, else its frame count and rate, else
// by walking its packets. 0 when the file cannot be read.
int ContainerFileSeconds(const char* pszPath, const char* pszFormat);
