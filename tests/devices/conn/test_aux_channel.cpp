// The auxiliary-control sink: which window gets which message for every
// status type and answer code, and what each message carries.
#include "ConnTestSupport.h"

#include "devices/conn/CTravikEvents.h"
#include "devices/face/DevMessages.h"

namespace {

// Gives the sink a separate catcher for each of its three windows, so a test sees not only that a
// message was sent but which window got it.
class AuxChannelTest : public ConnTest {
protected:
    void SetUp() override
    {
        ConnTest::SetUp();
        m_sink.m_pMaintWnd = &m_maint;
        m_sink.m_pSearchRecWnd = &m_search;
        m_sink.m_pPtzWnd = &m_ptz;
    }
    // The main window's messages are taken off its queue by a catcher that
    // filters the window's events.
    CTravikEvents m_sink;
    CCatchWnd m_maint, m_search, m_ptz;
};

// Records what reaches the main window without running its handlers.
class CMainCatcher : public QObject {
public:
    std::vector<SPosted> msgs;
    // Returning true ends delivery, so the window never sees a posted message. Other events return
    // false and go on to the window as usual.
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        if (pEvent->type() != CPostedEvent::EventType())
            return false;
        auto* p = static_cast<CPostedEvent*>(pEvent);
        SPosted m;
        m.nMsg = p->Message();
        m.wParam = p->WParam();
        m.lParam = p->LParam();
        if (const std::string* s = p->Payload<std::string>())
            m.strText = *s;
        // An alarm is flattened to kind:TravikId:type:info, which lets one string comparison check
        // all four fields, as in "0:5:14:motion".
        if (const CDeviceAlarmMsg* a = p->Payload<CDeviceAlarmMsg>())
            m.strText = std::to_string(a->stSource.kind) + ":" + std::to_string(a->stSource.TravikId) + ":" +
                        std::to_string(a->stAlarm.type) + ":" + a->stAlarm.info;
        msgs.push_back(m);
        return true;
    }
};

TEST(AuxMsg, PackedCodeAndFlag)
{
    // The low 24 bits hold the code and the top byte holds a signed flag. A top byte of 0x7F is
    // therefore 127, 0x80 is -128 and 0xFF is -1, while a bare 1002 has flag 0.
    struct {
        uint32_t nMsg;
        long lCode;
        int nFlag;
    } cases[] = {
        {(1u << 24) | 1045, 1045, 1},
        {0xFF000000u | 1012, 1012, -1},
        {0x80000000u | 3001, 3001, -128},
        {0x7F000000u | 1021, 1021, 127},
        {1002, 1002, 0},
    };
    for (const auto& c : cases) {
        // The step through int32_t keeps the sign where long has 64 bits. Without it 0xFF000000 |
        // 1012 would arrive as a large positive number instead of a negative one.
        EXPECT_EQ(AuxMsgCode(static_cast<long>(static_cast<int32_t>(c.nMsg))), c.lCode) << c.nMsg;
        EXPECT_EQ(AuxMsgFlag(static_cast<long>(static_cast<int32_t>(c.nMsg))), c.nFlag) << c.nMsg;
    }
}

TEST_F(AuxChannelTest, StatusTypesReachTheirWindows)
{
    CMainCatcher main;
    m_pDlg->installEventFilter(&main);
    // nMain, nMaint and nSearch are the number of messages each window must get for one status.
    // Types 16 and 17 go to two windows at once, and nMainMsg is 0 where the main window gets
    // nothing.
    struct {
        long lType;
        const char* pszText;
        size_t nMain, nMaint, nSearch;
        unsigned nMainMsg;
    } cases[] = {
        {4, "", 1, 0, 0, WM_DEV_STATUS},
        {3, "", 1, 0, 0, WM_DEV_STATUS},
        {99, "", 1, 0, 0, WM_DEV_STATUS}, // unknown types still reach the main window
        {15, "", 0, 1, 0, 0},
        {16, "", 0, 1, 1, 0},
        {17, "", 0, 1, 1, 0},
        {26, "8", 1, 0, 0, WM_DEV_CHANNEL_COUNT},
        {27, "1011", 1, 0, 0, WM_DEV_CHANNEL_STATE},
        {30, "55", 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so the counts below belong to this status alone.
        main.msgs.clear();
        m_maint.msgs.clear();
        m_search.msgs.clear();
        m_sink.OnStatus(7, c.lType, c.pszText);
        // Posted messages arrive only while the event loop turns, so the catchers stay empty until
        // this wait.
        PumpFor(10);
        // This must stop the test on a mismatch, because msgs[0] is read below whenever a message
        // is expected.
        ASSERT_EQ(main.msgs.size(), c.nMain) << c.lType;
        EXPECT_EQ(m_maint.msgs.size(), c.nMaint) << c.lType;
        EXPECT_EQ(m_search.msgs.size(), c.nSearch) << c.lType;
        if (c.nMain) {
            EXPECT_EQ(main.msgs[0].nMsg, c.nMainMsg);
            // A plain status carries its type in lParam. The two channel messages carry the status
            // text as a string payload instead, such as "1011" for type 27.
            if (c.nMainMsg == WM_DEV_STATUS) {
                EXPECT_EQ(main.msgs[0].wParam, 7);
                EXPECT_EQ(main.msgs[0].lParam, c.lType);
            } else {
                EXPECT_EQ(main.msgs[0].wParam, 7);
                EXPECT_EQ(main.msgs[0].strText, c.pszText);
            }
        }
        for (const SPosted& m : m_maint.msgs) {
            EXPECT_EQ(m.nMsg, WM_AUX_FILE_STATUS);
            EXPECT_EQ(m.wParam, 7);
            EXPECT_EQ(m.lParam, c.lType);
        }
        if (c.lType == 30) {
            EXPECT_EQ(m_search.msgs[0].strText, "55");
        }
    }
    // The channel-state key says it is a TravikId.
    m_sink.OnStatus(7, 27, "1");
    PumpFor(10);
    EXPECT_EQ(main.msgs.back().lParam, CHANNEL_KEY_TRAVIK);
}

TEST_F(AuxChannelTest, AnswersByCodeAndFlag)
{
    // A null pWnd means that neither the maintenance nor the search window may get a message.
    // Where the code has its own message, wParam or lParam holds the result: 1017 with top byte
    // 0xFF gives wParam -1, and 1009 gives AUX_UPGRADE_OK for flag 0 but AUX_UPGRADE_FAILED for
    // flag 3. The 9 is the id passed to AUXResponse, and it moves between wParam and lParam
    // depending on the message.
    struct {
        long lMsg;
        CCatchWnd* pWnd;
        unsigned nMsg;
        intptr_t wParam;
        intptr_t lParam;
        bool bBody;
    } cases[] = {
        {1021, &m_search, WM_AUX_RECFILE_RESPONSE, 9, 0, true},
        {(1 << 24) | 1021, nullptr, 0, 0, 0, false}, // failure: only logged
        {3001, &m_search, WM_AUX_NVRREC_RESPONSE, 9, 0, true},
        {(2 << 24) | 3001, nullptr, 0, 0, 0, false},
        {1012, &m_maint, WM_AUX_MAINT_RESPONSE, 1012, 0, true},
        {(1 << 24) | 1012, &m_maint, WM_AUX_MAINT_RESPONSE, 1012, 0, true}, // whatever the flag
        {1014, &m_maint, WM_AUX_MAINT_RESPONSE, 1014, 0, true},
        {1002, &m_maint, WM_AUX_MAINT_RESPONSE, 1002, 9, false},
        {(1 << 24) | 1002, nullptr, 0, 0, 0, false},
        {static_cast<long>(0xFF000000u | 1017), &m_maint, WM_AUX_FORMAT_RESPONSE, -1, 9, false},
        {1018, &m_maint, WM_AUX_UNMOUNT_RESPONSE, 0, 9, false},
        {1009, &m_maint, WM_AUX_MAINT_RESPONSE, AUX_UPGRADE_OK, 9, false},
        {(3 << 24) | 1009, &m_maint, WM_AUX_MAINT_RESPONSE, AUX_UPGRADE_FAILED, 9, false},
        {1005, nullptr, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        m_maint.msgs.clear();
        m_search.msgs.clear();
        m_sink.AUXResponse(9, static_cast<long>(static_cast<int32_t>(c.lMsg)), "<RESPONSE_PARAM A=\"1\"/>");
        PumpFor(10);
        // Counting both windows together also catches a second copy sent to the wrong one.
        const size_t nTotal = m_maint.msgs.size() + m_search.msgs.size();
        if (!c.pWnd) {
            EXPECT_EQ(nTotal, 0u) << c.lMsg;
            continue;
        }
        ASSERT_EQ(c.pWnd->msgs.size(), 1u) << c.lMsg;
        ASSERT_EQ(nTotal, 1u) << c.lMsg;
        const SPosted& m = c.pWnd->msgs[0];
        EXPECT_EQ(m.nMsg, c.nMsg) << c.lMsg;
        EXPECT_EQ(m.wParam, c.wParam) << c.lMsg;
        EXPECT_EQ(m.lParam, c.lParam) << c.lMsg;
        if (c.bBody) {
            EXPECT_EQ(m.strText, "<RESPONSE_PARAM A=\"1\"/>") << c.lMsg;
        }
        // Only messages with a CAuxAnswer payload are checked here. For (1 << 24) | 1012 the
        // payload must hold 16778228, so the receiver can still read the flag that the message's
        // wParam of 1012 leaves out.
        if (m.bAnswer) {
            EXPECT_EQ(m.lAnswerMsg, static_cast<long>(static_cast<int32_t>(c.lMsg))); // the whole packed value
        }
    }
}

TEST_F(AuxChannelTest, AlarmOnlyForAKnownDeviceAndPtzAnswerToThePanel)
{
    CMainCatcher main;
    m_pDlg->installEventFilter(&main);
    // The alarm is matched to a record by lTravikId, so 5 is the one id that can get through
    // below.
    AddRecord("cam-1", "Cam", DEV_TYPE_CAMERA).lTravikId = 5;
    _ALARM_INFO a{};
    a.type = 14;
    SetAlarmText(a.info, "motion");
    // Both alarms go out before the wait, so the single message expected below also shows that
    // this one was dropped.
    m_sink.OnAlarm(6, &a, 0); // no record holds TravikId 6
    m_sink.OnAlarm(5, &a, 0);
    m_sink.PTZResponse(5, 1, "preset 3");
    PumpFor(10);
    ASSERT_EQ(main.msgs.size(), 1u);
    EXPECT_EQ(main.msgs[0].nMsg, WM_DEVICE_ALARM);
    EXPECT_EQ(main.msgs[0].strText, "0:5:14:motion");
    ASSERT_EQ(m_ptz.msgs.size(), 1u);
    // Nothing stands before the bar, so the answer reached the panel with an empty device id.
    EXPECT_EQ(m_ptz.msgs[0].strText, "|preset 3");
}

} // namespace
