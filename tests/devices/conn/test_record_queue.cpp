// The stream slot's record queue: every frame reaches the writer, in order,
// under a normal load; a writer that falls behind loses frames by the
// queue's rule, counted and logged; a stop with a full queue and a stalled
// writer ends and joins.
#include "devices/conn/CRecordQueue.h"
#include "foundation/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A frame of nSize bytes; its number travels in the packet's pts.
PullFramePtr MakeFrame(int64_t nNumber, bool bKey, int nSize = 100)
{
    auto p = std::make_shared<CPullFrame>();
    p->pPacket = MakePacket();
    EXPECT_EQ(av_new_packet(p->pPacket.get(), nSize), 0);
    p->pPacket->pts = nNumber;
    p->header.nFlag = bKey ? FRAME_FLAG_KEY : 0;
    p->header.dTimeStamp = double(nNumber);
    return p;
}

// The writer's side: what it was given, in order, and a gate that holds
// it inside a write until opened (a disk that stalls).
class CGatedWriter {
public:
    void Write(const CPullFrame& frame, bool bVideo)
    {
        std::unique_lock lock(m_mtx);
        m_nEntered++;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_bOpen; });
        m_written.push_back(bVideo ? frame.pPacket->pts : -frame.pPacket->pts);
    }
    void Close()
    {
        std::lock_guard lock(m_mtx);
        m_bOpen = false;
    }
    void Open()
    {
        std::lock_guard lock(m_mtx);
        m_bOpen = true;
        m_cv.notify_all();
    }
    // Waits until the writer is inside its nth write.
    bool WaitEntered(int n)
    {
        std::unique_lock lock(m_mtx);
        return m_cv.wait_for(lock, 5s, [&] { return m_nEntered >= n; });
    }
    // Video frames by number, audio as negative numbers.
    std::vector<int64_t> Written()
    {
        std::lock_guard lock(m_mtx);
        return m_written;
    }

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    bool m_bOpen = true;
    int m_nEntered = 0;
    std::vector<int64_t> m_written;
};

CRecordQueue::WriteFn To(CGatedWriter& w)
{
    return [&w](const CPullFrame& f, bool bVideo, long) { w.Write(f, bVideo); };
}

std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(RecordQueue, WritesEveryFrameInOrderUnderANormalLoad)
{
    CGatedWriter writer;
    CRecordQueue queue(To(writer));
    // Two cameras' worth of frames (video with a key frame a second, and
    // audio), paced as they arrive.
    std::vector<int64_t> expected;
    for (int i = 1; i <= 400; ++i) {
        ASSERT_TRUE(queue.Push(MakeFrame(i, i % 25 == 1, 20000), true, 7));
        expected.push_back(i);
        if (i % 2 == 0) {
            ASSERT_TRUE(queue.Push(MakeFrame(i, true, 160), false, 7));
            expected.push_back(-i);
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(queue.Flush(5000));
    EXPECT_EQ(writer.Written(), expected);
    EXPECT_EQ(queue.Written(), expected.size());
    EXPECT_EQ(queue.Dropped(), 0u);
    EXPECT_EQ(queue.Queued(), 0u);
}

TEST(RecordQueue, ASlowWriterLosesFramesByTheRuleCountedAndLogged)
{
    CTempDir dir;
    const std::string strLog = dir.File("clientlog.txt");
    ASSERT_EQ(OpenLogFile(strLog), 0);
    CGatedWriter writer;
    CRecordQueue queue(To(writer));

    writer.Close();
    ASSERT_TRUE(queue.Push(MakeFrame(0, true), true, 7));
    ASSERT_TRUE(writer.WaitEntered(1)); // frame 0 is being written, and stalls
    int64_t n = 1;
    for (; n <= int64_t(CRecordQueue::MAX_FRAMES); ++n)
        ASSERT_TRUE(queue.Push(MakeFrame(n, n % 25 == 0), true, 7)) << n;
    EXPECT_EQ(queue.Queued(), CRecordQueue::MAX_FRAMES);
    EXPECT_FALSE(queue.Flush(50)) << "the writer is stalled";
    // Full: the arriving frames are dropped, the queued ones kept.
    const int64_t nFirstDropped = n;
    for (; n < nFirstDropped + 10; ++n)
        EXPECT_FALSE(queue.Push(MakeFrame(n, false), true, 7)) << n;
    EXPECT_FALSE(queue.Push(MakeFrame(n, true, 160), false, 7)) << "audio too, while full";

    writer.Open();
    ASSERT_TRUE(queue.Flush(5000));
    // Room again, but the video frames that follow depend on a dropped one:
    // they wait for the next key frame; audio goes on at once.
    EXPECT_FALSE(queue.Push(MakeFrame(n++, false), true, 7));
    EXPECT_TRUE(queue.Push(MakeFrame(n, true, 160), false, 7));
    const int64_t nAudio = n++;
    EXPECT_FALSE(queue.Push(MakeFrame(n++, false), true, 7));
    const int64_t nKey = n++;
    EXPECT_TRUE(queue.Push(MakeFrame(nKey, true), true, 7));
    EXPECT_TRUE(queue.Push(MakeFrame(n, false), true, 7));
    const int64_t nAfterKey = n++;
    ASSERT_TRUE(queue.Flush(5000));

    std::vector<int64_t> expected;
    for (int64_t i = 0; i <= int64_t(CRecordQueue::MAX_FRAMES); ++i)
        expected.push_back(i);
    expected.insert(expected.end(), {-nAudio, nKey, nAfterKey});
    EXPECT_EQ(writer.Written(), expected);
    EXPECT_EQ(queue.Dropped(), 10u + 1u + 2u);
    queue.Stop();
    CloseLogFile();
    // Each run of drops is in the log: at its start, and its rest once the
    // queue took a frame again; every dropped frame is in some line.
    const std::string strText = ReadText(strLog);
    for (const char* pszLine : {"StreamId=7 1 frame(s) not recorded, the writer is behind, the queue is full (1 in all",
                                "StreamId=7 11 frame(s) not recorded, before the queue took frames again (12 in all",
                                "StreamId=7 1 frame(s) not recorded, waiting for a key frame after a drop (13 in all"})
        EXPECT_NE(strText.find(pszLine), std::string::npos) << pszLine << "\n" << strText;
}

TEST(RecordQueue, TheByteBoundHoldsTooAndOneLargeFrameStillPasses)
{
    CGatedWriter writer;
    CRecordQueue queue(To(writer));
    writer.Close();
    const int nBig = int(CRecordQueue::MAX_BYTES / 4);
    ASSERT_TRUE(queue.Push(MakeFrame(0, true, 16), true, 1));
    ASSERT_TRUE(writer.WaitEntered(1));
    // A frame larger than the whole bound is taken into an empty queue.
    EXPECT_TRUE(queue.Push(MakeFrame(1, true, int(CRecordQueue::MAX_BYTES) + 1), true, 1));
    EXPECT_FALSE(queue.Push(MakeFrame(2, true, 16), true, 1));
    writer.Open();
    ASSERT_TRUE(queue.Flush(5000));
    writer.Close();
    ASSERT_TRUE(queue.Push(MakeFrame(3, true, 16), true, 1));
    ASSERT_TRUE(writer.WaitEntered(3));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(queue.Push(MakeFrame(4 + i, true, nBig - 64), true, 1)) << i;
    EXPECT_FALSE(queue.Push(MakeFrame(8, true, nBig), true, 1)) << "four quarters of the bound are queued";
    EXPECT_EQ(queue.Queued(), 4u);
    writer.Open();
    ASSERT_TRUE(queue.Flush(5000));
    EXPECT_EQ(queue.Dropped(), 2u);
}

TEST(RecordQueue, StopJoinsWithAFullQueueAndAStalledWriter)
{
    CGatedWriter writer;
    CRecordQueue queue(To(writer));
    writer.Close();
    ASSERT_TRUE(queue.Push(MakeFrame(0, true), true, 3));
    ASSERT_TRUE(writer.WaitEntered(1));
    for (int64_t i = 1; i <= int64_t(CRecordQueue::MAX_FRAMES); ++i)
        ASSERT_TRUE(queue.Push(MakeFrame(i, false), true, 3));
    ASSERT_FALSE(queue.Push(MakeFrame(999, false), true, 3));

    // The write in progress cannot be cut: Stop waits for it, and for it
    // alone.
    auto stopped = std::async(std::launch::async, [&] { queue.Stop(); });
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout);
    writer.Open();
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(writer.Written(), std::vector<int64_t>{0});
    EXPECT_EQ(queue.Written(), 1u);
    EXPECT_EQ(queue.Dropped(), CRecordQueue::MAX_FRAMES + 1);
    EXPECT_EQ(queue.Queued(), 0u);
    EXPECT_TRUE(queue.Flush(0)) << "nothing is owed after a stop";

    // The queue serves again after a stop: a new thread writes.
    ASSERT_TRUE(queue.Push(MakeFrame(1000, true), true, 3));
    ASSERT_TRUE(queue.Flush(5000));
    EXPECT_EQ(writer.Written().back(), 1000);
}

} // namespace
