// The forwarding service page offscreen: the automatic start from
// Config/ForwardInfo.xml on timer 1001, OK and Modify against the relay
// library's real forwarding server on loopback, the saved file, and the
// page on its tab of the system configuration dialog.
#include "admin/CSysSettingDlg.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/XmlFile.h"
#include "platform/CForwardDlg.h"
#include "platform/CForwardModule.h"
#include "platform/ForwardInfoFile.h"
#include "sdk/wz/WZ.h"
#include "sdk/wz/WzProtocol.h"
#include "shell/Module.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

#include <unistd.h>

namespace {

// The page's controls carry their numeric id, in decimal, as Qt object name. findChild gives null
// for an id that is not there, and the tests use the result without a check, so a wrong id crashes
// the test instead of failing it.
template <class T>
T* Ctl(QWidget& w, int nId)
{
    return w.findChild<T*>(QString::number(nId));
}

class ForwardPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Paired with WZ_Release in TearDown. Tests that call TearDown and SetUp by hand must keep
        // the two in step.
        WZ_Init();
        g_nLoginType = 0;
        m_pPage = std::make_unique<CForwardDlg>();
        // The first entry is not this machine's: a saved address must be
        // found in the list, not taken from its head.
        m_pPage->SetAddressList({"192.0.2.1", "127.0.0.1"});
        // From here the page's timers move only when Fire advances them, so a test can look at the
        // page before and after the automatic start without waiting.
        m_pPage->Timers().UseManualClock();
    }
    void TearDown() override
    {
        // The page goes before the library is released, since a test may leave its forwarding
        // server running.
        m_pPage.reset();
        WZ_Release();
        g_nLoginType = 0;
    }
    // Kept apart from SetUp so that a test can first place a ForwardInfo.xml or change the login
    // type.
    void Init() { m_pPage->OnInitDialog(); }
    void Fire() { m_pPage->Timers().AdvanceBy(CForwardDlg::AUTOSTART_MS); }
    // Port 0 lets the system pick a free port, so the tests do not clash with a port in use; the
    // real one comes from WZ_GetServerPort. The user count 3 differs from the template's 10, which
    // shows whether the page took its numbers from this file.
    void WriteInfo(const std::string& strRunning, const std::string& strAddress)
    {
        WriteFileText(m_program.ConfigFile("ForwardInfo.xml"),
                      "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<Forwarded>\n<Forward IPAddr=\"" + strAddress +
                          "\" Port=\"0\" ChannelCount=\"4\" UserCount=\"3\" Running=\"" + strRunning +
                          "\"/>\n</Forwarded>\n");
    }
    CForwardInfo Saved()
    {
        CForwardInfo info;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failed load the caller goes on with whatever info then holds.
        EXPECT_TRUE(LoadForwardInfo(&info));
        return info;
    }

    CTestProgramDir m_program;
    std::unique_ptr<CForwardDlg> m_pPage;
};

TEST_F(ForwardPageTest, FirstStartWritesTheTemplateAndOkStartsAndStopsTheServer)
{
    Init();
    EXPECT_EQ(Ctl<QLineEdit>(*m_pPage, CForwardDlg::IDC_PORT)->text(), "8899");
    EXPECT_EQ(Ctl<QLineEdit>(*m_pPage, CForwardDlg::IDC_USERS)->text(), "10");
    EXPECT_EQ(Ctl<QLineEdit>(*m_pPage, CForwardDlg::IDC_CHANNELS)->text(), "100");
    EXPECT_FALSE(Ctl<QPushButton>(*m_pPage, CForwardDlg::IDC_MODIFY)->isEnabled());
    ASSERT_TRUE(m_pPage->Timers().IsActive(CForwardDlg::TIMER_AUTOSTART));
    // No file was written before, so this start finds none: it creates the template, ends the
    // timer and leaves the server stopped.
    Fire();
    EXPECT_FALSE(m_pPage->Timers().IsActive(CForwardDlg::TIMER_AUTOSTART));
    // The template is its text alone.
    const std::string strFile = ReadFileText(ForwardInfoPath());
    // Text written together with the unused rest of a buffer would show up here as NUL bytes.
    EXPECT_EQ(strFile.find('\0'), std::string::npos);
    EXPECT_NE(strFile.find("<Forwarded>"), std::string::npos);
    EXPECT_FALSE(m_pPage->IsRunning());
    EXPECT_EQ(WZ_GetServerPort(), 0);

    // OK with the box set on the loopback address: the server runs there.
    Ctl<QComboBox>(*m_pPage, CForwardDlg::IDC_ADDRESS)->setCurrentIndex(1);
    Ctl<QLineEdit>(*m_pPage, CForwardDlg::IDC_PORT)->setText("0");
    Ctl<QCheckBox>(*m_pPage, CForwardDlg::IDC_ENABLE)->setChecked(true);
    Ctl<QPushButton>(*m_pPage, CForwardDlg::IDC_OK)->click();
    ASSERT_TRUE(m_pPage->IsRunning());
    EXPECT_EQ(m_pPage->LastMessage(), CForwardDlg::IDS_RUNNED);
    const int nPort = WZ_GetServerPort();
    ASSERT_GT(nPort, 0);
    // A real connection proves that something listens on the port, beyond what the page and the
    // library report about themselves.
    const int fd = wz::ConnectTcp("127.0.0.1", nPort, 3000);
    EXPECT_GE(fd, 0);
    // The check above does not end the test, so a failed connect still gets here and must not
    // reach close.
    if (fd >= 0)
        ::close(fd);
    CForwardInfo info = Saved();
    EXPECT_EQ(info.strAddress, "127.0.0.1");
    EXPECT_EQ(info.nRunning, 1);

    // OK again with the box set changes nothing.
    Ctl<QPushButton>(*m_pPage, CForwardDlg::IDC_OK)->click();
    // The port field still says 0, so a restarted server would be given a port anew; the unchanged
    // number indicates that the first server kept running.
    EXPECT_EQ(WZ_GetServerPort(), nPort);

    // Cleared: stopped and saved so.
    Ctl<QCheckBox>(*m_pPage, CForwardDlg::IDC_ENABLE)->setChecked(false);
    Ctl<QPushButton>(*m_pPage, CForwardDlg::IDC_OK)->click();
    EXPECT_FALSE(m_pPage->IsRunning());
    EXPECT_EQ(m_pPage->LastMessage(), CForwardDlg::IDS_STOPED);
    EXPECT_EQ(WZ_GetServerPort(), 0);
    EXPECT_EQ(Saved().nRunning, 0);
}

TEST_F(ForwardPageTest, AutomaticStartKeepsTheFilesAddressOrStartsNothing)
{
    struct Case {
        const char* pszWhat;
        std::string strAddress;
        std::string strRunning;
        bool bStarts;
    };
    const Case cases[] = {
        {"running on an address of this machine", "127.0.0.1", "1", true},
        {"running on an address this machine lost", "198.51.100.7", "1", false},
        {"saved as stopped", "127.0.0.1", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // The framework has already called SetUp for the first case. Later ones need a new page
        // and a stopped server; m_program stays, so WriteInfo replaces the file of the case
        // before.
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        WriteInfo(c.strRunning, c.strAddress);
        Init();
        Fire();
        EXPECT_EQ(m_pPage->IsRunning(), c.bStarts);
        // The box follows the server, not the file: in the second case the file says running, yet
        // the box must be clear.
        EXPECT_EQ(Ctl<QCheckBox>(*m_pPage, CForwardDlg::IDC_ENABLE)->isChecked(), c.bStarts);
        // The numbers are loaded in all three cases, even where nothing starts.
        EXPECT_EQ(Ctl<QLineEdit>(*m_pPage, CForwardDlg::IDC_USERS)->text(), "3");
        EXPECT_EQ(WZ_GetServerPort() > 0, c.bStarts);
        if (c.bStarts) {
            EXPECT_EQ(Ctl<QComboBox>(*m_pPage, CForwardDlg::IDC_ADDRESS)->currentText(), "127.0.0.1");
            // A later save writes the address the server runs on.
            ASSERT_TRUE(m_pPage->SaveForwardInfo());
            EXPECT_EQ(Saved().strAddress, "127.0.0.1");
        }
    }
}

TEST_F(ForwardPageTest, ModifyFollowsTheNumbersAndACloudLoginStartsNothing)
{
    WriteInfo("1", "127.0.0.1");
    Init();
    Fire();
    ASSERT_TRUE(m_pPage->IsRunning());
    auto* pUsers = Ctl<QLineEdit>(*m_pPage, CForwardDlg::IDC_USERS);
    auto* pModify = Ctl<QPushButton>(*m_pPage, CForwardDlg::IDC_MODIFY);
    pUsers->setText("3"); // the same value
    // Modify compares the text with the value in force, so typing the loaded 3 again does not
    // enable it, while 12 does.
    EXPECT_FALSE(pModify->isEnabled());
    pUsers->setText("12");
    EXPECT_TRUE(pModify->isEnabled());
    pModify->click();
    EXPECT_EQ(m_pPage->LastMessage(), CForwardDlg::IDS_MODIFY_OK);
    // After the save 12 is the value in force, so there is nothing left to modify.
    EXPECT_FALSE(pModify->isEnabled());
    EXPECT_EQ(Saved().strUsers, "12");

    TearDown();
    SetUp();
    // Set after SetUp, which resets it to 0, and before Init, which decides whether to start the
    // timer. The file saved above is still in place, so a missing file is not what keeps the timer
    // off.
    g_nLoginType = 1;
    Init();
    EXPECT_FALSE(m_pPage->Timers().IsActive(CForwardDlg::TIMER_AUTOSTART));
}

TEST_F(ForwardPageTest, BrokenFileIsKeptAndUnsavedSettingsLeaveItAlone)
{
    WriteFileText(m_program.ConfigFile("ForwardInfo.xml"), "<Forwarded><Forward");
    // A save into a broken file writes nothing.
    Init();
    EXPECT_FALSE(m_pPage->SaveForwardInfo());
    // The broken text must survive byte for byte, as it may be the only copy of the user's
    // settings.
    EXPECT_EQ(ReadFileText(ForwardInfoPath()), "<Forwarded><Forward");
    // The start-up read keeps it as .bad and writes the template.
    Fire();
    EXPECT_TRUE(std::filesystem::exists(ForwardInfoPath() + ".bad"));
    // The same call that failed above now succeeds, because the template gives it a well-formed
    // file to save into; 8899 below is the template's port.
    EXPECT_TRUE(m_pPage->SaveForwardInfo());
    EXPECT_EQ(Saved().strPort, "8899");
}

TEST_F(ForwardPageTest, MessagesShowCentredOverTheDialogThatHoldsThePage)
{
    // The page on a tab of a dialog, as the system configuration shows it.
    QDialog host;
    host.setGeometry(300, 200, 800, 560);
    // The host owns this page and deletes it at the end of the test body, before TearDown releases
    // the library. The fixture's own page is left uninitialised here.
    auto* pPage = new CForwardDlg(&host);
    pPage->setGeometry(180, 40, 600, 480);
    pPage->SetAddressList({"127.0.0.1"});
    pPage->Timers().UseManualClock();
    pPage->OnInitDialog();
    host.show();
    Ctl<QLineEdit>(*pPage, CForwardDlg::IDC_PORT)->setText("0");
    Ctl<QCheckBox>(*pPage, CForwardDlg::IDC_ENABLE)->setChecked(true);
    Ctl<QPushButton>(*pPage, CForwardDlg::IDC_OK)->click();
    ASSERT_TRUE(pPage->IsRunning());
    CResMsgDlg* pBox = pPage->MsgBox();
    ASSERT_NE(pBox, nullptr);
    EXPECT_TRUE(pBox->isVisible());
    EXPECT_TRUE(pBox->isWindow());
    EXPECT_EQ(pBox->parentWidget(), &host);
    // The host's centre is near (700, 480) on the screen: 300 + 800/2 and 200 + 560/2. The page's
    // own centre, (300, 240), taken as a screen position would be about 640 away in manhattan
    // length, far over the 4 allowed for rounding.
    const QPoint d = pBox->frameGeometry().center() - host.frameGeometry().center();
    EXPECT_LE(d.manhattanLength(), 4) << "centred over the dialog, not placed by the page's own coordinates";
    EXPECT_EQ(pBox->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT))->text(), ResText(CForwardDlg::IDS_RUNNED));
    // The next message reuses the box.
    Ctl<QCheckBox>(*pPage, CForwardDlg::IDC_ENABLE)->setChecked(false);
    Ctl<QPushButton>(*pPage, CForwardDlg::IDC_OK)->click();
    EXPECT_EQ(pPage->MsgBox(), pBox);
    EXPECT_EQ(pBox->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT))->text(), ResText(CForwardDlg::IDS_STOPED));
}

TEST(ForwardModule, PageStandsOnTheForwardingTab)
{
    CTestProgramDir program;
    CForwardModule module;
    // Registered before the dialog exists, since the dialog gets this tab's page from the module.
    // The inner scope destroys the dialog, and the page with it, before the module is
    // unregistered.
    RegisterModule(module);
    {
        CSysSettingDlg dlg;
        dlg.OnInitDialog();
        EXPECT_NE(dynamic_cast<CForwardDlg*>(dlg.Page(ESysSettingTab::Forward)), nullptr);
        // Both must name the same object, so the module knows the page the dialog really shows.
        EXPECT_EQ(module.Page(), dlg.Page(ESysSettingTab::Forward));
    }
    UnregisterModule(module);
}

} // namespace
