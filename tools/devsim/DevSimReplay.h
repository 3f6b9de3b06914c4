// A replay a simulated device streams to a client, read from real AVI files
// (DevSimRecords.h) and sent at the pace of their frame times: one file of
// a camera's card, or a recorder channel's day from a second of it (its
// recordings one after the other; the gaps between them are skipped).
// Unpaced, a recorder period (start to end second) is what a download by
// time sends.
//
// The packets are those of the auxiliary control's media data: a 20-byte
// head whose byte 14 is the kind (0 card video, 1 card audio, 2 recorder
// video, 3 recorder audio; bytes 10-11 hold the payload size, 16-19 a
// running number), then the frame; each with a 16-byte frame header (32-bit
// flag, 1 for a key frame, at 0; the frame time in milliseconds as a 64-bit
// float at 8: from the file's start for a card, of the day for a recorder).
//
// Commands (the client's pane commands): 1 continue, 2 pause, 4 with 0
// pause / 1 continue / 2..32 that many times faster, 8 with 2..32 that many
// times slower, 12 normal speed, 9 seek to the value in seconds, 7 stop.
//
// No sockets and no locks: the simulator calls it under its own lock.
#pragma once

#include "tools/devsim/DevSimRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CReadAviFile;

namespace devsim {

struct SReplayPacket {
    std::vector<uint8_t> data; // the 20-byte head and the frame
    uint8_t header[16] = {};
};

class CReplayStream {
public:
    CReplayStream();
    ~CReplayStream();
    CReplayStream(const CReplayStream&) = delete;
    CReplayStream& operator=(const CReplayStream&) = delete;

    // A card file (the host file behind the card path). False when it is
    // no AVI file that can be read.
    bool OpenCard(const std::string& strHostFile, int64_t tNowMs);
    // A recorder channel's day ("YYYYMMDD") from nSecond: the recording
    // that holds it, else the next one. False when none is left that day.
    // nEndSecond > 0 ends the stream there; bPaced false sends as fast as
    // it is taken (a download).
    bool OpenRecorder(const std::string& strFolder, int nChannel, const std::string& strDay, int nSecond,
                      int64_t tNowMs, int nEndSecond = -1, bool bPaced = true);
    // A recorder replay's seek: "YYYYMMDDHHMMSS" of the day to go to.
    bool SeekRecorder(const std::string& strTime, int64_t tNowMs);
    bool IsRecorder() const { return m_bRecorder; }
    // The frame time (ms) and key flag of a packet's frame header.
    static double FrameTime(const SReplayPacket& p);
    // The media parameter text of the replay: "PlayParam", "VideoParam"
    // and "AudioParam" (base64 of the 536- and 276-byte blocks; audio only
    // when the file has sound) and "VideoSeconds" (the file's length).
    std::string ParamText() const;

    // A command; false when it is none of the above (nothing changes).
    bool Control(int nCommand, int nValue, int64_t tNowMs);
    // The packets due by tNowMs, at most nMax; *pEnded when the replay
    // reached its end (nothing more will come).
    std::vector<SReplayPacket> Due(int64_t tNowMs, size_t nMax, bool* pEnded);
    // How long until the next packet is due (at most nMaxMs).
    int WaitMs(int64_t tNowMs, int nMaxMs) const;

    bool Paused() const { return m_bPaused; }
    double Speed() const { return m_fSpeed; }

private:
    bool OpenFile(int nOffsetSec);
    // The next recording of the day from m_nNextRec, entered at nSecond of
    // the day (or its start); false when none is left.
    bool OpenNextRecording(int nSecond);
    bool ReadAhead();
    void Restart(int64_t tNowMs);
    int64_t DueAt(double fMediaMs) const;

    std::unique_ptr<CReadAviFile> m_pReader;
    std::string m_strPath;
    int m_nFps = 25;
    std::string m_strParam;
    // The pace: the frame of media time m_fBaseMs was due at m_tBaseMs.
    int64_t m_tBaseMs = 0;
    double m_fBaseMs = 0;
    double m_fSpeed = 1;
    bool m_bPaused = false;
    bool m_bEnded = false;
    // The next frame, read ahead.
    bool m_bHavePending = false;
    SReplayPacket m_pending;
    double m_fPendingMs = 0;
    double m_fVideoMs = 0; // media time of the next video frame of the file
    uint32_t m_nSeq = 0;
    std::vector<unsigned char> m_buffer;
    // a recorder day
    bool m_bRecorder = false;
    bool m_bPaced = true;
    bool m_bRebase = false; // the next frame starts the pace again (a new recording)
    std::string m_strFolder, m_strDay;
    int m_nChannel = 0;
    std::vector<SRecording> m_vecRecs;
    size_t m_nNextRec = 0;
    double m_fFileStartMs = 0; // the current recording's start, ms of the day
    double m_fEndMs = -1;      // frames from here on are not sent; -1 no end
};

} // namespace devsim
