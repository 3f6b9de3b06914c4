// The MP4 file of a download by time, written on a thread of its own: the
// connection's reader decodes the next frames while the disk takes the
// ones before (an hour of a camera is gigabytes).
//
// The reader hands each frame over (Write); at most MAX_QUEUED_BYTES wait
// at a time, then Write waits for the file. Finish waits until every frame
// is in the file, closes it and syncs it; the caller then gives it its
// name. Destroying the writer before Finish stops the thread and closes
// the file; the caller removes it.
//
// The writer calls nothing outside itself (no sink, no lock of its owner),
// so its owner may stop it while holding its own locks.
#pragma once

#include "media/MediaParam.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CMP4Writer;

namespace travik {

class CTimeFileWriter {
public:
    static constexpr size_t MAX_QUEUED_BYTES = 16u << 20;
    // The file's written bytes start to the disk every FLUSH_BYTES, so the
    // sync of Finish waits for the last ones only.
    static constexpr size_t FLUSH_BYTES = 32u << 20;

    CTimeFileWriter();
    ~CTimeFileWriter();
    CTimeFileWriter(const CTimeFileWriter&) = delete;
    CTimeFileWriter& operator=(const CTimeFileWriter&) = delete;

    // Creates strPath (it must not exist) for the video and starts the
    // thread; false when the file cannot be made.
    bool Open(const std::string& strPath, const _VIDEO_PARAM& video);
    // Hands a video frame over: its bytes move into the queue and frame
    // gets an emptied buffer back. tMs its time, nFlag the frame header's
    // flag. False when a write has failed (nothing is queued then).
    bool Write(std::vector<uint8_t>& frame, int64_t tMs, int nFlag);
    // Every frame written, the file closed and on the disk: true; false
    // when a write, the close or the sync failed. The thread has ended
    // either way.
    bool Finish();

private:
    struct SFrame {
        std::vector<uint8_t> data;
        int64_t tMs = 0;
        int nFlag = 0;
    };
    void Run();
    void StopThread();

    std::unique_ptr<CMP4Writer> m_pMp4;
    int m_fdFlush = -1; // a descriptor of the file's own, for the flushes and the sync
    size_t m_nUnflushed = 0;
    std::thread m_thread;

    std::mutex m_mtx; // the fields below
    std::condition_variable m_cvWork; // a frame came, or the end
    std::condition_variable m_cvRoom; // a frame left the queue
    std::deque<SFrame> m_queue;
    std::vector<std::vector<uint8_t>> m_spare; // emptied buffers for the reader
    size_t m_nQueuedBytes = 0;
    bool m_bBusy = false; // the thread writes a frame taken from the queue
    bool m_bEnd = false;
    bool m_bFailed = false;
};

} // namespace travik
