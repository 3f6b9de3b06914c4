// Removing a recorder channel that a pane shows, a record scheme lists and
// a stream slot records, through each removal path: the pane stops, the
// record is finished and the slots go, the scheme entry goes, and the
// channel's auxiliary-control registration and ONVIF subscription end.
#include "LiveSupport.h"

#include "devices/tree/CDeviceListDlg.h"
#include "devices/CDeviceModule.h"
#include "devices/settings/CSettingDevInfoDlg.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "foundation/AppGlobals.h"
#include "foundation/RecInfo.h"
#include "sdk/onvif/Onvif.h"
#include "tools/devsim/DevSim.h"
#include "tools/onvifsim/COnvifDeviceSim.h"
#include "video/CVideoWnd.h"

#include <QAbstractButton>
#include <QMenu>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

enum class EPath { ChannelCount, DeviceId, DevicePage, GroupDelete };

// The text becomes the last part of the test's name, so each value needs its own, made of letters,
// digits or underscores as GoogleTest requires. The "?" would break that rule; it is reached only
// by a value outside the four.
const char* PathName(EPath e)
{
    switch (e) {
    case EPath::ChannelCount: return "ChannelCount";
    case EPath::DeviceId: return "DeviceId";
    case EPath::DevicePage: return "DevicePage";
    case EPath::GroupDelete: return "GroupDelete";
    }
    return "?";
}

// The running program's page state, with the operator answering Yes.
class CYesPage : public CMainDevPage {
public:
    // Both overrides return at once, because a real dialog would wait for an operator and hold up
    // the test.
    bool AskYesNo(QWidget*, const std::string&) override { return true; }
    void ShowSystemMessage(QWidget*, const std::string&) override {}
};

// Serves only to make a subscription possible. The test counts subscriptions at the simulator and
// looks at no alarm.
int IgnoreAlarm(const _OVF_ALARM_INFO*, void*)
{
    return 0;
}

class TeardownTest : public LiveGridTest, public ::testing::WithParamInterface<EPath> {
protected:
    // The base class is set up first and torn down last, so the registrations and controls added
    // here live inside its set-up.
    void SetUp() override
    {
        LiveGridTest::SetUp();
        CVideoManagerDlg::s_aScreens[0] = m_pMgr.get();
        RegisterModule(m_devices);
        SetDevPage(&m_page);
        g_pTravikCtrl = new CTravikCtrl();
        g_pTravikEvents = new CTravikEvents();
        g_pTravikCtrl->Advise(g_pTravikEvents);
        // "Yard" is the group of the recorder below and the one that the GroupDelete path removes.
        g_lstDevGroupInfo = {{"Default", 1}, {"Yard", 0}};
    }
    void TearDown() override
    {
        // Panes let go of their streams before the media controls behind them are released. After
        // a failed assertion a pane may still be watching.
        if (m_pMgr)
            m_pMgr->RemoveAllWatch();
        ReleaseMediaControls(); // what a failed path left, and the controls
        // Gives events queued by the release a chance to run while the page and the device module
        // are still registered.
        PumpFor(20);
        g_lstRecSchemeInfo.clear();
        g_nMainPage = PAGE_LIVE;
        g_nCfgSubPage = -1;
        SetDevPage(nullptr);
        UnregisterModule(m_devices);
        LiveGridTest::TearDown();
    }
    static void PumpFor(int nMs)
    {
        // The condition never holds, so PumpUntil serves the event loop until the time limit has
        // passed.
        PumpUntil([] { return false; }, nMs);
    }
    static _DEV_INFO* Find(const std::string& strName)
    {
        // The lock covers the search, not the use of the result: the pointer is good only until
        // the record leaves the list. That is why the checks after the removal call Find again
        // instead of using pCh.
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.DevName == strName)
                return &d;
        return nullptr;
    }
    static size_t SchemeEntries(const std::string& strName)
    {
        std::lock_guard lock(g_csDevInfo);
        size_t n = 0;
        // Schemes hold their own copies of the device records, so a channel taken from the device
        // list could still stand here. The count goes by name, and each match adds 1.
        for (const auto& p : g_lstRecSchemeInfo)
            for (const _DEV_INFO& d : p->lstDevInfo)
                n += d.DevName == strName;
        return n;
    }

    CDeviceModule m_devices;
    CYesPage m_page;
};

// Builds the state that a removal has to undo (registration, subscription, scheme entry, pane,
// running record), checks that each part really exists, removes by the path of the parameter, then
// checks each part again. Without the checks before the removal, a part that never started would
// pass as cleaned up.
TEST_P(TeardownTest, RecordedChannelInAPaneLeavesNothingBehind)
{
    SDevSimOptions opt;
    opt.nCameras = 0;
    opt.nRecorders = 1;
    opt.nRecorderChannels = 2;
    opt.nSearchPort = -1;
    opt.bRtsp = true;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    COnvifDeviceSim onvif;
    ASSERT_TRUE(onvif.Start(COnvifDeviceSim::Options{}));

    // The recorder, registered with the auxiliary control, and its two
    // channel records as its channel count makes them.
    long lNvrId = 0;
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "NVR1";
        d.DevName = "Yard recorder";
        d.GroupName = "Yard";
        d.DevType = DEV_TYPE_NVR;
        d.VisitMod = VISIT_RTSP;
        d.IPAddr = sim.IpAddr(0);
        d.PtzPort = sim.XmlPort(0);
        d.VideoPort = sim.VideoPort(0);
        d.LoginName = "admin";
        d.LoginPsw = "admin";
        g_lstDevInfo.push_back(d);
        // Registration and slot creation get the element in the list, not the local d, so what
        // they write stays in the record that the program uses.
        _DEV_INFO& nvr = g_lstDevInfo.back();
        lNvrId = RegisterDevice(nvr, false);
        CreateStreamSlots(nvr);
    }
    ASSERT_GT(lNvrId, 0);
    const std::string strTwo = "2";
    m_devices.DevStatus().OnNvrChannelCount(lNvrId, &strTwo);
    _DEV_INFO* pCh = Find("Channel-2");
    ASSERT_NE(pCh, nullptr);
    // Three sessions are the recorder's own and one for each of its two channels. The last checks
    // count down from this number.
    ASSERT_TRUE(PumpUntil([&] { return sim.LoggedInSessions(0) == 3; }, 15000)) << sim.LoggedInSessions(0);

    // Channel 2: its main stream shown in pane 0 and recorded for a scheme,
    // subscribed to alarms.
    CTempDir recDir;
    CRtspEvents* pSlot = nullptr;
    {
        std::lock_guard lock(g_csDevInfo);
        pSlot = pCh->pRtspEvent1;
        const long lId = g_pSelvaneCtrl->AddStream(sim.RtspUrl(0, "/mpeg4-2"), "", "", 1);
        ASSERT_GT(lId, 0);
        pCh->lStreamId1 = static_cast<int32_t>(lId);
        // The stream's id goes into the record and into its slot. StartRecord below takes it back
        // from the slot.
        pSlot->SetStreamInfo(lId, STREAM_MAIN, 0, 1);
        pCh->lOvfAlarmHandle = OVF_SetCallBackAlarmInfo(
            ("http://127.0.0.1:" + std::to_string(onvif.Port()) + "/onvif/cam1/events").c_str(), "admin", "",
            &IgnoreAlarm, nullptr);
        auto pScheme = std::make_unique<_REC_SCHEME_INFO>();
        pScheme->SchemeName = "Night";
        pScheme->StoragePath1 = recDir.Path();
        // The entry is a copy made after the stream id and the alarm handle were set. The
        // recording flags set further down do not reach it.
        pScheme->lstDevInfo.push_back(*pCh);
        g_lstRecSchemeInfo.push_back(std::move(pScheme));
    }
    ASSERT_GT(pCh->lOvfAlarmHandle, 0);
    ASSERT_EQ(onvif.SubscriptionCount(), 1);
    ASSERT_EQ(m_pMgr->AddWatch(0, pCh, 0, 0, 0, 0, 0), 0);
    CVideoWnd* pPane = m_pMgr->Wnd(0);
    ASSERT_TRUE(pPane->m_bWatching);
    // Recording starts only when pictures are arriving, so a stream that does not run is reported
    // here and not as a missing file later.
    ASSERT_TRUE(PumpUntil([&] { return Pictures(pSlot) > 5; }, 15000)) << "no pictures in the pane";
    {
        std::lock_guard lock(g_csDevInfo);
        pSlot->EnableRecordWrite(1);
        ASSERT_GT(pSlot->StartRecord(pSlot->StreamId(), 3600, 600, recDir.Path(), 1, 0), 0);
        pCh->bSchemeRec = 1;
        pCh->nRecStreamType = STREAM_MAIN;
    }
    ASSERT_TRUE(pSlot->IsRecording());
    // Leaves the record a second of stream to write, so the removal meets a file that still has to
    // be finished.
    PumpFor(1000);

    // The removal.
    switch (GetParam()) {
    case EPath::ChannelCount: {
        // The count falls from 2 to 1: Channel-2 must go while Channel-1 and the recorder stay.
        const std::string strOne = "1";
        m_devices.DevStatus().OnNvrChannelCount(lNvrId, &strOne);
        break;
    }
    case EPath::DeviceId:
        m_devices.DevStatus().RemoveDeviceById("NVR1");
        break;
    case EPath::DevicePage: {
        CSettingDevInfoDlg page;
        page.DisplayDevInfo(Find("Yard recorder"));
        // The button is found by its control number, which is its object name. Clicking it takes
        // the operator's way through the page instead of calling the removal directly.
        auto* pDel = page.findChild<QAbstractButton*>(QString::number(CSettingDevInfoDlg::IDC_BTN_DEV_DEL));
        ASSERT_NE(pDel, nullptr);
        pDel->click();
        break;
    }
    case EPath::GroupDelete: {
        // The group's delete is offered on the device sub-page.
        g_nMainPage = PAGE_CONFIG;
        g_nCfgSubPage = 0;
        CDeviceListDlg panel;
        panel.RefreshTree();
        // Without MatchRecursive findItems looks at top-level items only.
        auto items = panel.Tree()->findItems("Yard", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(items.isEmpty());
        panel.OnRclickDevTree(items.front(), QPoint(10, 10));
        ASSERT_NE(panel.ContextMenu(), nullptr);
        QAction* pDelete = nullptr;
        // The entry is told by the command number in its data, since its text depends on the
        // language.
        for (QAction* p : panel.ContextMenu()->actions())
            if (p->data().toInt() == CDeviceListDlg::ID_DELETE_GROUP_DEVICES)
                pDelete = p;
        ASSERT_NE(pDelete, nullptr);
        panel.ContextMenu()->close();
        pDelete->trigger();
        break;
    }
    }

    // Everything of channel 2 is gone.
    EXPECT_EQ(Find("Channel-2"), nullptr);
    EXPECT_FALSE(pPane->m_bWatching);
    // The pane outlives the channel and has a device record of its own, which must be emptied too.
    EXPECT_TRUE(pPane->m_stDevInfo.DevId.empty());
    EXPECT_EQ(SchemeEntries("Channel-2"), 0u);
    EXPECT_EQ(onvif.SubscriptionCount(), 0);
    // The record was finished: one playable file, no file in the writing.
    std::vector<std::string> vecFiles;
    // The search goes through subfolders, so a file counts wherever under the storage path it was
    // put.
    for (const auto& e : fs::recursive_directory_iterator(recDir.Path()))
        if (e.is_regular_file())
            vecFiles.push_back(e.path().filename().string());
    ASSERT_EQ(vecFiles.size(), 1u);
    EXPECT_EQ(fs::path(vecFiles[0]).extension(), ".mp4") << vecFiles[0];
    // Its registration ended: the recorder sees one session fewer, or none
    // when the recorder went as a whole.
    const bool bWhole = GetParam() != EPath::ChannelCount;
    // The simulator notices the end of a session some time after the removal returns, hence the
    // wait. One channel less leaves 3 - 1 = 2; a whole recorder leaves 0.
    EXPECT_TRUE(PumpUntil([&] { return sim.LoggedInSessions(0) == (bWhole ? 0 : 2); }, 15000))
        << sim.LoggedInSessions(0);
    if (bWhole)
        EXPECT_EQ(Find("Yard recorder"), nullptr);
    else
        EXPECT_NE(Find("Channel-1"), nullptr);
    // The saved scheme file names the channel no more.
    const std::string strRec = ReadFileText(m_dir.ConfigFile("RecInfo.xml"));
    // Checks the file on disk as well: an entry removed only in memory would be back at the next
    // start.
    EXPECT_EQ(strRec.find("Channel-2"), std::string::npos) << strRec;
}

INSTANTIATE_TEST_SUITE_P(EveryRemovalPath, TeardownTest,
                         ::testing::Values(EPath::ChannelCount, EPath::DeviceId, EPath::DevicePage,
                                           EPath::GroupDelete),
                         [](const ::testing::TestParamInfo<EPath>& info) { return PathName(info.param); });

} // namespace
