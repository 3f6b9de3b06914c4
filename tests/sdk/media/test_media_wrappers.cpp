// The program's wrappers over the media controls: events reach the sinks
// on the UI thread, and the road of a stream slot (pull client, poll
// thread, player window) works through them.
#include "MediaTestSupport.h"

#include "devices/conn/CFennickCtrl.h"
#include "playback/CPlayBackAtl.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "sdk/selvane/CSelvaneClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QWidget>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {
// A stand-in for a stream slot: on the description it creates its player
// in the render window, as the slot does, and a poll thread feeds it.
class CSlotLike final : public ISelvaneEvents {
public:
    CSlotLike(CSelvaneCtrl& ctrl, QWidget* pRenderWnd) : m_ctrl(ctrl), m_pRenderWnd(pRenderWnd) {}
    ~CSlotLike() override { StopPoll(); }

    long OnStatus(long lStreamId, long lCode, const char*, const _ALARM_INFO*) override
    {
        m_bOffThread |= QThread::currentThread() != m_pRenderWnd->thread();
        if (lStreamId == m_lStreamId)
            m_vecCodes.push_back(lCode);
        return 0;
    }
    long MediaRecv(long lStreamId, long lMediaType, const _MEDIA_INFO* pInfo) override
    {
        m_bOffThread |= QThread::currentThread() != m_pRenderWnd->thread();
        if (lStreamId != m_lStreamId || lMediaType != MEDIA_TYPE_AV || strcmp(pInfo->szFormat, "PirnexH264") != 0)
            return 0;
        ++m_nMedia;
        if (!m_player.GetWindow()) {
            m_player.Create(m_pRenderWnd, m_pRenderWnd->rect());
            m_nRenderId = m_player.CreateRender("TEST");
        }
        m_player.SetupDecoder(1, m_nRenderId, &pInfo->video, sizeof(pInfo->video));
        if (!m_poll.joinable())
            m_poll = std::thread([this] { Poll(); });
        return 0;
    }
    long OnVideoFrame(long, const unsigned char*, long, const unsigned char*, long) override { return 0; }
    long OnAudioFrame(long, const unsigned char*, long, const unsigned char*, long) override { return 0; }

    void StopPoll()
    {
        m_bRun = false;
        if (m_poll.joinable())
            m_poll.join();
    }

    long m_lStreamId = 0;
    std::vector<long> m_vecCodes;
    int m_nMedia = 0;
    bool m_bOffThread = false;
    CFennickCtrl m_player;

private:
    void Poll()
    {
        std::vector<unsigned char> buf(0x17D000);
        unsigned char hdr[16];
        m_ctrl.RegisterReader(m_lStreamId, m_lStreamId);
        while (m_bRun) {
            long nLen = long(buf.size()), nHdr = 16;
            if (m_ctrl.ReadVideoFrame(m_lStreamId, m_lStreamId, buf.data(), &nLen, hdr, &nHdr) == 0 && nLen > 0)
                m_player.InputData(1, m_nRenderId, buf.data(), nLen, hdr, nHdr);
            else
                std::this_thread::sleep_for(5ms);
        }
        m_ctrl.UnregisterReader(m_lStreamId, m_lStreamId);
    }

    CSelvaneCtrl& m_ctrl;
    QWidget* m_pRenderWnd;
    long m_nRenderId = 0;
    std::atomic<bool> m_bRun{true};
    std::thread m_poll;
};

TEST(MediaWrappers, StreamSlotRoadShowsLivePicturesAndEventsComeOnTheUiThread)
{
    CRtspServer server;
    ASSERT_TRUE(server.Start(0, 1, {"--sub-size", "320x240"}));
    QWidget renderWnd;
    renderWnd.resize(320, 240);
    renderWnd.show();
    auto pCtrl = std::make_unique<CSelvaneCtrl>();
    CSlotLike slot(*pCtrl, &renderWnd);
    CSlotLike other(*pCtrl, &renderWnd); // another slot sees the events too, and acts on none
    pCtrl->Advise(&slot);
    pCtrl->Advise(&other);
    slot.m_lStreamId = pCtrl->AddStream(server.Url(1, "sub"), "", "", 1);
    ASSERT_GT(slot.m_lStreamId, 0);

    ASSERT_TRUE(WaitUntil([&] { return slot.m_nMedia == 1 && !slot.m_vecCodes.empty(); }, 20s));
    EXPECT_EQ(slot.m_vecCodes.front(), 5);
    ASSERT_NE(slot.m_player.GetWindow(), nullptr);
    EXPECT_EQ(slot.m_player.GetWindow()->parentWidget(), &renderWnd);
    std::string strWhy;
    EXPECT_TRUE(WaitUntil(
        [&] { return ShowsSmpteBars(renderWnd.grab().toImage(), 0, 0, 320, 240, &strWhy, 255); }, 15s))
        << strWhy;
    EXPECT_EQ(other.m_nMedia, 0);
    EXPECT_FALSE(slot.m_bOffThread);
    EXPECT_FALSE(other.m_bOffThread);

    // The server goes: the offline status arrives on the UI thread too.
    server.Stop();
    EXPECT_TRUE(WaitUntil([&] { return slot.m_vecCodes.back() == 6; }, 15s));
    slot.StopPoll();
    pCtrl->Unadvise(&other);

    // Deleting the wrapper stops its streams; nothing reaches a sink after.
    const size_t nCodes = slot.m_vecCodes.size();
    pCtrl.reset();
    WaitUntil([] { return false; }, 200ms);
    EXPECT_EQ(slot.m_vecCodes.size(), nCodes);
}

TEST(MediaWrappers, CallsWithoutAControlWindowFail)
{
    CFennickCtrl player;
    EXPECT_EQ(player.CreateRender("TEST"), -1);
    EXPECT_EQ(player.InputData(1, 1, reinterpret_cast<const unsigned char*>("x"), 1, nullptr, 0), -1);
    player.SnapShot(1, 1, "/nonexistent/x"); // no window: nothing happens
    CPlayBackAtl pane;
    EXPECT_EQ(pane.OpenFile("x.mp4"), -1);
    EXPECT_EQ(pane.IsPlaying(), 0);
    EXPECT_FALSE(pane.Create(nullptr, QRect(0, 0, 10, 10), 10000));

    // A player whose parent went first is gone for the wrapper too.
    auto pParent = std::make_unique<QWidget>();
    ASSERT_TRUE(player.Create(pParent.get(), QRect(0, 0, 64, 48), 0));
    EXPECT_GT(player.CreateRender("TEST"), 0);
    pParent.reset();
    EXPECT_EQ(player.GetWindow(), nullptr);
    EXPECT_EQ(player.CreateRender("TEST"), -1);
}

TEST(MediaWrappers, PlaybackPaneCarriesItsIdToItsEvents)
{
    CTempDir dir;
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "smptebars=size=160x120:rate=25", "-t", "1", "-pix_fmt", "yuv420p",
                           "-c:v", "libx264", dir.File("a.mp4")}));
    struct CSink final : ICadmorEvents {
        long OnMouseEvent(long, long, long, long) override { return 0; }
        long OnPlayEvent(long nId, long nKind, const std::string&) override
        {
            vecIds.push_back(nId);
            bEnd |= nKind == CADMOR_EVENT_END_OF_FILE;
            return 0;
        }
        long OnStateEvent(long, long) override { return 0; }
        long OnToolbarCommand(long, long, long) override { return 0; }
        std::vector<long> vecIds;
        bool bEnd = false;
    } sink;
    QWidget page;
    page.resize(400, 300);
    page.show();
    CPlayBackAtl pane;
    ASSERT_TRUE(pane.Create(&page, QRect(0, 0, 160, 120), 10005));
    pane.SetEventSink(&sink);
    EXPECT_EQ(page.findChild<QWidget*>("10005"), pane.GetWindow());
    ASSERT_EQ(pane.OpenFile(dir.File("a.mp4")), 0);
    EXPECT_NE(pane.IsPlaying(), 0);
    ASSERT_TRUE(WaitUntil([&] { return sink.bEnd; }, 10s));
    for (long nId : sink.vecIds)
        EXPECT_EQ(nId, 10005);
    EXPECT_EQ(pane.IsPlaying(), 0);
}
} // namespace
