// Platform replays and downloads of the record search page against the
// relay simulator on loopback: the playback module takes the relay's
// answers from the main window's messages and the library's data through
// its hand-over; files of real H.264 are searched, played by file and by
// day, and copied home whole or not at all.
#include "PlaybackTestSupport.h"

#include "compat/Post.h"
#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "playback/CPlayBackAtl.h"
#include "foundation/AppGlobals.h"
#include "playback/CPlayBackTollBar.h"
#include "playback/CPlaybackModule.h"
#include "playback/CSearchRecDlg.h"
#include "playback/RelayHandOver.h"
#include "sdk/cadmor/CCadmorPlayer.h"
#include "sdk/cadmor/CCadmorToolbar.h"
#include "shell/Module.h"
#include "support/AllDevFaces.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "tools/relaysim/CRelaySim.h"
#include "support/ModuleHub.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* PASS = "E10ADC3949BA59ABBE56E057F20F883E";

// The device tree's platform accounts: one account with one camera.
class CPlatformFaces : public CAllDevFaces {
public:
    std::vector<CVssTreeAccount> VssAccounts() const override { return {{nLogin, "Platform", &items}}; }
    int nLogin = 0;
    std::vector<_WZ_DEVICE_ITEM> items;
};

class PlatformReplayPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStringTable(LANGUAGE_ENGLISH);
        g_nLanguage = LANGUAGE_ENGLISH;
        g_nLoginType = 0;
        g_nScreenWidth = 1024;
        g_nScreenHeight = 768;
        g_nLayoutHeight = 768;
        // Two recordings of real H.264 (2 s at 25 fps) on 2026-12-01.
        fs::create_directories(m_rec.File("20261201"));
        WriteH264Avi(m_rec.File("20261201/100000.avi"), 2);
        WriteH264Avi(m_rec.File("20261201/100100.avi"), 2);
        AddScheme(m_tree.Root(), {MakeDev("Cam", "10.9.9.9")});

        WZ_Init();
        RegisterModule(m_module);
        m_pHub = std::make_unique<CModuleHub>();
        WZ_SetMsgWnd(m_pHub.get());
        m_faces.Install();
        _WZ_DEVICE_ITEM e{};
        e.nType = 1;
        strcpy(e.szAddress, "10.1.2.3");
        strcpy(e.szName, "Gate");
        strcpy(e.szMac, "02:56:51:AA:BB:CC");
        e.nMain = 1;
        m_faces.items = {e};

        main.resize(1024, 768);
        main.show();
        page = static_cast<CSearchRecDlg*>(m_module.CreateRecordPage(&main, QRect(235, 91, 781, 667)));
        page->show();
        m_module.AttachMainWindow(&main);
    }
    void TearDown() override
    {
        m_module.RunCloseStep(ECloseStep::StopPlatformReplay, &main);
        delete page;
        m_module.DetachMainWindow(&main);
        WZ_Release();
        m_relay.Stop();
        WZ_SetMsgWnd(nullptr);
        m_pHub.reset();
        CAllDevFaces::Uninstall();
        UnregisterModule(m_module);
    }
    void StartRelay(CRelaySim::Options opt = {})
    {
        opt.strPassword = PASS;
        if (opt.strRecordFolder.empty())
            opt.strRecordFolder = m_rec.Path();
        ASSERT_TRUE(m_relay.Start(opt));
        m_faces.nLogin = WZ_Login("127.0.0.1", m_relay.Port(), "admin", PASS);
        ASSERT_GT(m_faces.nLogin, 0);
    }
    void ListFiles(int nCount)
    {
        page->SetSearchPlatformDev(&m_faces.items[0]);
        Click(CSearchRecDlg::IDC_QUERY);
        ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == nCount; }));
    }
    void Click(int nId)
    {
        auto* p = qobject_cast<QPushButton*>(page->Control(nId));
        ASSERT_NE(p, nullptr) << nId;
        ASSERT_TRUE(p->isEnabled()) << nId;
        p->click();
    }
    int RowOf(const std::string& strRemote)
    {
        for (int i = 0; i < List()->GetItemCount(); ++i)
            if (List()->GetItemText(i, 0).toStdString() == strRemote)
                return i;
        return -1;
    }
    std::vector<std::string> FilesUnder(const std::string& strDir)
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(strDir, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file())
                out.push_back(it->path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    CReportCtrl* List() const { return page->List(); }
    CCadmorPlayer* Pane(int n) const { return page->GetPane(n)->Player(); }

    CTempDir m_rec;
    CRecTreeFixture m_tree;
    CPlaybackModule m_module;
    std::unique_ptr<CModuleHub> m_pHub;
    CPlatformFaces m_faces;
    CRelaySim m_relay;
    QWidget main;
    CSearchRecDlg* page = nullptr;
};

TEST_F(PlatformReplayPage, AFileReplayShowsEveryFrameAndEndsWithTheStopNotice)
{
    StartRelay();
    ListFiles(2);
    // The form names the channel as the operator knows it, and its records
    // as the platform's.
    auto* pName = page->findChild<QLabel*>(QString::number(CSearchRecDlg::IDC_DEVNAME));
    ASSERT_NE(pName, nullptr);
    EXPECT_EQ(pName->text(), "Gate");
    EXPECT_EQ(pName->toolTip(), "02:56:51:AA:BB:CC:10.1.2.3");
    auto* pSource = page->findChild<QComboBox*>(QString::number(CSearchRecDlg::IDC_SOURCE));
    ASSERT_EQ(pSource->count(), 1);
    EXPECT_EQ(pSource->currentText(), ResText(CSearchRecDlg::IDS_PLATFORM_RECORD));
    const int nRow = RowOf("/20261201/100100.avi");
    ASSERT_GE(nRow, 0);
    // A local file of 100 s left the panes' progress bars at 37 s.
    for (int i = 0; i < 4; ++i)
        Pane(i)->Toolbar()->SetProgress(37, 100);
    page->OnNMDblclkListRecFile(nRow);
    ASSERT_TRUE(PumpUntil([&] { return page->PlatformFilePane("/20261201/100100.avi") >= 0; }));
    const int nPane = page->PlatformFilePane("/20261201/100100.avi");
    EXPECT_EQ(page->PaneListRow(nPane), nRow);
    EXPECT_GT(page->PlatformReplayId(nPane), 0);
    EXPECT_EQ(Pane(nPane)->Length(), 2.0);
    // The platform's stop notice comes after its last frame; the progress
    // bar started over for the file and followed it.
    ASSERT_TRUE(ProgressFollowsReplay(*Pane(nPane), 2,
                                      [&] { return page->PlatformFilePane("/20261201/100100.avi") < 0; }));
    EXPECT_EQ(Pane(nPane)->DecodedPictures(), 50u);
    EXPECT_FALSE(Pane(nPane)->IsPlaying());
    EXPECT_EQ(page->PlatformReplayId(nPane), -1);
}

TEST_F(PlatformReplayPage, AReplayNobodyAskedForIsGivenBack)
{
    StartRelay();
    ListFiles(2);
    page->OnNMDblclkListRecFile(RowOf("/20261201/100100.avi"));
    wz::CFrame asked;
    ASSERT_TRUE(m_relay.WaitFor("REPLAY_START", &asked, 15000));
    // The platform grants a file the page never asked for under that replay.
    wz::CFrame grant("REPLAY_START_RSP");
    grant.Set("key", asked.Get("key")).Set("stream", asked.GetInt("stream")).Set("ch", asked.GetInt("ch"));
    grant.Set("rid", asked.GetInt("rid")).Set("result", 0).Set("total", 5).Set("path", std::string("/20261201/100000.avi"));
    grant.strData = std::string(WZ_AUDIO_PARAM_LEN + WZ_VIDEO_PARAM_LEN, '\0');
    ASSERT_EQ(m_relay.SendToClients(grant), 1);
    wz::CFrame stop;
    ASSERT_TRUE(PumpUntil([&] { return m_relay.WaitFor("REPLAY_CTRL", &stop, 0); }));
    EXPECT_EQ(stop.Get("op"), "stop");
    EXPECT_EQ(stop.Get("path"), "/20261201/100000.avi");
    EXPECT_EQ(page->PlatformFilePane("/20261201/100000.avi"), -1);
}

TEST_F(PlatformReplayPage, TickedFilesLandWholeUnderFreeNames)
{
    StartRelay();
    ListFiles(2);
    const std::string strDir = page->DownloadDir();
    fs::create_directories(strDir);
    WriteFileText(strDir + "100000.avi", "kept");
    for (int i = 0; i < 2; ++i)
        List()->SetCheck(i, true);
    Click(CSearchRecDlg::IDC_DOWNLOAD);
    EXPECT_TRUE(page->IsDownloading());
    ASSERT_TRUE(PumpUntil([&] { return !page->IsDownloading(); }));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(List()->GetItemText(i, 2), ResText(494)) << i;
    EXPECT_EQ(ReadFileText(strDir + "100000.avi"), "kept");
    EXPECT_EQ(ReadFileText(strDir + "100000 (1).avi"), ReadFileText(m_rec.File("20261201/100000.avi")));
    EXPECT_EQ(ReadFileText(strDir + "100100.avi"), ReadFileText(m_rec.File("20261201/100100.avi")));
    EXPECT_EQ(FilesUnder(strDir), (std::vector<std::string>{"100000 (1).avi", "100000.avi", "100100.avi"}));
}

TEST_F(PlatformReplayPage, ACopyWithBytesMissingLeavesNoFile)
{
    CRelaySim::Options opt;
    opt.nDownloadChunk = 4096;
    opt.nDownloadCut = 10000; // the platform reports the end with bytes missing
    StartRelay(opt);
    ListFiles(2);
    const std::string strDir = page->DownloadDir();
    List()->SetCheck(0, true);
    Click(CSearchRecDlg::IDC_DOWNLOAD);
    ASSERT_TRUE(PumpUntil([&] { return !page->IsDownloading(); }));
    EXPECT_EQ(List()->GetItemText(0, 2), ResText(506));
    EXPECT_TRUE(FilesUnder(strDir).empty());
}

TEST_F(PlatformReplayPage, HostileNamesLandNowhereOutsideTheFolder)
{
    CRelaySim::Options opt;
    opt.strRecordFolder = "/nonexistent-folder-of-nothing";
    StartRelay(opt);
    // The canned search answer is replaced by the platform's hostile list.
    page->SetSearchPlatformDev(&m_faces.items[0]);
    _WZ_REPLAY_SEARCH_RESULT answer{};
    answer.nFileCount = 3;
    std::string strList = "..?1|a/../../x?1|\\?1|";
    answer.pszList = strList.data();
    page->OnReplaySearchRsp(&answer);
    ASSERT_EQ(List()->GetItemCount(), 3);
    for (int i = 0; i < 3; ++i)
        List()->SetCheck(i, true);
    const auto before = FilesUnder(m_tree.Root());
    Click(CSearchRecDlg::IDC_DOWNLOAD);
    ASSERT_TRUE(PumpUntil([&] { return !page->IsDownloading(); }));
    EXPECT_EQ(List()->GetItemText(RowOf(".."), 2), ResText(1750));
    EXPECT_EQ(List()->GetItemText(RowOf("\\"), 2), ResText(1750));
    // "x" is a name of its own; the platform has no such file: failed, nothing kept.
    EXPECT_EQ(List()->GetItemText(RowOf("a/../../x"), 2), ResText(506));
    EXPECT_EQ(FilesUnder(m_tree.Root()), before);
    EXPECT_FALSE(fs::exists(fs::path(m_tree.Root()).parent_path() / "x.avi"));
}

TEST_F(PlatformReplayPage, ADayReplayPlaysFromTheClickedSecondAndEndsWithItsNotice)
{
    StartRelay();
    page->OnBnClickedBtnTimePlayback();
    page->findChild<QDateEdit*>(QString::number(CSearchRecDlg::IDC_QUERY_DAY))->setDate(QDate(2026, 12, 1));
    page->SetSearchPlatformDev(&m_faces.items[0]);
    int nRow = -1;
    ASSERT_TRUE(PumpUntil([&] {
        for (int i = 0; i < CSearchRecDlg::PB_ROWS; ++i)
            if (page->PltReplay(i).row == i && page->PltReplay(i).szMap.size() == 1440)
                nRow = i;
        return nRow >= 0;
    }));
    EXPECT_EQ(page->PltReplay(nRow).szMap.substr(599, 3), "CAA") << "10:00 and 10:01 hold records";
    // 10:00:01: the first file from its second second (25 frames), then all
    // of the second file (50), whose parameters equal the first's.
    page->OnTimelineDblClk(nRow, 36001);
    wz::CFrame f;
    ASSERT_TRUE(m_relay.WaitFor("BYDATE_START", &f, 15000));
    EXPECT_EQ(f.GetInt("second"), 36001);
    ASSERT_EQ(page->PltReplay(nRow).playing, 1);
    const int nPane = page->PltReplay(nRow).pane;
    ASSERT_GE(nPane, 0);
    ASSERT_TRUE(PumpUntil([&] { return page->PltReplay(nRow).playing == 0; }));
    // Parameters equal to those shown do not restart the pane: one decoder
    // saw every frame.
    EXPECT_EQ(Pane(nPane)->DecodedPictures(), 75u);
    EXPECT_EQ(page->PltReplay(nRow).pane, -1);
    EXPECT_EQ(page->TimeLine()->GetRowPlayPos(nRow), 0);
}

TEST_F(PlatformReplayPage, ADayReplayObeysThePanesToolbar)
{
    // 11:00:00 for 20 s and 11:10:00 for 30 s.
    WriteH264Avi(m_rec.File("20261201/110000.avi"), 20);
    WriteH264Avi(m_rec.File("20261201/111000.avi"), 30);
    StartRelay();
    page->OnBnClickedBtnTimePlayback();
    page->findChild<QDateEdit*>(QString::number(CSearchRecDlg::IDC_QUERY_DAY))->setDate(QDate(2026, 12, 1));
    page->SetSearchPlatformDev(&m_faces.items[0]);
    int nRow = -1;
    ASSERT_TRUE(PumpUntil([&] {
        for (int i = 0; i < CSearchRecDlg::PB_ROWS; ++i)
            if (page->PltReplay(i).row == i && page->PltReplay(i).szMap.size() == 1440)
                nRow = i;
        return nRow >= 0;
    }));
    page->OnTimelineDblClk(nRow, 39600);
    wz::CFrame f;
    ASSERT_TRUE(m_relay.WaitFor("BYDATE_START", &f, 15000));
    const int nPane = page->PltReplay(nRow).pane;
    ASSERT_GE(nPane, 0);
    const auto pos = [&] { return page->TimeLine()->GetRowPlayPos(nRow); };
    ASSERT_TRUE(PumpUntil([&] { return Pane(nPane)->DecodedPictures() >= 5 && pos() >= 39600; }));
    // Each command from the pane's toolbar, as the platform gets it; the
    // platform has acted on it before the next.
    const auto command = [&](long nCommand, long nValue, const char* pszOp, int nSent) {
        const uint64_t nBefore = m_relay.ReplayControls();
        page->OnToolbarCommand(CSearchRecDlg::PANE_ID_BASE + nPane, nCommand, nValue);
        wz::CFrame ctrl;
        EXPECT_TRUE(m_relay.WaitFor("BYDATE_CTRL", &ctrl, 15000)) << pszOp;
        EXPECT_EQ(ctrl.Get("op"), pszOp);
        if (nSent >= 0) {
            EXPECT_EQ(ctrl.GetInt("value"), nSent) << pszOp;
        }
        EXPECT_TRUE(PumpUntil([&] { return m_relay.ReplayControls() > nBefore; })) << pszOp;
    };

    // Paused, the platform sends nothing more, a seek included.
    command(2, 0, "pause", -1);
    const uint64_t nSent = m_relay.ReplayFrames();
    command(9, 10, "seek", 39610);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(m_relay.ReplayFrames(), nSent) << "frames while paused";

    // Continued: the frames come from the sought second.
    command(1, 0, "continue", -1);
    ASSERT_TRUE(PumpUntil([&] { return m_relay.ReplayFrames() > nSent + 5 && pos() >= 39611; }));
    EXPECT_LT(pos(), 39620);

    // Next: the day's next recording, 11:10:00.
    command(7, 0, "next", -1);
    ASSERT_TRUE(PumpUntil([&] { return pos() >= 40200; }));
    EXPECT_LT(pos(), 40210);

    // Speeds as the platform's levels: 4 times faster 3, 4 times slower 8,
    // a factor that is none 1, normal 0.
    command(4, 4, "speed", 3);
    command(8, 4, "speed", 8);
    command(4, 3, "speed", 1);
    command(12, 0, "speed", 0);

    // Stopped from the pane: no more frames and no stop notice; the row is free.
    command(3, 0, "stop", -1);
    EXPECT_EQ(page->PltReplay(nRow).playing, 0);
    const uint64_t nAtStop = m_relay.ReplayFrames();
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(m_relay.ReplayFrames(), nAtStop);
}

TEST_F(PlatformReplayPage, NothingReachesThePageOnceItCloses)
{
    StartRelay();
    ListFiles(2);
    m_module.RunCloseStep(ECloseStep::StopPlatformReplay, &main);
    page->OnNMDblclkListRecFile(0);
    // The platform streams the file; the hand-over takes none of it.
    wz::CFrame f;
    ASSERT_TRUE(m_relay.WaitFor("REPLAY_START", &f, 15000));
    PumpUntil([] { return false; }, 500);
    for (int i = 0; i < CSearchRecDlg::PANE_COUNT; ++i)
        EXPECT_EQ(Pane(i)->DecodedPictures(), 0u) << i;
}

} // namespace
