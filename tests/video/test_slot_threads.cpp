// A stream slot's poll thread is created by a launcher thread, not by the UI
// thread that asks for it: a stop or the slot's deletion that comes before
// the launcher got to it cancels the start, and a stop after it joins the
// thread. A poll thread left behind would end the program (a joinable
// std::thread destroyed) or read a deleted slot (caught by the sanitizers).
#include "LiveSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class SlotThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { g_pSelvaneCtrl = new CSelvaneCtrl(); }
    void TearDown() override
    {
        delete g_pSelvaneCtrl;
        g_pSelvaneCtrl = nullptr;
    }
    // A stream of the pull client that never connects (nobody listens).
    long AddStream() { return g_pSelvaneCtrl->AddStream("rtsp://127.0.0.1:1/cam", "", "", 1); }
};

TEST_F(SlotThreadsTest, StartsAreCancelledOrJoinedWhateverComesFirst)
{
    QWidget pane;
    pane.resize(320, 180);
    for (int i = 0; i < 40; ++i) {
        auto pSlot = std::make_unique<CRtspEvents>(&pane, g_pSelvaneCtrl);
        pSlot->SetStreamInfo(AddStream(), STREAM_MAIN, 0, 0);
        pSlot->DisplayMediaStream(&pane, 1);
        EXPECT_TRUE(pSlot->IsPolling());
        if (i % 4 == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the launcher may be done by now
        if (i % 2 == 0) {
            pSlot->StopStream();
            EXPECT_FALSE(pSlot->IsPolling());
            // Started again on a new stream: one poll thread, for that one.
            pSlot->SetStreamInfo(AddStream(), STREAM_MAIN, 0, 0);
            pSlot->CreatMediaRenderCtrl();
            EXPECT_TRUE(pSlot->IsPolling());
        }
        // Deleted with its start possibly still queued.
        pSlot.reset();
    }
    // The launcher has run every queued start by now; none of them may
    // start a thread for a slot that is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace
