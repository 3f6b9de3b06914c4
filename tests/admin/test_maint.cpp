// The maintenance page against the device simulator on loopback: rows and
// versions from the devices' answers, storage boxes, restart and reset,
// the clock, firmware and configuration transfers with their failures, and
// the refusals of bad input. The small rules (time zone, V4 versions, file
// names) are checked as tables.
#include "admin/CSettingMaintDlg.h"
#include "admin/MaintRules.h"
#include "compat/Post.h"
#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/CDeviceModule.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/DevConnections.h"
#include "devices/face/DevFaces.h"
#include "devices/face/DevMessages.h"
#include "devices/conn/DevRemoval.h"
#include "foundation/DevInfo.h"
#include "foundation/DevInfoFile.h"
#include "foundation/UserInfo.h"
#include "sdk/travik/TravikControl.h"
#include "shell/CQuelvinDlg.h"
#include "support/DialogCheck.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "tools/devsim/DevSim.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace {

using ERow = CSettingMaintDlg::ERowState;

// ---- the small rules -----------------------------------------------------------

TEST(MaintRules, TimeZoneValueFollowsTheStandardBias)
{
    // The text is copied at once, because the setenv() calls below may invalidate what getenv()
    // returned. Later the pointer serves only to tell whether TZ was set.
    const char* pszOld = getenv("TZ");
    const std::string strOld = pszOld ? pszOld : "";
    // The expected value is 720 plus the minutes east of UTC: UTC+8 gives 720 + 480 = 1200, five
    // hours west gives 720 - 300 = 420 and 5:30 east gives 1050. POSIX zone strings count the
    // other way, so "CST-8" lies east.
    struct {
        const char* pszTz;
        long nExpected;
    } aCases[] = {
        {"CST-8", 1200}, // UTC+8
        {"UTC0", 720},
        {"EST5", 420}, // UTC-5
        {"EST5EDT,M3.2.0,M11.1.0", 420}, // daylight saving is not counted
        {"IST-5:30", 1050},
    };
    for (const auto& c : aCases) {
        setenv("TZ", c.pszTz, 1);
        EXPECT_EQ(maint::TimeZoneValue(), c.nExpected) << c.pszTz;
    }
    // A TZ that was not set is removed again and not left empty, since an empty TZ means UTC.
    if (pszOld)
        setenv("TZ", strOld.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library read the restored zone, so later local times in this program are right.
    tzset();
}

TEST(MaintRules, BodiesAreExact)
{
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so these fields give 202601 in the text.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 3;
    t.tm_sec = 9;
    // Compared byte for byte, with the two blanks before each attribute here and the blanks around
    // the equals sign in the storage command below.
    EXPECT_EQ(maint::SetTimeBody(t, 1200), "<REQUEST_PARAM  Time=\"20260105 07:03:09\"  TimeZone=\"1200\" />");
    EXPECT_EQ(maint::StorageCommandBody("usb"), "<REQUEST_PARAM DevName = \"usb\" />");
}

TEST(MaintRules, V4Rule)
{
    // The version must begin with one V of either case followed directly by a 4; a bare "4.0" and
    // a doubled letter do not count.
    const std::pair<const char*, bool> aCases[] = {
        {"V4.1", true}, {"v4", true}, {"V4", true},  {"V3.0", false},
        {"4.0", false}, {"", false},  {"V", false},  {"VV4", false},
    };
    for (auto [psz, b] : aCases)
        EXPECT_EQ(maint::IsFileSysV4(psz), b) << psz;
}

TEST(MaintRules, StorageButtonsFollowMountedAndTotal)
{
    // Unmounting needs a mounted value above 0; formatting is also open when only the total is
    // above 0, as with "0" and "512". The unmounted text goes with a mounted value of 0, so "-1"
    // gives neither the text nor the unmount button. Empty strings count as 0.
    struct {
        const char *pszMounted, *pszTotal;
        bool bFormat, bUnmount, bUnmountedText;
    } aCases[] = {
        {"1", "30436", true, true, false}, {"0", "0", false, false, true}, {"0", "512", true, false, true},
        {"2", "0", true, true, false},     {"", "", false, false, true},   {"-1", "8", true, false, false},
    };
    for (const auto& c : aCases) {
        maint::SStorageBox b{"sd1", c.pszMounted, c.pszTotal, "", "", ""};
        EXPECT_EQ(b.FormatEnabled(), c.bFormat) << c.pszMounted << "/" << c.pszTotal;
        EXPECT_EQ(b.UnmountEnabled(), c.bUnmount) << c.pszMounted << "/" << c.pszTotal;
        EXPECT_EQ(b.IsUnmounted(), c.bUnmountedText) << c.pszMounted << "/" << c.pszTotal;
    }
    // The limit is 127 bytes, not characters, which is why the next check uses two-byte
    // characters.
    EXPECT_EQ(maint::BoundedValue(std::string(300, 'x')).size(), 127u);
    // Cut at a character boundary: 64 two-byte characters fit 127 bytes as 63.
    std::string strWide;
    for (int i = 0; i < 64; ++i)
        strWide += "\xC3\xA9";
    EXPECT_EQ(maint::BoundedValue(strWide).size(), 126u);
}

TEST(MaintRules, DeviceNamesBecomeOneFileName)
{
    // Slashes, backslashes, colons and tabs turn into underscores, and blanks at the ends and a
    // trailing dot are cut. A name with nothing usable left, such as ".." or an empty one, becomes
    // "device".
    const std::pair<const char*, const char*> aCases[] = {
        {"Cam 1", "Cam 1"}, {"../x", ".._x"}, {"..", "device"}, {".", "device"},
        {"a/b\\c", "a_b_c"}, {"C:evil", "C_evil"}, {"tab\there", "tab_here"}, {"", "device"},
        {" name. ", "name"},
    };
    for (auto [pszIn, pszOut] : aCases) {
        const std::string s = maint::SafeFileComponent(pszIn);
        EXPECT_EQ(s, pszOut) << pszIn;
        // Without a slash the result is a single path component, so a device name cannot lead out
        // of the chosen folder.
        EXPECT_EQ(s.find('/'), std::string::npos);
    }
    EXPECT_LE(maint::SafeFileComponent(std::string(400, 'n')).size(), 200u);
    // ConfigFileName() records each name it hands out in this set. The three device names all
    // clean up to "a_b", so the second and third get a counter starting at 2 and no file
    // overwrites another.
    std::set<std::string> taken;
    EXPECT_EQ(maint::ConfigFileName("a/b", taken), "a_b.xml");
    EXPECT_EQ(maint::ConfigFileName("a\\b", taken), "a_b (2).xml");
    EXPECT_EQ(maint::ConfigFileName("a:b", taken), "a_b (3).xml");
}

// ---- the page against devsim -------------------------------------------------------

// The operator's answers to the page's questions.
class CAnswerPage : public CDevPageFace {
public:
    // The answer given to each question until a test changes it.
    bool bYes = true;
    // The questions in order; tests clear it and then check how many were asked, or that none was.
    std::vector<std::string> asked;
    // Answers at once without opening a dialog, so a question cannot block the test.
    bool AskYesNo(QWidget*, const std::string& strText) override
    {
        asked.push_back(strText);
        return bYes;
    }
};

// Runs the maintenance page as a window of its own beside a real main window. SetUp() leaves the
// device list empty; a test calls StartDevices() to bring up simulated cameras and then works
// through the page's buttons, reading results from the rows, the message box and the messages the
// simulator received.
class MaintPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStringTable(LANGUAGE_ENGLISH);
        // Clears the rights first, so the page works with no more than the two set below; one test
        // takes HighLeve away again to see the refusals.
        g_stUserRights = {};
        g_stUserRights.UserManager = 1;
        g_stUserRights.HighLeve = 1;
        g_nLoginType = 0;
        {
            std::lock_guard lock(g_csDevInfo);
            g_lstDevInfo.clear();
        }
        RegisterModule(m_module);
        m_pMain = std::make_unique<CQuelvinDlg>();
        g_pMainDlg = m_pMain.get();
        // From here on the questions of the page go to m_answers.
        SetDevPage(&m_answers);
        m_pPage = std::make_unique<CSettingMaintDlg>();
        m_pPage->resize(1000, 700);
        m_pPage->show();
    }
    // The connections are released first, then the page goes while m_answers is still reachable,
    // then the main window while its module is still registered. The simulator goes after all its
    // clients.
    void TearDown() override
    {
        ReleaseMediaControls();
        // A condition that is never true makes PumpUntil() simply handle events for the given
        // time. Here the messages still queued reach the page before it is deleted; other tests
        // use the same form to give an unwanted message time to appear.
        PumpUntil([] { return false; }, 20);
        m_pPage.reset();
        SetDevPage(nullptr);
        m_pMain.reset();
        UnregisterModule(m_module);
        m_pSim.reset();
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }

    // nCameras simulated cameras, each on its own loopback address, wired as
    // at start-up.
    void StartDevices(int nCameras, int64_t nRate = 0, const std::vector<std::string>& names = {})
    {
        SDevSimOptions opt;
        opt.nCameras = nCameras;
        opt.nSearchPort = -1;
        opt.nUploadBytesPerSec = nRate;
        opt.nUpgradeRebootMs = 800;
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        {
            // The records are written to the device file, dropped from memory and loaded back, so
            // the test runs with records as the program reads them at start and not with the ones
            // built here.
            std::lock_guard lock(g_csDevInfo);
            for (int i = 0; i < nCameras; ++i) {
                _DEV_INFO d;
                d.DevId = "cam-" + std::to_string(i);
                // Devices beyond the end of the names list are called "Cam 0", "Cam 1" and so on
                // by their index.
                d.DevName = i < static_cast<int>(names.size()) ? names[static_cast<size_t>(i)]
                                                                 : "Cam " + std::to_string(i);
                d.DevType = DEV_TYPE_CAMERA;
                d.IPAddr = m_pSim->IpAddr(i);
                d.PtzPort = m_pSim->XmlPort(i);
                d.LoginName = "admin";
                d.LoginPsw = "admin";
                g_lstDevInfo.push_back(d);
            }
            ASSERT_TRUE(SaveDevInfo());
            g_lstDevInfo.clear();
        }
        ASSERT_EQ(LoadDevInfo(), 0);
        g_pTravikCtrl = new CTravikCtrl();
        // A short interval lets a camera that restarted or dropped its connection come back within
        // the time limits of the tests.
        g_pTravikCtrl->Control().SetRetryInterval(200);
        ASSERT_EQ(CDevTree::GetInstance()->Init(), 0);
        // Every device logs in and answers the version query: one row each.
        ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == nCameras; }, 15000));
        // A row can exist before its version is known, so the versions are awaited separately; the
        // tests compare them right after this call.
        for (int i = 0; i < nCameras; ++i)
            ASSERT_TRUE(PumpUntil([&] { return !VersionOf(i).isEmpty(); }, 20000));
    }

    CReportCtrl* List() const { return m_pPage->List(); }
    // Finds the device by its DevId, which stays the same when a test gives it another name.
    // Returns 0 when the record is gone.
    int32_t TravikIdOf(int nDev)
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.DevId == "cam-" + std::to_string(nDev))
                return d.lTravikId;
        return 0;
    }
    // Returns the live record in the global list and not a copy, so a write through it changes
    // what the page works with. The lock ends on return; the pointer holds until the record is
    // removed.
    _DEV_INFO* Record(int nDev)
    {
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.DevId == "cam-" + std::to_string(nDev))
                return &d;
        return nullptr;
    }
    // Looked up again at each use, because rows come and go with the connection. Negative when the
    // device has no row.
    int RowOf(int nDev) { return m_pPage->FindRowByTravikId(TravikIdOf(nDev)); }
    // A missing row gives "<no row>", so it is not mistaken for a row whose status is empty.
    QString StatusOf(int nDev)
    {
        const int n = RowOf(nDev);
        return n < 0 ? QStringLiteral("<no row>") : List()->GetItemText(n, 2);
    }
    // Empty both for a missing row and for a version not yet known, so a wait for a version simply
    // runs on while the device is away.
    QString VersionOf(int nDev)
    {
        const int n = RowOf(nDev);
        return n < 0 ? QString() : List()->GetItemText(n, 3);
    }
    ERow StateOf(int nDev) { return m_pPage->RowState(RowOf(nDev)); }
    // Clears all the boxes before setting the wanted ones, so the checked rows are exactly those
    // given and nothing is left from an earlier step.
    void Check(const std::set<int>& devs)
    {
        for (int i = 0; i < List()->GetItemCount(); ++i)
            List()->SetCheck(i, false);
        for (int n : devs)
            List()->SetCheck(RowOf(n), true);
    }
    // QAbstractButton::click() does nothing on a disabled button, so a test that needs the click
    // to arrive first waits until the button is enabled.
    void Click(int nId)
    {
        auto* p = qobject_cast<QAbstractButton*>(m_pPage->Ctrl(nId));
        ASSERT_NE(p, nullptr) << nId;
        p->click();
    }
    void SetEdit(int nId, const std::string& str)
    {
        static_cast<QLineEdit*>(m_pPage->Ctrl(nId))->setText(QString::fromStdString(str));
    }
    QString Label(int nId) { return static_cast<QLabel*>(m_pPage->Ctrl(nId))->text(); }
    // The text of the page's message box, emptied for the next one.
    QString TakeMessage()
    {
        CResMsgDlg* p = m_pPage->MsgDlg();
        // An empty result means that no message was shown since the last call.
        if (!p->isVisible())
            return {};
        const QString str = p->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT))->text();
        // Hiding the box makes the next call return an empty text unless a new message came up, so
        // one message cannot satisfy two checks.
        p->hide();
        return str;
    }
    // Type and code are matched together, because codes are checked under more than one message
    // type.
    size_t CountReceived(int nDev, const std::string& strType, int nCode)
    {
        size_t n = 0;
        for (const auto& m : m_pSim->Received(nDev))
            n += m.strType == strType && m.nCode == nCode;
        return n;
    }
    // The body of the latest system command with this code, or an empty string when the device got
    // none; tests use the empty result both to wait for a command and to show that none arrived.
    std::string LastBody(int nDev, int nCode)
    {
        std::string s;
        for (const auto& m : m_pSim->Received(nDev))
            if (m.nCode == nCode && m.strType == "SYSTEM_CONTROL_MESSAGE")
                s = m.strBody;
        return s;
    }
    // Fills the file with a fixed pattern that starts 17, 148, 23 and runs through all 256 byte
    // values, so lost or shifted data shows when the upload is compared. The path is the same for
    // each call, and the stream is closed on return, before anyone reads the file.
    std::string WriteFirmware(size_t nBytes)
    {
        const std::string strPath = m_tmp.File("fw.bin");
        std::ofstream out(strPath, std::ios::binary);
        for (size_t i = 0; i < nBytes; ++i)
            out.put(static_cast<char>((i * 131 + 17) & 0xFF));
        return strPath;
    }

    CTestProgramDir m_dir;
    CTempDir m_tmp;
    // Declared before the window and the page, like m_answers, so both outlive the objects that
    // use them.
    CDeviceModule m_module;
    CAnswerPage m_answers;
    std::unique_ptr<CQuelvinDlg> m_pMain;
    std::unique_ptr<CSettingMaintDlg> m_pPage;
    std::unique_ptr<CDevSim> m_pSim;
};

TEST_F(MaintPageTest, RowsVersionsAndStorageBoxes)
{
    StartDevices(2);
    // Both devices share the address and still have a row each.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(VersionOf(i).toStdString(), m_pSim->FileSystemVersion(i));
        EXPECT_EQ(List()->GetItemText(RowOf(i), 1).toStdString(), m_pSim->IpAddr(i));
        EXPECT_EQ(List()->GetItemText(RowOf(i), 0).toStdString(), "Cam " + std::to_string(i));
    }
    EXPECT_NE(RowOf(0), RowOf(1));
    // The columns follow the list's width: a page that grows after it was
    // made does not keep columns cut to its first size.
    m_pPage->resize(1200, 700);
    // Checked after the resize, with the width the list has now: a quarter for the address, and a
    // quarter plus 150 for the version.
    EXPECT_EQ(List()->columnWidth(1), List()->width() / 4);
    EXPECT_EQ(List()->columnWidth(3), List()->width() / 4 + 150);

    m_pPage->ShowDevice(Record(1));
    EXPECT_EQ(Label(CSettingMaintDlg::IDC_STATUS), "Device Name:Cam 1");
    // ShowDevice() only sends the query, so the box fills when the answer has been pumped. The
    // other labels come with the same answer and are read directly.
    ASSERT_TRUE(PumpUntil([&] { return Label(1332) == "Total space : 30436(MB)"; }));
    EXPECT_EQ(Label(1333), "Used space : 1024(MB)");
    // 30436 - 1024 = 29412 free, and 1024 of 30436 is 3.4 percent, shown as 3.
    EXPECT_EQ(Label(1334), "Free space : 29412(MB)");
    EXPECT_EQ(Label(1342), "Percent : 3%");
    // A box that is not mounted and has no size shows the unmounted text, and its format button
    // stays disabled, as in the table of the small rules.
    EXPECT_EQ(Label(1335), "Total space : 0(MB)Unmount");
    EXPECT_TRUE(m_pPage->Ctrl(CSettingMaintDlg::IDC_BTN_SD1_FORMAT)->isEnabled());
    EXPECT_TRUE(m_pPage->Ctrl(CSettingMaintDlg::IDC_BTN_SD1_UNMOUNT)->isEnabled());
    EXPECT_FALSE(m_pPage->Ctrl(CSettingMaintDlg::IDC_BTN_SD2_FORMAT)->isEnabled());
    EXPECT_FALSE(m_pPage->Ctrl(CSettingMaintDlg::IDC_BTN_USB_UNMOUNT)->isEnabled());
    // Only the device asked got the storage query.
    EXPECT_EQ(CountReceived(0, "SYSTEM_CONTROL_MESSAGE", 1014), 0u);

    // A rename shows in the row.
    Record(1)->DevName = "Gate";
    // Changing the record alone does not touch the list; this call carries the new name into the
    // row.
    DevMaint().RenameInMaintenance(*Record(1));
    EXPECT_EQ(List()->GetItemText(RowOf(1), 0), "Gate");

    // Format: asks, waits, and takes only the answer of the device asked.
    m_answers.bYes = true;
    Click(CSettingMaintDlg::IDC_BTN_SD1_FORMAT);
    // True straight after the click, since the answer can only arrive once events are pumped.
    EXPECT_TRUE(m_pPage->IsFormatting());
    EXPECT_TRUE(m_pPage->Timers().IsActive(CSettingMaintDlg::TIMER_STORAGE_WAIT));
    // Queued ahead of the real answer and alike except for the device id. If the page took it, it
    // would stop waiting for device 1.
    PostToWindow(m_pPage.get(), WM_AUX_FORMAT_RESPONSE, 0, TravikIdOf(0)); // another device's answer
    ASSERT_TRUE(PumpUntil([&] { return !m_pPage->IsFormatting(); }));
    EXPECT_EQ(TakeMessage(), "Format success");
    EXPECT_FALSE(m_pPage->Timers().IsActive(CSettingMaintDlg::TIMER_STORAGE_WAIT));
    // The command names the storage box whose button was pressed, here sd1.
    EXPECT_EQ(LastBody(1, 1017), "<REQUEST_PARAM DevName = \"sd1\" />");
    // No: nothing is sent.
    m_answers.bYes = false;
    // The unmount button has to be enabled again after the format; clicked earlier it would do
    // nothing, and the check for "No" would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return m_pPage->Ctrl(CSettingMaintDlg::IDC_BTN_SD1_UNMOUNT)->isEnabled(); }));
    Click(CSettingMaintDlg::IDC_BTN_SD1_UNMOUNT);
    EXPECT_FALSE(m_pPage->IsUnmounting());
    EXPECT_EQ(CountReceived(1, "SYSTEM_CONTROL_MESSAGE", 1018), 0u);

    // The device goes offline: its row goes, the other stays; clicking it
    // then is refused.
    m_pSim->SetOnline(1, false);
    ASSERT_TRUE(PumpUntil([&] { return RowOf(1) < 0; }, 30000));
    EXPECT_GE(RowOf(0), 0);
    // The row and the Online flag of the record are awaited separately, as one can change before
    // the other; the refusal below is checked once both have.
    ASSERT_TRUE(PumpUntil([&] { return Record(1)->Online == 0; }, 60000));
    m_pPage->ShowDevice(Record(1));
    EXPECT_EQ(TakeMessage(), "The device offline,can't do the operation!");
}

TEST_F(MaintPageTest, RestartResetAndClock)
{
    StartDevices(2);
    // Only device 1 is checked, so device 0 serves to show that nothing is sent to other rows.
    Check({1});
    // Restart asks first; No sends nothing.
    m_answers.bYes = false;
    Click(CSettingMaintDlg::IDC_BTN_RESTART);
    EXPECT_EQ(CountReceived(1, "SYSTEM_CONTROL_MESSAGE", 1007), 0u);
    m_answers.bYes = true;
    Click(CSettingMaintDlg::IDC_BTN_RESTART);
    ASSERT_TRUE(CDevSim::WaitUntil([&] { return CountReceived(1, "SYSTEM_CONTROL_MESSAGE", 1007) == 1; }));
    EXPECT_EQ(StatusOf(1), "Rebootting...");
    // The device of the same address but another row got nothing.
    EXPECT_EQ(CountReceived(0, "SYSTEM_CONTROL_MESSAGE", 1007), 0u);
    // The next version answer clears the restart status.
    m_pPage->ShowDevice(Record(1));
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(1).isEmpty(); }));

    // Factory reset: the device's "done" makes the client restart it.
    m_answers.asked.clear();
    Click(CSettingMaintDlg::IDC_BTN_RESET);
    // One question covers the whole reset; the restart that follows it is sent without asking
    // again.
    EXPECT_EQ(m_answers.asked.size(), 1u);
    // The count is 2 because the restart confirmed above already reached this device once.
    ASSERT_TRUE(PumpUntil([&] { return CountReceived(1, "SYSTEM_CONTROL_MESSAGE", 1007) == 2; }));
    EXPECT_EQ(CountReceived(1, "SYSTEM_CONTROL_MESSAGE", 1002), 1u);
    EXPECT_EQ(StatusOf(1), "Rebootting...");

    // The clock: the exact body, this workstation's zone, the time of now.
    Check({0});
    // The two times enclose the click, so the second that was sent must lie between them, even
    // when the clock ticks over during the click.
    const time_t tBefore = time(nullptr);
    Click(CSettingMaintDlg::IDC_BTN_SET_TIME);
    const time_t tAfter = time(nullptr);
    EXPECT_EQ(TakeMessage(), "Device time and computer system time complete synchronization!");
    ASSERT_TRUE(CDevSim::WaitUntil([&] { return !LastBody(0, 1005).empty(); }));
    const std::string strBody = LastBody(0, 1005);
    std::smatch m;
    // Two groups are taken from the body: the date and time, and the zone, which may be negative.
    ASSERT_TRUE(std::regex_match(strBody, m,
                                 std::regex(R"re(<REQUEST_PARAM  Time="(\d{8} \d\d:\d\d:\d\d)"  TimeZone="(-?\d+)" />)re")))
        << strBody;
    EXPECT_EQ(std::stol(m[2]), maint::TimeZoneValue());
    bool bNow = false;
    // Formats each second from before to after the click in local time and accepts a match with
    // one of them.
    for (time_t t = tBefore; t <= tAfter; ++t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char sz[32];
        strftime(sz, sizeof(sz), "%Y%m%d %H:%M:%S", &tm);
        bNow |= m[1] == sz;
    }
    EXPECT_TRUE(bNow) << m[1];
    // Device 1 was unchecked for this step and must not have its clock set.
    EXPECT_EQ(LastBody(1, 1005), "");
    // Cancelled: nothing sent, nothing shown.
    m_answers.bYes = false;
    Click(CSettingMaintDlg::IDC_BTN_SET_TIME);
    EXPECT_EQ(TakeMessage(), "");
    // Gives a command sent by mistake 100 ms to arrive; the count of 1 is the one from the
    // confirmed click.
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(CountReceived(0, "SYSTEM_CONTROL_MESSAGE", 1005), 1u);
}

TEST_F(MaintPageTest, TwoRowsUpgradeWithTheirOwnProgressAndComeBackNew)
{
    StartDevices(3, 1024 * 1024);
    // At 1 MiB per second a file of a little over 3 MiB takes about three seconds, long enough to
    // see percentages on the way. The 123 extra bytes keep the size from being a round number, so
    // a last short piece has to arrive too.
    const std::string strFile = WriteFirmware(3 * 1024 * 1024 + 123);
    SetEdit(CSettingMaintDlg::IDC_EDIT_FIRMWARE, strFile);
    Check({0, 2});
    // Taken before the upgrade, to show at the end that a device keeps its id when its row is made
    // anew.
    const int32_t aIds[2] = {TravikIdOf(0), TravikIdOf(2)};
    Click(CSettingMaintDlg::IDC_BTN_UPGRADE);
    EXPECT_EQ(StatusOf(0), "Firmware Uploading...");
    EXPECT_EQ(StatusOf(2), "Firmware Uploading...");
    EXPECT_EQ(StatusOf(1), "");
    EXPECT_TRUE(m_pPage->IsUpgrading());
    // Each row shows its own percentages on the way.
    std::map<int, std::set<QString>> seen;
    // The condition also collects: each time it is evaluated, it notes the status of both rows,
    // because a text such as a percentage is soon replaced and could not be read afterwards.
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int n : {0, 2})
                if (RowOf(n) >= 0)
                    seen[n].insert(StatusOf(n));
            return RowOf(0) < 0 && RowOf(2) < 0; // both went away to restart
        },
        30000));
    for (int n : {0, 2}) {
        bool bProgress = false;
        // One or two digits, so at least one step below 100 percent must have been shown.
        for (const QString& s : seen[n])
            bProgress |= QRegularExpression(R"(^Firmware Uploading\(\d{1,2}%\)$)").match(s).hasMatch();
        EXPECT_TRUE(bProgress) << n;
        EXPECT_TRUE(seen[n].count("Upgrading...")) << n;
        EXPECT_FALSE(seen[n].count("Upload failed!")) << n;
    }
    // They come back as fresh rows with the new version; the third device
    // was never asked.
    ASSERT_TRUE(PumpUntil([&] { return VersionOf(0) == "SIM-FS 4.1.0" && VersionOf(2) == "SIM-FS 4.1.2"; }, 20000));
    // The end of the upgrade is said in the row and in a box.
    EXPECT_EQ(StatusOf(0), "Upgrade complete");
    EXPECT_EQ(StatusOf(2), "Upgrade complete");
    EXPECT_EQ(StatusOf(1), "");
    EXPECT_TRUE(m_pPage->MsgDlg()->isVisible());
    const QString strBox = m_pPage->MsgDlg()->findChild<QLabel*>(QStringLiteral("1284"))->text();
    // Both devices finish at about the same time and the box holds one text, so the check accepts
    // the message of either.
    EXPECT_TRUE(strBox.startsWith(QStringLiteral("Device \"")) && strBox.contains(QStringLiteral("upgraded, version now SIM-FS 4.1.")))
        << strBox.toStdString();
    EXPECT_EQ(TravikIdOf(0), aIds[0]);
    EXPECT_EQ(TravikIdOf(2), aIds[1]);
    EXPECT_EQ(m_pSim->Upgrades(1), 0);
    std::ifstream in(strFile, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares all the bytes the camera received with the file on disk, including the short end.
    EXPECT_EQ(m_pSim->LastUpload(0), file);
    EXPECT_FALSE(m_pPage->IsUpgrading());
    EXPECT_FALSE(m_pPage->Timers().IsActive(CSettingMaintDlg::TIMER_FIRMWARE));
}

TEST_F(MaintPageTest, FailuresDuringUpgradeEndOnlyTheirRow)
{
    StartDevices(4, 1024 * 1024);
    // 2 MiB at 1 MiB per second keeps the good device busy for about two seconds, so its row is
    // still working when the first failure is reported.
    const std::string strFile = WriteFirmware(2 * 1024 * 1024);
    SetEdit(CSettingMaintDlg::IDC_EDIT_FIRMWARE, strFile);
    m_pSim->FailUploadAt(1, 40); // the device refuses the upload midway
    m_pSim->DropUploadAt(2, 30); // the connection drops midway
    m_pSim->SetUpgradeRefused(3, true); // the file arrives; the upgrade is refused
    Check({0, 1, 2, 3});
    Click(CSettingMaintDlg::IDC_BTN_UPGRADE);
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(1) == "Upload failed!"; }, 20000));
    // At once: the others are still on their way.
    EXPECT_NE(StateOf(0), ERow::Idle);
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(2) == "Upload failed!"; }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(3) == "Upgrade failed"; }, 20000));
    // The good one upgrades and comes back new.
    ASSERT_TRUE(PumpUntil([&] { return VersionOf(0) == "SIM-FS 4.1.0"; }, 20000));
    // The failed ones keep their version, stay failed after the dropped
    // device logged in again, and nothing was sent again.
    PumpUntil([&] { return Record(2)->Online == 1 && m_pSim->LoggedInSessions(2) == 1; }, 10000);
    // A further 1.2 seconds in which a repeated upload would show; the counts below must still be
    // 1.
    PumpUntil([] { return false; }, 1200);
    for (int n : {1, 2, 3}) {
        EXPECT_EQ(m_pSim->Upgrades(n), 0) << n;
        // One upload request per device: a failed row is not tried again by itself.
        EXPECT_EQ(CountReceived(n, "FILE_MESSAGE", 1), 1u) << n;
        EXPECT_EQ(VersionOf(n).toStdString(), m_pSim->FileSystemVersion(n)) << n;
    }
    EXPECT_EQ(StatusOf(1), "Upload failed!");
    EXPECT_EQ(StatusOf(2), "Upload failed!");
    EXPECT_EQ(StatusOf(3), "Upgrade failed");
    EXPECT_FALSE(m_pPage->IsUpgrading());
}

TEST_F(MaintPageTest, ConfigDownloadGivesTheDevicesFilesInsideTheFolder)
{
    // The second name contains a path on purpose; its file must end up in the folder as
    // ".._x.xml".
    StartDevices(3, 0, {"Lobby", "../x", "Yard"});
    CTempDir out;
    const std::string strYard = out.File("Yard.xml");
    // A file from an earlier download under the name the third device will use. Its content shows
    // whether the broken transfer touched it.
    WriteFileText(strYard, "kept");
    m_pSim->SetDownloadBreaks(2, true); // a broken download replaces nothing
    SetEdit(CSettingMaintDlg::IDC_EDIT_FOLDER, out.Path());
    Check({0, 1, 2});
    Click(CSettingMaintDlg::IDC_BTN_DOWNLOAD);
    EXPECT_TRUE(m_pPage->IsDownloadingCfg());
    // Ends when all three rows have ended, the failed one included.
    ASSERT_TRUE(PumpUntil([&] { return !m_pPage->IsDownloadingCfg(); }, 20000));
    EXPECT_EQ(StatusOf(0), "Config file download success");
    EXPECT_EQ(StatusOf(1), "Config file download success");
    EXPECT_EQ(StatusOf(2), "Config file download failed");
    EXPECT_EQ(ReadFileText(out.File("Lobby.xml")), m_pSim->ConfigFile(0));
    EXPECT_EQ(ReadFileText(out.File(".._x.xml")), m_pSim->ConfigFile(1));
    EXPECT_EQ(ReadFileText(strYard), "kept");
    // Nothing landed outside the folder or was left half-written.
    const std::filesystem::path parent = std::filesystem::path(out.Path()).parent_path().parent_path();
    EXPECT_FALSE(std::filesystem::exists(parent / "x.xml"));
    size_t nFiles = 0;
    for (const auto& e : std::filesystem::directory_iterator(out.Path())) {
        ++nFiles;
        // A partial file under another ending would fail here, and one more file of any kind would
        // raise the count above 3: the two new ones and the old Yard.xml.
        EXPECT_EQ(e.path().extension(), ".xml") << e.path();
    }
    EXPECT_EQ(nFiles, 3u);
    EXPECT_FALSE(m_pPage->Timers().IsActive(CSettingMaintDlg::TIMER_CFG_DOWNLOAD));
}

TEST_F(MaintPageTest, ConfigUploadAndItsFailure)
{
    // The file below has 8 + 400000 + 9 = 400017 bytes, which at 256 KiB per second takes about
    // one and a half seconds, so the running state can be checked first.
    StartDevices(2, 256 * 1024);
    const std::string strCfg = m_tmp.File("cfg.xml");
    std::string strText = "<CONFIG>";
    strText.append(400000, 'c');
    strText += "</CONFIG>";
    WriteFileText(strCfg, strText);
    // Only device 1 fails, so the two rows must end with different texts.
    m_pSim->FailUploadAt(1, 20);
    SetEdit(CSettingMaintDlg::IDC_EDIT_CONFIG, strCfg);
    Check({0, 1});
    Click(CSettingMaintDlg::IDC_BTN_UPLOAD);
    EXPECT_EQ(StatusOf(0), "Config file upload...");
    EXPECT_TRUE(m_pPage->IsUploadingCfg());
    // The flag drops when both rows have ended, whether well or not, so both texts can be read
    // directly afterwards.
    ASSERT_TRUE(PumpUntil([&] { return !m_pPage->IsUploadingCfg(); }, 20000));
    EXPECT_EQ(StatusOf(0), "Config file upload success");
    // The control's failure event names the configuration upload's text.
    EXPECT_EQ(StatusOf(1), "Config file upload failed");
    const std::vector<uint8_t> got = m_pSim->LastUpload(0);
    EXPECT_EQ(std::string(got.begin(), got.end()), strText);
    // Finished rows are not polled any more (the English texts contain the
    // progress text).
    PumpUntil([] { return false; }, 1200);
    EXPECT_EQ(StatusOf(0), "Config file upload success");
    EXPECT_FALSE(m_pPage->Timers().IsActive(CSettingMaintDlg::TIMER_CFG_UPLOAD));
    // The device runs with the file it took: fetched back, it is the same
    // file, byte for byte over its many chunks.
    CTempDir out;
    SetEdit(CSettingMaintDlg::IDC_EDIT_FOLDER, out.Path());
    Check({0});
    Click(CSettingMaintDlg::IDC_BTN_DOWNLOAD);
    ASSERT_TRUE(PumpUntil([&] { return !m_pPage->IsDownloadingCfg(); }, 20000));
    EXPECT_EQ(StatusOf(0), "Config file download success");
    // The device name "Cam 0" keeps its blank in the file name.
    EXPECT_EQ(ReadFileText(out.File("Cam 0.xml")), strText);
}

TEST_F(MaintPageTest, BusyGuardNamesTheRunningTransfer)
{
    // At 64 KiB per second the firmware of 4 MiB would need about 64 seconds and the configuration
    // of 2 MiB about 32, so a transfer is still running during all the refused clicks.
    StartDevices(2, 64 * 1024);
    const std::string strFile = WriteFirmware(4 * 1024 * 1024);
    const std::string strCfg = m_tmp.File("c.xml");
    WriteFileText(strCfg, std::string(2 * 1024 * 1024, 'x'));
    CTempDir out;
    SetEdit(CSettingMaintDlg::IDC_EDIT_FIRMWARE, strFile);
    SetEdit(CSettingMaintDlg::IDC_EDIT_CONFIG, strCfg);
    SetEdit(CSettingMaintDlg::IDC_EDIT_FOLDER, out.Path());
    struct {
        int nStart;
        const char* pszCommand; // restart, reset, set time
        const char* pszTransfer; // the transfer buttons
    } aCases[] = {
        {CSettingMaintDlg::IDC_BTN_DOWNLOAD, "Config file download...", "Config file download..."},
        {CSettingMaintDlg::IDC_BTN_UPLOAD, "Config file upload...", "Config file upload..."},
        {CSettingMaintDlg::IDC_BTN_UPGRADE, "Firmware Uploading...", "Upgrading..."},
    };
    for (const auto& c : aCases) {
        // The upgrade runs on device 1 because the upload case lifts the rate limit of device 0;
        // there it would no longer be slow.
        Check({c.nStart == CSettingMaintDlg::IDC_BTN_UPGRADE ? 1 : 0});
        Click(c.nStart);
        // An empty message shows that the transfer really started, so the refusals that follow
        // come from it.
        ASSERT_EQ(TakeMessage(), "") << c.nStart;
        // The test pumps no events between the start and these clicks, so the page cannot see the
        // transfer end in between.
        for (int nId : {CSettingMaintDlg::IDC_BTN_RESTART, CSettingMaintDlg::IDC_BTN_RESET,
                        CSettingMaintDlg::IDC_BTN_SET_TIME}) {
            Click(nId);
            EXPECT_EQ(TakeMessage(), c.pszCommand) << c.nStart << "/" << nId;
        }
        // The button that started the transfer is among these, so starting the same kind twice is
        // refused as well.
        for (int nId : {CSettingMaintDlg::IDC_BTN_UPGRADE, CSettingMaintDlg::IDC_BTN_UPLOAD,
                        CSettingMaintDlg::IDC_BTN_DOWNLOAD}) {
            Click(nId);
            EXPECT_EQ(TakeMessage(), c.pszTransfer) << c.nStart << "/" << nId;
        }
        if (c.nStart == CSettingMaintDlg::IDC_BTN_DOWNLOAD) {
            ASSERT_TRUE(PumpUntil([&] { return !m_pPage->IsDownloadingCfg(); }, 20000));
        }
        if (c.nStart == CSettingMaintDlg::IDC_BTN_UPLOAD) {
            // A rate of 0 removes the limit. At 64 KiB per second the rest would take about 32
            // seconds and exceed the 20 allowed below.
            m_pSim->SetUploadRate(0, 0);
            ASSERT_TRUE(PumpUntil([&] { return !m_pPage->IsUploadingCfg(); }, 20000));
        }
    }
    // None of the refused commands may have reached a device.
    EXPECT_EQ(CountReceived(0, "SYSTEM_CONTROL_MESSAGE", 1007) + CountReceived(1, "SYSTEM_CONTROL_MESSAGE", 1007) +
                  CountReceived(0, "SYSTEM_CONTROL_MESSAGE", 1005) + CountReceived(1, "SYSTEM_CONTROL_MESSAGE", 1002),
              0u);
}

TEST_F(MaintPageTest, ThreeRowsWithTheSecondRefused)
{
    StartDevices(3, 64 * 1024);
    const std::string strFile = WriteFirmware(1024 * 1024);
    // Rows are listed newest first: follow row order.
    std::vector<int> order = {0, 1, 2};
    // After the sort order[0] is the device in the top row, so the expectations can speak of
    // first, second and third row.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return RowOf(a) < RowOf(b); });
    // The second device is busy with another upload: the control refuses.
    ASSERT_EQ(g_pTravikCtrl->UploadFile(TravikIdOf(order[1]), 0, strFile), 0);
    SetEdit(CSettingMaintDlg::IDC_EDIT_FIRMWARE, strFile);
    Check({0, 1, 2});
    Click(CSettingMaintDlg::IDC_BTN_UPGRADE);
    EXPECT_EQ(TakeMessage(), "The operation failed. the file is not exsit!");
    EXPECT_EQ(StatusOf(order[0]), "Firmware Uploading...");
    EXPECT_EQ(StatusOf(order[1]), "Upload failed!");
    // The page stops at the refused row, so the third is neither started nor marked.
    EXPECT_EQ(StatusOf(order[2]), "");
    EXPECT_EQ(StateOf(order[2]), ERow::Idle);
    // What started stays followed.
    EXPECT_TRUE(m_pPage->IsUpgrading());
    EXPECT_TRUE(m_pPage->Timers().IsActive(CSettingMaintDlg::TIMER_FIRMWARE));
    // The restart is refused because the first row is still uploading, although the start as a
    // whole reported a failure.
    Click(CSettingMaintDlg::IDC_BTN_RESTART);
    EXPECT_EQ(TakeMessage(), "Firmware Uploading...");
}

TEST_F(MaintPageTest, BadInputIsRefusedAndChangesNothing)
{
    StartDevices(1);
    CTempDir out;
    // Each case has one thing wrong: either the path is empty, blank or does not exist while the
    // device is checked, or the path is usable and no device is checked. An nEdit of 0 marks a
    // button without an input field.
    struct {
        int nButton;
        int nEdit;
        std::string strValue;
        bool bCheck;
        const char* pszMessage;
    } aCases[] = {
        {CSettingMaintDlg::IDC_BTN_UPGRADE, CSettingMaintDlg::IDC_EDIT_FIRMWARE, "", true,
         "Please select file to be upgraded!"},
        {CSettingMaintDlg::IDC_BTN_UPLOAD, CSettingMaintDlg::IDC_EDIT_CONFIG, "  ", true,
         "Please select the config file!"},
        {CSettingMaintDlg::IDC_BTN_DOWNLOAD, CSettingMaintDlg::IDC_EDIT_FOLDER, "", true, "Please select save path!"},
        {CSettingMaintDlg::IDC_BTN_DOWNLOAD, CSettingMaintDlg::IDC_EDIT_FOLDER, "/nonexistent/folder", true,
         "Please select save path!"},
        {CSettingMaintDlg::IDC_BTN_UPGRADE, CSettingMaintDlg::IDC_EDIT_FIRMWARE, "/nonexistent.bin", true,
         "The operation failed. the file is not exsit!"},
        {CSettingMaintDlg::IDC_BTN_DOWNLOAD, CSettingMaintDlg::IDC_EDIT_FOLDER, out.Path(), false,
         "Please select the device for this operation!"},
        {CSettingMaintDlg::IDC_BTN_UPGRADE, CSettingMaintDlg::IDC_EDIT_FIRMWARE, "/etc/hostname", false,
         "Please select the device for this operation!"},
        {CSettingMaintDlg::IDC_BTN_RESTART, 0, "", false, "Please select the device for this operation!"},
        {CSettingMaintDlg::IDC_BTN_SET_TIME, 0, "", false, "Please select the device for this operation!"},
    };
    for (const auto& c : aCases) {
        if (c.nEdit)
            SetEdit(c.nEdit, c.strValue);
        Check(c.bCheck ? std::set<int>{0} : std::set<int>{});
        Click(c.nButton);
        EXPECT_EQ(TakeMessage(), c.pszMessage) << c.nButton << " " << c.strValue;
        // A refused start must leave no transfer flag set, or the next case would be answered by
        // the busy guard and not by its own message.
        EXPECT_FALSE(m_pPage->IsUpgrading() || m_pPage->IsUploadingCfg() || m_pPage->IsDownloadingCfg());
    }
    EXPECT_EQ(CountReceived(0, "FILE_MESSAGE", 1), 0u);
    EXPECT_EQ(CountReceived(0, "FILE_MESSAGE", 11), 0u);

    // Without the advanced right the destructive commands are refused.
    g_stUserRights.HighLeve = 0;
    Check({0});
    SetEdit(CSettingMaintDlg::IDC_EDIT_FIRMWARE, "/etc/hostname");
    m_pPage->ShowDevice(Record(0));
    // The storage answer has to arrive first: the format and unmount buttons ignore clicks while
    // disabled, and then no refusal would appear.
    ASSERT_TRUE(PumpUntil([&] { return m_pPage->Ctrl(CSettingMaintDlg::IDC_BTN_SD1_FORMAT)->isEnabled(); }));
    m_answers.asked.clear();
    for (int nId : {CSettingMaintDlg::IDC_BTN_RESTART, CSettingMaintDlg::IDC_BTN_RESET,
                    CSettingMaintDlg::IDC_BTN_UPGRADE, CSettingMaintDlg::IDC_BTN_SD1_FORMAT,
                    CSettingMaintDlg::IDC_BTN_SD1_UNMOUNT}) {
        Click(nId);
        EXPECT_EQ(TakeMessage(), "Without advanced operation permission, please contact administrator!") << nId;
    }
    // The right is checked before the question, so an operator without it is never asked to
    // confirm.
    EXPECT_TRUE(m_answers.asked.empty());
    PumpUntil([] { return false; }, 100);
    // The codes of reset, restart, format and unmount, the commands tried above.
    for (int nCode : {1002, 1007, 1017, 1018})
        EXPECT_EQ(CountReceived(0, "SYSTEM_CONTROL_MESSAGE", nCode), 0u) << nCode;
    EXPECT_EQ(CountReceived(0, "FILE_MESSAGE", 1), 0u);

    // The current device deleted: the page lets go of it.
    g_stUserRights.HighLeve = 1;
    {
        std::lock_guard lock(g_csDevInfo);
        // RemoveDeviceRecord() returns the next position, so the loop itself must not advance.
        for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end();)
            it = RemoveDeviceRecord(it, nullptr);
    }
    // The row disappears when the page has handled its events, so they are pumped before the list
    // is counted.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(List()->GetItemCount(), 0);
    // With the shown device deleted there is nothing to format, so the click must not start
    // waiting for an answer.
    Click(CSettingMaintDlg::IDC_BTN_SD1_FORMAT);
    EXPECT_FALSE(m_pPage->IsFormatting());
}

TEST_F(MaintPageTest, RowsStayInsideTheirGroupsWithWholeTexts)
{
    // The page at the widths of a narrow window, a 1024 and a 1366 pixel
    // screen, in both languages: every text whole, and each row of the
    // upgrade, configuration and restart groups inside its group box.
    using P = CSettingMaintDlg;
    const std::pair<int, std::vector<int>> aGroups[] =
        {{P::IDC_GROUP_UPGRADE,
          {P::IDC_LABEL_FIRMWARE, P::IDC_EDIT_FIRMWARE, P::IDC_BTN_BROWSE_FIRMWARE, P::IDC_BTN_UPGRADE}},
         {P::IDC_GROUP_CONFIG,
          {P::IDC_LABEL_CONFIG, P::IDC_EDIT_CONFIG, P::IDC_BTN_BROWSE_CONFIG, P::IDC_BTN_UPLOAD, P::IDC_LABEL_FOLDER,
           P::IDC_EDIT_FOLDER, P::IDC_BTN_BROWSE_FOLDER, P::IDC_BTN_DOWNLOAD}},
         {P::IDC_GROUP_RESTART, {P::IDC_BTN_RESTART, P::IDC_BTN_RESET, P::IDC_BTN_SET_TIME}}};
    for (int nLanguage : {LANGUAGE_SIMPLIFIED_CHINESE, LANGUAGE_ENGLISH}) {
        // Loaded before the page is made, because the page takes its texts when it is built.
        LoadStringTable(nLanguage);
        for (int nWidth : {640, 799, 1141}) {
            // A new page for each width and language, so no layout is carried over from the
            // previous round.
            CSettingMaintDlg page;
            page.resize(nWidth, 700);
            page.show();
            const std::string strWhere = "language " + std::to_string(nLanguage) + ", width " + std::to_string(nWidth);
            EXPECT_THAT(TextsCutOff(&page), ::testing::IsEmpty()) << strWhere;
            for (const auto& [nGroup, ids] : aGroups) {
                // Group and control rectangles are compared as they are, which needs both to be
                // measured from the same parent.
                const QRect rcGroup = page.Ctrl(nGroup)->geometry();
                for (int nId : ids) {
                    const QRect rc = page.Ctrl(nId)->geometry();
                    EXPECT_TRUE(rcGroup.contains(rc))
                        << strWhere << ": control " << nId << " at " << rc.x() << "+" << rc.width() << " in group "
                        << nGroup << " ending at " << rcGroup.right();
                }
            }
        }
    }
    LoadStringTable(LANGUAGE_ENGLISH);
}

} // namespace
