/*
 * Operates the real CLoginDlg through its widgets, found by their numeric object names, and then
 * checks the dialog's result, its last message id and the session globals. The fixture first
 * writes and loads the template user file and resets those globals, because a login reads users,
 * roles and the login history from shared lists. The second constructor argument selects the mode:
 * 0 logs in, 1 confirms the password of the running session. Remembered passwords, automatic
 * login, the history and a failing cloud login build on the same state.
 */
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/Md5.h"
#include "foundation/UserInfo.h"
#include "foundation/AppGlobals.h"
#include "shell/CLoginDlg.h"
#include "foundation/LoginSession.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStringTable(0);
        ASSERT_EQ(LoadUserInfo(), -1); // no file: the template is written
        // The second call finds the file the first one wrote, and so fills the user list with the
        // initial admin that the tests log in as.
        ASSERT_EQ(LoadUserInfo(), 0);
        g_nLoginType = 0;
        g_nAutoLogin = 0;
        g_nAutoRun = 0;
        g_bCmdAutoLogin = 0;
        g_bLoginServer = 0;
        g_szCurPassword.clear();
        SetCurUser("");
        g_stUserRights = _USER_RIGHTS{};
    }

    // Types user and password and presses the login button.
    static void Login(CLoginDlg& dlg, const QString& strUser, const QString& strPassword)
    {
        auto* pUser = dlg.findChild<QComboBox*>(QStringLiteral("1002"));
        auto* pPassword = dlg.findChild<QLineEdit*>(QStringLiteral("1003"));
        pUser->setEditText(strUser);
        // keyClicks adds to what is in the box, and several tests use one dialog for more than one
        // attempt.
        pPassword->clear();
        QTest::keyClicks(pPassword, strPassword);
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1000")), Qt::LeftButton);
    }

    CTestProgramDir m_prog;
};

TEST_F(LoginTest, AdminLogsInWithTheInitialPasswordAndTheSessionIsSet)
{
    CLoginDlg dlg(nullptr, 0, 0);
    dlg.OnInitDialog();
    dlg.show();
    Login(dlg, "admin", QString::fromStdString(GetInitialAdminPassword()));
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << dlg.LastMessage().toStdString();
    EXPECT_EQ(GetCurUser(), "admin");
    // The session keeps the upper-case MD5 digest, not the typed text; the confirmation mode later
    // compares against it.
    EXPECT_EQ(g_szCurPassword, MD5HexUpper(GetInitialAdminPassword()));
    EXPECT_EQ(g_stUserRights.TVWallMap, 1);
    ASSERT_EQ(g_lstLoginInfo.size(), 1u);
    EXPECT_EQ(g_lstLoginInfo.front().LastUsingFlg, 1);
    EXPECT_EQ(g_lstLoginInfo.front().Password, "") << "not remembered unless asked";
    EXPECT_NE(ReadFileText(m_prog.ConfigFile("UserInfo.xml")).find("<UserName>admin</UserName>"), std::string::npos);
}

TEST_F(LoginTest, RefusalsShowTheirMessageAndKeepTheDialogOpen)
{
    const std::string strDigest = MD5HexUpper(GetInitialAdminPassword());
    struct Case {
        QString user;
        QString password;
        // Id of the expected message: 223 and 224 for an empty user or password, 233 and 234 for
        // one over 32 characters, 226 for a wrong password and 227 for an unknown user. "Admin"
        // gives 227 because user names are case-sensitive.
        unsigned nMessage;
    } cases[] = {
        {"", "x", 223},
        {QString(33, 'u'), "x", 233},
        {QString(32, 'u'), "x", 227}, // 32 characters are accepted, the user is unknown
        {"admin", "", 224},
        {"admin", QString(33, 'p'), 234},
        {"admin", "wrong", 226},
        {"nobody", "x", 227},
        {"Admin", "x", 227},
        // The stored digest typed as the password is hashed like any text.
        {"admin", QString::fromStdString(strDigest), 226},
    };
    CLoginDlg dlg(nullptr, 0, 0);
    dlg.OnInitDialog();
    dlg.show();
    // All cases share one dialog, so each refusal must also leave it ready for the next attempt.
    for (const auto& c : cases) {
        Login(dlg, c.user, c.password);
        EXPECT_EQ(dlg.LastMessageId(), c.nMessage) << c.user.toStdString() << " / " << c.password.toStdString();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(dlg.isVisible());
    }
    // None of the refused attempts may leave a user in the session.
    EXPECT_EQ(GetCurUser(), "");
}

TEST_F(LoginTest, RightsComeFromTheRoleExceptForAdmin)
{
    _USER_INFO user;
    user.UserName = "guard";
    user.RoleName = "viewer";
    SetUserPassword(user, "pw1");
    g_lstUserInfo.push_back(user);
    // Copied after the password was set, so both users have the same password and differ only in
    // name and role.
    _USER_INFO none = user;
    none.UserName = "norights";
    none.RoleName = "nothing";
    g_lstUserInfo.push_back(none);
    _ROLE_INFO role;
    role.RoleName = "viewer";
    role.SurPTZ = 1;
    role.Alarm = 1;
    g_lstRoleInfo.push_back(role);

    CLoginDlg dlg(nullptr, 0, 0);
    dlg.OnInitDialog();
    dlg.show();
    Login(dlg, "norights", "pw1");
    // The password is right, but no role is called "nothing"; a user without a matching role is
    // refused instead of being let in without rights.
    EXPECT_EQ(dlg.LastMessageId(), 225u);
    Login(dlg, "guard", "pw1");
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(g_stUserRights.SurPTZ, 1);
    EXPECT_EQ(g_stUserRights.Alarm, 1);
    // Rights the role does not grant stay 0. TVWallMap is 1 for admin in the first test but 0
    // here.
    EXPECT_EQ(g_stUserRights.UserManager, 0);
    EXPECT_EQ(g_stUserRights.TVWallMap, 0);
}

// The blocks build on each other: the first login stores the password in the history, and each
// later dialog starts from that entry.
TEST_F(LoginTest, RememberedPasswordIsUsedButNeverShownAndAutoLoginSkipsTheWindow)
{
    const std::string strPassword = GetInitialAdminPassword();
    {
        CLoginDlg dlg(nullptr, 0, 0);
        dlg.OnInitDialog();
        dlg.findChild<QCheckBox*>(QStringLiteral("1006"))->setChecked(true);
        Login(dlg, "admin", QString::fromStdString(strPassword));
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
    }
    ASSERT_EQ(g_lstLoginInfo.front().SaveFlg, 1);
    // What is remembered is the digest, never the typed password.
    EXPECT_EQ(g_lstLoginInfo.front().Password, MD5HexUpper(strPassword));

    {
        CLoginDlg dlg(nullptr, 0, 0);
        dlg.OnInitDialog();
        auto* pPassword = dlg.findChild<QLineEdit*>(QStringLiteral("1003"));
        EXPECT_TRUE(dlg.IsUsingRememberedPassword());
        // The digest must not be readable through the password box either.
        EXPECT_EQ(pPassword->text().toStdString().find(MD5HexUpper(strPassword)), std::string::npos);
        // Nothing has been typed, so this login can only succeed with the remembered password.
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1000")), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << dlg.LastMessage().toStdString();
    }
    {
        // Editing the box drops the remembered password.
        CLoginDlg dlg(nullptr, 0, 0);
        dlg.OnInitDialog();
        dlg.show();
        auto* pPassword = dlg.findChild<QLineEdit*>(QStringLiteral("1003"));
        // A single key is enough to count as editing, even one that adds no character.
        QTest::keyClick(pPassword, Qt::Key_Backspace);
        EXPECT_FALSE(dlg.IsUsingRememberedPassword());
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1000")), Qt::LeftButton);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
    {
        g_nAutoLogin = 1;
        CLoginDlg dlg(nullptr, 0, 0);
        // exec() has to return by itself: nobody presses a button here, so a dialog that waited
        // for input would hang the test.
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
    }
}

TEST_F(LoginTest, CommandLineAutoLoginNeedsAnOptedInPassword)
{
    _LOGIN_INFO login;
    login.UserName = "admin";
    login.Password = MD5HexUpper(GetInitialAdminPassword());
    login.SaveFlg = 0; // a digest left in the file without the operator's consent
    login.LastUsingFlg = 1;
    g_lstLoginInfo.push_back(login);
    g_bCmdAutoLogin = 1;
    CLoginDlg dlg(nullptr, 0, 0);
    dlg.OnInitDialog();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // The same message as for an empty password: without SaveFlg the stored digest is ignored,
    // even though the command line asks for automatic login.
    EXPECT_EQ(dlg.LastMessageId(), 224u);
}

TEST_F(LoginTest, HistoryKeepsFiveEntriesAndOneLastUsed)
{
    // Seven logins, user0 to user6, into a history of five: the oldest two drop out, so user2 is
    // at the front and user6 at the back.
    for (int i = 0; i < 7; ++i)
        RecordLogin("user" + std::to_string(i), "D", false, "", "", 0);
    ASSERT_EQ(g_lstLoginInfo.size(), 5u);
    EXPECT_EQ(g_lstLoginInfo.front().UserName, "user2");
    int nLast = 0;
    for (const auto& l : g_lstLoginInfo)
        nLast += l.LastUsingFlg;
    // The flags add up to 1, so recording a login also clears the mark of the one before.
    EXPECT_EQ(nLast, 1);
    EXPECT_EQ(g_lstLoginInfo.back().LastUsingFlg, 1);
}

TEST_F(LoginTest, ConfirmationModeChecksTheSessionPassword)
{
    // Confirmation mode takes both the user and the password digest from the session, so they are
    // set by hand instead of logging in first.
    SetCurUser("admin");
    g_szCurPassword = MD5HexUpper("secret");
    CLoginDlg dlg(nullptr, 1, 0);
    dlg.OnInitDialog();
    dlg.show();
    // Over a running main window it is a dialog with the window manager's
    // frame and its own title, never a frameless piece of the page.
    EXPECT_FALSE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dlg.windowTitle(), ResText(271));
    auto* pUser = dlg.findChild<QComboBox*>(QStringLiteral("1002"));
    // The user is fixed to the one of the session; only the password can be entered.
    EXPECT_FALSE(pUser->isEnabled());
    EXPECT_EQ(pUser->currentText(), QStringLiteral("admin"));
    EXPECT_TRUE(dlg.findChild<QCheckBox*>(QStringLiteral("1418"))->isVisible());
    auto* pPassword = dlg.findChild<QLineEdit*>(QStringLiteral("1003"));
    QTest::keyClicks(pPassword, "wrong");
    // Return in the password box does the same as the login button.
    QTest::keyClick(pPassword, Qt::Key_Return);
    EXPECT_EQ(dlg.LastMessageId(), 226u);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible()) << "Escape never closes the login";
    pPassword->clear();
    QTest::keyClicks(pPassword, "secret");
    QTest::keyClick(pPassword, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(LoginTest, CloudLoginWithoutTheServiceFailsAndKeepsTheDevices)
{
    _DEV_INFO dev;
    dev.DevName = "local";
    g_lstDevInfo.push_back(dev);
    CLoginDlg dlg(nullptr, 0, 0);
    dlg.OnInitDialog();
    dlg.show();
    QTest::mouseClick(dlg.findChild<QCheckBox*>(QStringLiteral("1013")), Qt::LeftButton);
    EXPECT_EQ(g_nLoginType, 1);
    dlg.findChild<QLineEdit*>(QStringLiteral("1014"))->setText("cloud.example.invalid");
    // The top-level domain .invalid is reserved and never resolves, so the login fails without
    // depending on a real server.
    Login(dlg, "someone", "pw");
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // Only the beginning is compared, which leaves the rest of the message free to give details.
    EXPECT_TRUE(dlg.LastMessage().startsWith(ResText(1443)));
    // A failed cloud login must not replace or empty the local device list.
    ASSERT_EQ(g_lstDevInfo.size(), 1u);
    EXPECT_EQ(g_lstDevInfo.front().DevName, "local");
    // SetUp of this fixture does not clear the device list, so the test removes its own device.
    g_lstDevInfo.clear();
    g_nLoginType = 0;
}

} // namespace
