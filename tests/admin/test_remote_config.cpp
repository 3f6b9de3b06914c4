// The remote-configuration hosts: which library a device gets, the order
// of the calls from the camera library's call log, and the recorder
// plug-in loaded for real and filled by the recorder simulator.
#include "admin/CAdminModule.h"
#include "admin/CCfgManagerDlg.h"
#include "admin/CDlgRemoteConfig.h"
#include "admin/RemoteConfigRules.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/settings/CSettingDevInfoDlg.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "sdk/harlix/Harlix.h"
#include "sdk/vqremoteconfig/VQRemoteConfig.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "tools/devsim/DevSim.h"
#include "foundation/UserInfo.h"
#include "shell/Module.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoModule.h"
#include "video/CVideoWnd.h"
#include "tools/zoltsim/CZoltSim.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

#include <dirent.h>

namespace {

int ThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

_DEV_INFO Camera()
{
    _DEV_INFO d;
    d.DevName = "Lobby";
    d.IPAddr = "127.0.9.5"; // nobody listens there
    d.PtzPort = 8091;
    d.LoginName = "viewer";
    d.LoginPsw = "cam-Secret7";
    d.DevType = DEV_TYPE_CAMERA;
    d.Online = 1;
    return d;
}

_DEV_INFO Recorder()
{
    _DEV_INFO d = Camera();
    d.DevName = "NVR";
    d.IPAddr = "127.0.0.1";
    d.LoginName = "admin";
    d.LoginPsw = "s3cret-Pw9";
    d.DevType = 4;
    d.GxlNvr = 1;
    return d;
}

class RemoteConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStringTable(LANGUAGE_ENGLISH);
        g_nLanguage = LANGUAGE_SIMPLIFIED_CHINESE;
        CFG_VQ_ClearCallLog();
        HX_SetPluginPath(m_dir.File("missing/libZoltConfig.so"));
        m_pPage = std::make_unique<CDlgRemoteConfig>();
        m_pPage->resize(790, 680);
        m_pPage->show();
    }
    void TearDown() override
    {
        m_pPage.reset();
        HX_Unload();
        HX_SetPluginPath("");
        SetRecorderConfigPort(0);
        g_nLanguage = 0;
    }
    std::vector<std::string> Log() const { return CFG_VQ_CallLog(); }
    std::string ShowLine(int h) const
    {
        const QPoint pt = m_pPage->mapToGlobal(QPoint(0, 0));
        return "Show " + std::to_string(h) + " " + std::to_string(pt.x()) + "," + std::to_string(pt.y()) + "," +
               std::to_string(pt.x() + 790) + "," + std::to_string(pt.y() + 680);
    }

    CTempDir m_dir;
    std::unique_ptr<CDlgRemoteConfig> m_pPage;
};

TEST(RemoteConfigRules, DevicesGoToTheirLibraryOrToTheirMessage)
{
    struct SCase {
        const char* pszName;
        std::function<void(_DEV_INFO&)> fnSet;
        ERemoteConfig e;
    } aCases[] = {
        {"camera", [](_DEV_INFO&) {}, ERemoteConfig::Camera},
        {"V4 before offline", [](_DEV_INFO& d) { d.nFileSysV4 = 1, d.Online = 0; }, ERemoteConfig::NotSupported},
        {"offline", [](_DEV_INFO& d) { d.Online = 0; }, ERemoteConfig::Offline},
        {"video server", [](_DEV_INFO& d) { d.DevType = 0; }, ERemoteConfig::WebOnlyDvs},
        {"recorder channel of another family", [](_DEV_INFO& d) { d.DevType = 4; }, ERemoteConfig::WebOnlyDvs},
        {"onvif camera", [](_DEV_INFO& d) { d.OnvifDev = 1; }, ERemoteConfig::WebOnlyOnvif},
        {"own recorder", [](_DEV_INFO& d) { d.DevType = 4, d.GxlNvr = 1; }, ERemoteConfig::Recorder},
    };
    for (auto& c : aCases) {
        SCOPED_TRACE(c.pszName);
        _DEV_INFO d = Camera();
        c.fnSet(d);
        EXPECT_EQ(DecideRemoteConfig(&d), c.e);
    }
    EXPECT_EQ(DecideRemoteConfig(nullptr), ERemoteConfig::Nothing);
    // Languages: camera library texts and the plug-in's codes.
    const std::pair<int, std::string> aLang[] = {{0, "zh-cn"}, {1, "en"}, {2, "zh-tw"}, {3, "rs"}, {5, "en"}, {6, "en"}};
    for (const auto& [n, s] : aLang)
        EXPECT_EQ(CameraConfigLanguage(n), s) << n;
    EXPECT_EQ(RecorderConfigLanguage(0), 0);
    EXPECT_EQ(RecorderConfigLanguage(2), 2);
    EXPECT_EQ(RecorderConfigLanguage(3), 1);
    EXPECT_EQ(RecorderConfigPort(), 40001);
}

TEST_F(RemoteConfigTest, TheCallLogShowsWhatStaysOpenAndThatEveryCloseComesBeforeTheNextShow)
{
    _DEV_INFO cam = Camera();
    m_pPage->ShowForDevice(&cam);
    ASSERT_EQ(Log(), (std::vector<std::string>{"Init 127.0.9.5 8091 viewer zh-cn -> 1", ShowLine(1)}));
    ASSERT_NE(CFG_VQ_Window(1), nullptr);
    EXPECT_TRUE(CFG_VQ_Window(1)->isVisible());
    // What the stand-in shows carries no password.
    const QString strShown = CFG_VQ_Window(1)->findChild<QLabel*>("VQRemoteConfigText")->text();
    EXPECT_TRUE(strShown.contains("viewer"));
    EXPECT_FALSE(strShown.contains("cam-Secret7"));

    // Offline and the V4 family keep the camera open.
    _DEV_INFO off = Camera();
    off.Online = 0;
    m_pPage->ShowForDevice(&off);
    EXPECT_EQ(m_pPage->LastMessage(), ResText(821));
    _DEV_INFO v4 = Recorder();
    v4.nFileSysV4 = 1;
    m_pPage->ShowForDevice(&v4);
    EXPECT_EQ(m_pPage->LastMessage(), ResText(1544));
    EXPECT_EQ(Log().size(), 2u);
    EXPECT_EQ(CFG_VQ_OpenCount(), 1);

    // An ONVIF camera closes it (zero rectangle, then UnInit) and opens none.
    _DEV_INFO onvif = Camera();
    onvif.OnvifDev = 1;
    m_pPage->ShowForDevice(&onvif);
    EXPECT_EQ(m_pPage->LastMessage(), ResText(1506));
    EXPECT_EQ(CFG_VQ_OpenCount(), 0);

    // A cloud camera through its peer-to-peer address, in Russian.
    g_nLanguage = 3;
    _DEV_INFO cloud = Camera();
    cloud.nPltDev = 1;
    cloud.DevDomainName = "c0ffee.devices.example";
    m_pPage->ShowForDevice(&cloud);

    // A recorder channel of another family: closed first, then 1408.
    _DEV_INFO chan = Camera();
    chan.DevType = 4;
    m_pPage->ShowForDevice(&chan);
    EXPECT_EQ(m_pPage->LastMessage(), ResText(1408));

    EXPECT_EQ(Log(), (std::vector<std::string>{"Init 127.0.9.5 8091 viewer zh-cn -> 1", ShowLine(1), "Show 1 0,0,0,0",
                                               "UnInit 1", "Init p2p://c0ffee.devices.example 0 viewer rs -> 2",
                                               ShowLine(2), "Show 2 0,0,0,0", "UnInit 2"}));
}

TEST_F(RemoteConfigTest, AFailedInitShowsNothingAndIsNeverClosed)
{
    CFG_VQ_FailNextInit(0);
    _DEV_INFO cam = Camera();
    m_pPage->ShowForDevice(&cam);
    EXPECT_EQ(m_pPage->Host().Handle(), -1);
    m_pPage->CloseSession();
    m_pPage->ShowForDevice(&cam);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Init 127.0.9.5 8091 viewer zh-cn -> 0",
                                               "Init 127.0.9.5 8091 viewer zh-cn -> " +
                                                   std::to_string(m_pPage->Host().Handle()),
                                               ShowLine(m_pPage->Host().Handle())}));
}

TEST_F(RemoteConfigTest, ARecorderClosesTheCameraFirstAndAMissingPlugInIsTold)
{
    _DEV_INFO cam = Camera();
    m_pPage->ShowForDevice(&cam);
    const int h = m_pPage->Host().Handle();
    _DEV_INFO nvr = Recorder();
    m_pPage->ShowForDevice(&nvr);
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], "Show " + std::to_string(h) + " 0,0,0,0");
    EXPECT_EQ(log[3], "UnInit " + std::to_string(h));
    EXPECT_TRUE(m_pPage->LastMessage().startsWith(ResText(1614))) << m_pPage->LastMessage().toStdString();
    EXPECT_TRUE(m_pPage->LastMessage().contains("libZoltConfig.so"));
    EXPECT_FALSE(HX_IsLoaded());
}

TEST_F(RemoteConfigTest, ThePopUpRefusesAsTheSubPageDoes)
{
    CRemoteConfigModel popup(nullptr, QSize(640, 480));
    _DEV_INFO dvs = Camera();
    dvs.DevType = 0;
    EXPECT_FALSE(popup.ShowForDevice(&dvs));
    EXPECT_EQ(popup.LastMessage(), ResText(1408));
    _DEV_INFO onvif = Camera();
    onvif.OnvifDev = 1;
    EXPECT_FALSE(popup.ShowForDevice(&onvif));
    EXPECT_EQ(popup.LastMessage(), ResText(1506));
    EXPECT_TRUE(Log().empty());
    _DEV_INFO cam = Camera();
    EXPECT_TRUE(popup.ShowForDevice(&cam));
    EXPECT_GT(popup.Host().Handle(), 0);
    popup.OnCancel();
    EXPECT_EQ(popup.Host().Handle(), -1);
    EXPECT_EQ(CFG_VQ_OpenCount(), 0);
}

TEST_F(RemoteConfigTest, APaneCommandReachesItsGridsPopUpThroughTheFace)
{
    CAdminModule admin;
    admin.Install();
    QWidget grid;
    grid.show();
    _DEV_INFO cam = Camera();
    EXPECT_TRUE(DevRemoteConfig().ShowRemoteConfig(&grid, &cam));
    CRemoteConfigModel* pPopup = admin.RemoteConfigPopup(&grid);
    ASSERT_NE(pPopup, nullptr);
    EXPECT_EQ(pPopup->parentWidget(), &grid);
    EXPECT_TRUE(pPopup->isVisible());
    EXPECT_EQ(pPopup->objectName(), "367");
    EXPECT_EQ(CFG_VQ_OpenCount(), 1);
    _DEV_INFO dvs = Camera();
    dvs.DevType = 0;
    EXPECT_FALSE(DevRemoteConfig().ShowRemoteConfig(&grid, &dvs));
    EXPECT_EQ(pPopup->LastMessage(), ResText(1408));
    EXPECT_EQ(CFG_VQ_OpenCount(), 0);
    // A refusal of the pane command shows in the configuration page's
    // device panel.
    QWidget main;
    std::unique_ptr<CConfigPage> pPage(admin.CreateConfigPage(&main, QRect(0, 0, 1000, 700)));
    DevRemoteConfig().ShowCfgDeviceMessage(1544);
    CResMsgDlg* pBox = static_cast<CCfgManagerDlg*>(pPage.get())->DevInfoPage()->m_pMsgDlg;
    ASSERT_NE(pBox, nullptr);
    EXPECT_TRUE(pBox->isVisible());
    EXPECT_EQ(pBox->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT))->text(), ResText(1544));
    pBox->hide();
    admin.Uninstall();
    EXPECT_FALSE(DevRemoteConfig().ShowRemoteConfig(&grid, &cam));
}

// The camera's window logs in to the camera over its message port and shows
// the camera's own settings, its texts in the UI language; a refused login
// is told there.
TEST_F(RemoteConfigTest, TheCameraWindowShowsTheCamerasOwnSettingsInTheUiLanguage)
{
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nSearchPort = -1;
    opt.strPassword = "cam-pw-5";
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    struct Case {
        int nLanguage;
        const char* pszPassword;
        const char* pszState;
        const char* pszModelLabel;
        bool bSettings;
    } cases[] = {
        {LANGUAGE_SIMPLIFIED_CHINESE, "cam-pw-5", "已登录设备", "设备型号:", true},
        {LANGUAGE_ENGLISH, "cam-pw-5", "Logged in to the device", "Model:", true},
        {LANGUAGE_SIMPLIFIED_CHINESE, "wrong", "用户名或密码错误", "设备型号:", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszState);
        g_nLanguage = c.nLanguage;
        _DEV_INFO cam = Camera();
        cam.IPAddr = sim.IpAddr(0);
        cam.PtzPort = sim.XmlPort(0);
        cam.LoginName = "admin";
        cam.LoginPsw = c.pszPassword;
        m_pPage->ShowForDevice(&cam);
        QWidget* pWindow = CFG_VQ_Window(m_pPage->Host().Handle());
        ASSERT_NE(pWindow, nullptr);
        EXPECT_TRUE(pWindow->isVisible());
        auto text = [&](const char* pszName) { return pWindow->findChild<QLabel*>(pszName)->text().toStdString(); };
        ASSERT_TRUE(PumpUntil([&] { return text("VQRemoteConfigState").find(c.pszState) != std::string::npos; }))
            << text("VQRemoteConfigState");
        bool bLabel = false;
        for (QLabel* p : pWindow->findChildren<QLabel*>())
            bLabel |= p->text() == QString::fromUtf8(c.pszModelLabel);
        EXPECT_TRUE(bLabel) << c.pszModelLabel;
        if (c.bSettings) {
            ASSERT_TRUE(PumpUntil([&] { return text("VQRemoteConfigStorage").find("sd1") != std::string::npos; }));
            EXPECT_EQ(text("VQRemoteConfigModel"), sim.Model(0));
            EXPECT_EQ(text("VQRemoteConfigSoftware"), "SIM 1.0");
        }
        for (QLabel* p : pWindow->findChildren<QLabel*>())
            EXPECT_FALSE(p->text().contains(QString::fromUtf8(c.pszPassword)));
    }
    m_pPage->CloseSession();
    EXPECT_EQ(CFG_VQ_OpenCount(), 0);
}

// The pane menu's "远程配置" opens the main grid's configuration window for
// the pane's camera, filled by the camera itself.
TEST_F(RemoteConfigTest, APanesMenuCommandOpensTheMainGridsWindowForItsCamera)
{
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nSearchPort = -1;
    opt.strPassword = "cam-pw-6";
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    CVideoModule video;
    RegisterModule(video);
    CAdminModule admin;
    RegisterModule(admin);
    {
        CVideoManagerDlg grid(QRect(0, 0, 800, 600), nullptr, 0);
        grid.OnInitDialog();
        grid.show();
        CVideoManagerDlg::s_aScreens[0] = &grid;
        const _USER_RIGHTS rights = g_stUserRights;
        g_stUserRights.UserManager = 1;
        _DEV_INFO& pane = grid.Wnd(0)->m_stDevInfo;
        pane = Camera();
        pane.IPAddr = sim.IpAddr(0);
        pane.PtzPort = sim.XmlPort(0);
        pane.LoginName = "admin";
        pane.LoginPsw = "cam-pw-6";
        grid.Wnd(0)->OnMenuCommand(CVideoWnd::ID_MENU_REMOTECFG);
        CRemoteConfigModel* pPopup = admin.RemoteConfigPopup(&grid);
        ASSERT_NE(pPopup, nullptr);
        EXPECT_TRUE(pPopup->isVisible());
        ASSERT_EQ(CFG_VQ_OpenCount(), 1);
        QWidget* pWindow = CFG_VQ_Window(pPopup->Host().Handle());
        ASSERT_NE(pWindow, nullptr);
        EXPECT_TRUE(PumpUntil([&] {
            return pWindow->findChild<QLabel*>("VQRemoteConfigModel")->text().toStdString() == sim.Model(0);
        }));
        pPopup->OnCancel();
        g_stUserRights = rights;
        CVideoManagerDlg::s_aScreens[0] = nullptr;
    }
    UnregisterModule(admin);
    UnregisterModule(video);
}

class RecorderPlugInTest : public RemoteConfigTest {
protected:
    void SetUp() override
    {
        setenv("ZOLT_REQUEST_TICK_MS", "40", 1);
        RemoteConfigTest::SetUp();
        m_sim.SetCredentials("admin", "s3cret-Pw9");
        ASSERT_TRUE(m_sim.Start());
        SetRecorderConfigPort(m_sim.Port());
        HX_SetPluginPath(VQ_ZOLT_PLUGIN_PATH);
    }
    void TearDown() override
    {
        RemoteConfigTest::TearDown();
        m_sim.Stop();
    }
    CZoltSim m_sim;
};

TEST_F(RecorderPlugInTest, TheRecordersWindowOpensInThePageFilledByTheRecorder)
{
    const int nThreadsBefore = ThreadCount();
    _DEV_INFO nvr = Recorder();
    m_pPage->ShowForDevice(&nvr);
    EXPECT_TRUE(HX_IsShown());
    QWidget* pWindow = m_pPage->findChild<QWidget*>("2000");
    ASSERT_NE(pWindow, nullptr);
    EXPECT_TRUE(pWindow->isVisible());
    ASSERT_TRUE(PumpUntil([&] {
        auto* p = m_pPage->findChild<QLineEdit*>("2051");
        return p && p->text() == "8";
    }));
    EXPECT_EQ(m_sim.LoginCount(), 1);
    // Leaving the sub-page closes it; the plug-in's threads are gone.
    m_pPage->CloseSession();
    EXPECT_FALSE(HX_IsShown());
    EXPECT_EQ(m_pPage->findChild<QWidget*>("2000"), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return ThreadCount() <= nThreadsBefore; }));
}

TEST_F(RecorderPlugInTest, LoadingAndClosingAHundredTimesLeavesNoThread)
{
    const int nThreadsBefore = ThreadCount();
    _DEV_INFO nvr = Recorder();
    for (int i = 0; i < 100; ++i) {
        m_pPage->ShowForDevice(&nvr);
        ASSERT_TRUE(HX_IsShown()) << i;
        m_pPage->CloseSession();
        HX_Unload();
        ASSERT_FALSE(HX_IsLoaded());
    }
    EXPECT_TRUE(PumpUntil([&] { return ThreadCount() <= nThreadsBefore; }));
    EXPECT_EQ(m_sim.LoginCount(), 100);
}

} // namespace
