// Stand-in for the AVI recording control: keeps, per stream, its media
// parameters and an optional pre-record buffer, and writes record files of
// the client's AVI layout through CWriteAviFile. See README.md beside this
// file for the calls.
//
// Threads: the owner (the UI thread) begins and ends streams and files; the
// stream's frame poll thread calls WriteVideo/WriteAudio at the same time.
// Every call takes the control's one mutex, so any thread may call any
// method.
#pragma once

#include "media/AviTypes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CWriteAviFile;

// Dispatch identifiers of the control's methods.
enum BrennicDispId : long {
    BRENNIC_DISPID_BEGIN_STREAM = 3,
    BRENNIC_DISPID_END_STREAM = 4,
    BRENNIC_DISPID_SET_VIDEO_PARAM = 5,
    BRENNIC_DISPID_SET_AUDIO_PARAM = 6,
    BRENNIC_DISPID_WRITE_VIDEO = 7,
    BRENNIC_DISPID_WRITE_AUDIO = 8,
    BRENNIC_DISPID_SET_PREREC_BUFFER = 9,
    BRENNIC_DISPID_CLOSE_FILE = 10,
    BRENNIC_DISPID_BEGIN_RECORD_FILE = 14,
    BRENNIC_DISPID_CLOSE_FILE_FOR_NEXT = 15,
};

// Results (all non-positive results are failures to the callers).
constexpr long BRENNIC_OK = 0;
constexpr long BRENNIC_ERR_DISPATCH = -1000;   // unknown dispatch id or wrong arguments
constexpr long BRENNIC_ERR_NO_STREAM = -1;
constexpr long BRENNIC_ERR_NO_PARAM = -2;
constexpr long BRENNIC_ERR_CREATE = -3;
constexpr long BRENNIC_ERR_ARG = -4;
constexpr long BRENNIC_ERR_NO_FILE = -5;

// One dispatch argument: a long, a text or a byte buffer (not owned).
struct CDispArg {
    enum Kind { Long, Text, Bytes } eKind;
    long nValue = 0;
    const char* pszText = nullptr;
    const unsigned char* pBytes = nullptr;

    static CDispArg FromLong(long n) { return {Long, n, nullptr, nullptr}; }
    static CDispArg FromText(const char* psz) { return {Text, 0, psz, nullptr}; }
    static CDispArg FromBytes(const void* p) { return {Bytes, 0, nullptr, static_cast<const unsigned char*>(p)}; }
};

class CBrennicControl {
public:
    CBrennicControl();
    ~CBrennicControl();   // finishes every open record file
    CBrennicControl(const CBrennicControl&) = delete;
    CBrennicControl& operator=(const CBrennicControl&) = delete;

    // Calls the method with that dispatch id; BRENNIC_ERR_DISPATCH when the
    // id is unknown or the arguments do not match its signature.
    long Invoke(long nDispId, const CDispArg* pArgs, size_t nArgs);

    long BeginStream(long nStreamId);
    long EndStream(long nStreamId);
    long SetVideoParam(long nStreamId, const unsigned char* pBlock, long nLen);   // nLen 536
    long SetAudioParam(long nStreamId, const unsigned char* pBlock, long nLen);   // nLen 276
    long WriteVideo(long nStreamId, const unsigned char* pFrame, long nLen, const unsigned char* pHead, long nHeadLen);
    long WriteAudio(long nStreamId, const unsigned char* pFrame, long nLen, const unsigned char* pHead, long nHeadLen);
    long SetPreRecBuffer(long nStreamId, const char* pszUnused, long nSeconds, long, long);
    long CloseFile(long nFileId);
    // Closes a file that another file of the same stream follows at once
    // (a new folder, a new day): the frames since the last key frame do not
    // go into this file but start the stream's next BeginRecordFile, so
    // nothing is lost between the two files and nothing is in both.
    long CloseFileForNext(long nFileId);
    // Returns the FileId (above 0) or a failure (0 or less).
    long BeginRecordFile(long nStreamId, const char* pszPathOrDir, long nPreRecSeconds, long nTotalSeconds,
                         long nSecondsPerFile, long nStreamDigit);

    // Path of the file a record is writing now ("" when none).
    std::string GetFilePath(long nFileId) const;
    // True when the record's file could not be written or opened (a full
    // disk): the file was finished from what reached the disk and the
    // record writes nothing more.
    bool IsFileFailed(long nFileId) const;

    static constexpr long MAX_PREREC_SECONDS = 600;
    static constexpr size_t MAX_PREREC_BYTES = 64u << 20;
    // A file holds back at most this much of its open group of pictures;
    // a larger group is written as it comes and cannot pass to a next file.
    static constexpr size_t MAX_HELD_BYTES = 8u << 20;
    // Groups of pictures a CloseFileForNext could not hand on whole (too large, or no file followed).
    long GroupsNotHandedOn() const;

private:
    struct Frame {
        bool bVideo;
        bool bKey;
        double tMs;
        std::vector<unsigned char> data;
    };
    struct Stream {
        bool bVideo = false;
        _VIDEO_PARAM video{};
        bool bAudio = false;
        _AUDIO_PARAM audio{};
        long nPreRecSeconds = 0;
        std::deque<Frame> buffer;   // starts at a video key frame
        size_t nBufferBytes = 0;
        // The open group a closed file left for the next one (and the frames
        // that came after it); starts at a video key frame.
        std::vector<Frame> handOn;
        size_t nHandOnBytes = 0;
    };
    struct RecordFile {
        long nStreamId = 0;
        std::string strDir;         // ends with '/'
        std::string strPath;        // the file written now
        long nDigit = 1;
        double tTotalMs = 0;        // 0: no limit
        double tPerFileMs = 0;      // 0: one file
        double tRecordStart = -1;   // time of the first frame written
        double tFileStart = -1;
        bool bAudio = false;
        bool bEnded = false;        // the total length was reached or a write failed
        bool bFailed = false;       // a write or an open failed
        std::unique_ptr<CWriteAviFile> pWriter;
        // The frames since the last key frame, not yet written; empty with
        // bPassThrough while a group too large to hold is written as it comes.
        std::vector<Frame> held;
        size_t nHeldBytes = 0;
        bool bPassThrough = false;
    };

    long WriteFrame(long nStreamId, bool bVideo, const unsigned char* pFrame, long nLen, const unsigned char* pHead,
                    long nHeadLen);
    void Feed(RecordFile& file, const Stream& s, bool bVideo, bool bKey, double tMs, const unsigned char* p,
              uint32_t n);
    bool OpenNextFile(RecordFile& file, const Stream& s, const std::string& strPath);
    void TrimBuffer(Stream& s, double tNow);
    bool DetectKey(const Stream& s, const unsigned char* p, uint32_t n) const;
    void FinishFile(RecordFile& file);
    bool WriteHeld(RecordFile& file);
    void Hold(RecordFile& file, bool bVideo, bool bKey, double tMs, const unsigned char* p, uint32_t n);

    mutable std::mutex m_mtx;
    std::map<long, Stream> m_streams;
    std::map<long, RecordFile> m_files;
    long m_nNextFileId = 1;
    long m_nNotHandedOn = 0;
};

// Conversions between the stream parameter blocks and the AVI descriptions.
AVI_VIDEO_INFO VideoInfoFromParam(const _VIDEO_PARAM& p);
AVI_AUDIO_INFO AudioInfoFromParam(const _AUDIO_PARAM& p);
// Name of a record file started at the given local time:
// HHMMSS-av-D.avi with audio, HHMMSS-vv-D.avi without; D is the stream digit.
std::string MakeAviRecordName(int nHour, int nMinute, int nSecond, bool bAudio, long nDigit);
