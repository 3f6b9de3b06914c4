// A replay a simulated camera streams to a client: one AVI file of its card
// (DevSimRecords.h), read from the real file and sent at the pace of its
// frame times.
//
// The packets are those of the auxiliary control's media data: a 20-byte
// head whose byte 14 is the kind (0 card video, 1 card audio; bytes 10-11
// hold the payload size, 16-19 a running number), then the frame; each
// with a 16-byte frame header (32-bit flag, 1 for a key frame, at 0; the
// frame time in milliseconds from the file's start as a 64-bit float at 8).
//
// Commands (the client's pane commands): 1 continue, 2 pause, 4 with 0
// pause / 1 continue / 2..32 that many times faster, 8 with 2..32 that many
// times slower, 12 normal speed, 9 seek to the value in seconds, 7 stop.
//
// No sockets and no locks: the simulator calls it under its own lock.
#pragma once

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
};

} // namespace devsim
