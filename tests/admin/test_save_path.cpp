// The storage path of snapshots and manual records as the running program
// has it: the path stored in the user's login-history entry is the one in
// use after the login, the page made before a login shows the user's path
// whenever it opens, and a save is in use at once and on disk.
#include "admin/CSysSettingDlg.h"
#include "compat/ModuleDir.h"
#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/LoginSession.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "support/TestSupport.h"
#include "video/SaveFolder.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class SavePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStringTable(LANGUAGE_SIMPLIFIED_CHINESE);
        g_nLanguage = LANGUAGE_SIMPLIFIED_CHINESE;
        g_nLoginType = 0;
        g_lstLoginInfo.clear();
        g_strSavePath.clear();
        // Two users in the history, one with a stored folder, as the file
        // holds them.
        for (auto [strUser, strPath] : {std::pair{"admin", ""}, std::pair{"operator", "/srv/vq/存储"}}) {
            _LOGIN_INFO entry;
            entry.UserName = strUser;
            entry.SavePath = strPath;
            g_lstLoginInfo.push_back(entry);
        }
        ASSERT_TRUE(SaveUserInfo());
        g_lstLoginInfo.clear();
        ASSERT_EQ(LoadUserInfo(), 0);
    }
    void TearDown() override
    {
        m_pDlg.reset();
        g_lstLoginInfo.clear();
        g_strSavePath.clear();
        SetCurUser("");
    }
    void Login(const std::string& strUser)
    {
        SetCurUser(strUser);
        RecordLogin(strUser, "", false, "", "", 0);
    }
    QLineEdit* Edit() const
    {
        return m_pDlg->findChild<QLineEdit*>(QString::number(CSettingSavePath::IDC_PATH));
    }
    CSettingSavePath* Page() const
    {
        return static_cast<CSettingSavePath*>(m_pDlg->Page(ESysSettingTab::SavePath));
    }

    CTestProgramDir m_progDir;
    std::unique_ptr<CSysSettingDlg> m_pDlg;
};

// The main window makes the dialog once; the user logged in (or logged in
// again as another user) finds his own stored path in the field and in use.
TEST_F(SavePathTest, TheStoredPathIsShownAndUsedForTheUserLoggedIn)
{
    Login("admin");
    m_pDlg = std::make_unique<CSysSettingDlg>();
    m_pDlg->OnInitDialog();
    m_pDlg->show();
    EXPECT_EQ(Edit()->text(), "");
    // Nothing set: the program folder's folders are named in the empty field.
    EXPECT_TRUE(Edit()->placeholderText().contains(QString::fromStdString(GetModuleDir() + "Picture")));
    EXPECT_EQ(SnapshotFolder(), GetModuleDir() + "Picture/");
    m_pDlg->hide();

    Login("operator");
    EXPECT_EQ(g_strSavePath, "/srv/vq/存储");
    EXPECT_EQ(SnapshotFolder(), "/srv/vq/存储/");
    EXPECT_EQ(RecordFolder(), "/srv/vq/存储/");
    m_pDlg->show();
    EXPECT_EQ(Edit()->text(), QString::fromUtf8("/srv/vq/存储"));
    EXPECT_EQ(Page()->SavedPath(), "/srv/vq/存储");
}

// A saved path is in use at once and in UserInfo.xml at once (the file is
// read back as the next start reads it); the other entry keeps its own.
TEST_F(SavePathTest, ASaveIsInUseAndWrittenAtOnce)
{
    Login("admin");
    m_pDlg = std::make_unique<CSysSettingDlg>();
    m_pDlg->OnInitDialog();
    m_pDlg->show();
    Edit()->setText(QString::fromUtf8(" /data/抓图 "));
    m_pDlg->findChild<QPushButton*>(QString::number(CSettingSavePath::IDC_SAVE))->click();
    EXPECT_EQ(Page()->LastMessage(), CSettingSavePath::IDS_SAVED);
    EXPECT_EQ(SnapshotFolder(), "/data/抓图/");

    g_lstLoginInfo.clear();
    ASSERT_EQ(LoadUserInfo(), 0);
    ASSERT_EQ(g_lstLoginInfo.size(), 2u);
    EXPECT_EQ(FindLogin("admin")->SavePath, "/data/抓图");
    EXPECT_EQ(FindLogin("operator")->SavePath, "/srv/vq/存储");
}

} // namespace
