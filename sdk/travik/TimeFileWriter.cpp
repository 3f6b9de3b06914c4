/*
 * Moves video frames from a reader's thread to a worker thread that writes them into an MP4 file.
 * Write fills a bounded queue, Run empties it, and m_mtx guards the state they share. Open has to
 * succeed before frames are accepted. Finish waits for the queue to drain, while destruction alone
 * drops what is still queued.
 */
#include "sdk/travik/TimeFileWriter.h"

#include "media/CMP4Writer.h"

#include <fcntl.h>
#include <unistd.h>

namespace travik {

CTimeFileWriter::CTimeFileWriter() = default;

CTimeFileWriter::~CTimeFileWriter()
{
    StopThread();
    m_pMp4.reset(); // closes the file
    if (m_fdFlush >= 0)
        close(m_fdFlush);
}

bool CTimeFileWriter::Open(const std::string& strPath, const _VIDEO_PARAM& video)
{
    auto pMp4 = std::make_unique<CMP4Writer>();
    if (pMp4->OpenWrite(strPath.c_str(), &video, nullptr) != 1)
        return false;
    m_pMp4 = std::move(pMp4);
    m_fdFlush = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Started last, because Run uses m_pMp4 and m_fdFlush without the lock.
    m_thread = std::thread([this] { Run(); });
    return true;
}

bool CTimeFileWriter::Write(std::vector<uint8_t>& frame, int64_t tMs, int nFlag)
{
    std::unique_lock lock(m_mtx);
    // The total is tested before the frame is added, so one frame may carry it past the limit, and
    // a frame larger than the limit still gets in.
    m_cvRoom.wait(lock, [&] { return m_bFailed || m_nQueuedBytes < MAX_QUEUED_BYTES; });
    if (m_bFailed || !m_thread.joinable())
        return false;
    m_nQueuedBytes += frame.size();
    SFrame& f = m_queue.emplace_back();
    f.data.swap(frame);
    f.tMs = tMs;
    f.nFlag = nFlag;
    if (!m_spare.empty()) {
        frame.swap(m_spare.back());
        m_spare.pop_back();
    }
    m_cvWork.notify_one();
    return true;
}

void CTimeFileWriter::Run()
{
    std::unique_lock lock(m_mtx);
    for (;;) {
        m_cvWork.wait(lock, [&] { return m_bEnd || !m_queue.empty(); });
        if (m_queue.empty() || m_bFailed)
            break; // the end, or nothing more is taken after a failure
        SFrame f = std::move(m_queue.front());
        m_queue.pop_front();
        // Marks a frame that has left the queue but is not yet in the file; without it Finish
        // could take an empty queue for the end.
        m_bBusy = true;
        lock.unlock();
        const bool bOk = m_pMp4->WriteOneFrame(1, f.data.data(), static_cast<int>(f.data.size()), f.tMs, f.nFlag) >= 0;
        m_nUnflushed += f.data.size();
        if (m_nUnflushed >= FLUSH_BYTES && m_fdFlush >= 0) {
            sync_file_range(m_fdFlush, 0, 0, SYNC_FILE_RANGE_WRITE);
            m_nUnflushed = 0;
        }
        lock.lock();
        m_bBusy = false;
        m_nQueuedBytes -= f.data.size();
        if (!bOk)
            m_bFailed = true;
        if (m_spare.size() < 8) {
            f.data.clear();
            m_spare.push_back(std::move(f.data));
        }
        m_cvRoom.notify_all();
    }
    m_cvRoom.notify_all();
}

void CTimeFileWriter::StopThread()
{
    {
        std::lock_guard lock(m_mtx);
        m_bEnd = true;
        // A failure set here makes Run leave at its next check instead of writing the rest.
        m_bFailed = m_bFailed || !m_queue.empty() || m_bBusy; // frames left unwritten
        m_cvWork.notify_all();
        m_cvRoom.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

bool CTimeFileWriter::Finish()
{
    {
        std::unique_lock lock(m_mtx);
        // Every frame handed over is written first.
        m_cvRoom.wait(lock, [&] { return m_bFailed || (m_queue.empty() && !m_bBusy); });
    }
    StopThread();
    // The thread has been joined, so m_bFailed needs no lock.
    bool bOk = !m_bFailed && m_pMp4 && m_pMp4->CloseFile() == 0;
    bOk = bOk && m_fdFlush >= 0 && fsync(m_fdFlush) == 0;
    return bOk;
}

} // namespace travik
