// The system configuration dialog: its tabs after a local and a cloud
// login, pages installed by other subsystems, the display options and the
// storage path of the logged-in user.
#include "admin/CAdminModule.h"
#include "admin/CSysSettingDlg.h"
#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "shell/CEmptyPage.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include <gtest/gtest.h>

namespace {

class SysSettingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStringTable(LANGUAGE_ENGLISH);
        g_nLanguage = LANGUAGE_ENGLISH;
        g_nLoginType = 0;
        g_szCurUser = "admin";
        g_lstLoginInfo.clear();
        _LOGIN_INFO entry;
        entry.UserName = "admin";
        entry.SavePath = "/srv/vq/snapshots";
        g_lstLoginInfo.push_back(entry);
    }
    void TearDown() override
    {
        m_pDlg.reset();
        g_lstLoginInfo.clear();
        g_nLoginType = 0;
        for (int i = 0; i < SYS_SETTING_TAB_COUNT; ++i)
            SetSysSettingPageFactory(static_cast<ESysSettingTab>(i), {});
    }
    void Open()
    {
        m_pDlg = std::make_unique<CSysSettingDlg>();
        m_pDlg->OnInitDialog();
        m_pDlg->show();
    }
    template <class T>
    T* Ctl(int nId)
    {
        auto* p = m_pDlg->findChild<T*>(QString::number(nId));
        EXPECT_NE(p, nullptr) << nId;
        return p;
    }
    QStringList Tabs() const
    {
        QStringList lst;
        for (int i = 0; i < m_pDlg->TabCtrl()->count(); ++i)
            lst << m_pDlg->TabCtrl()->tabText(i);
        return lst;
    }
    CTestProgramDir m_progDir; // a save writes Config/UserInfo.xml there
    std::unique_ptr<CSysSettingDlg> m_pDlg;
};

TEST_F(SysSettingTest, EightTabsAfterALocalLoginSixAfterACloudLoginAndPlaceholdersWithTheirTitles)
{
    Open();
    EXPECT_EQ(Tabs(), QStringList({"Storage", "Patrol", "PTZ", "Joystick", "Switch Stream", "Time/Alarm Set",
                                   "Broadcast Set", "Forward Service Setting"}));
    EXPECT_EQ(m_pDlg->windowTitle(), "System Configuration");
    EXPECT_TRUE(m_pDlg->Page(ESysSettingTab::SavePath)->isVisible());
    for (ESysSettingTab e : {ESysSettingTab::Patrol, ESysSettingTab::PtzProtocol, ESysSettingTab::Keyboard,
                             ESysSettingTab::AlarmAudio, ESysSettingTab::Broadcast, ESysSettingTab::Forward}) {
        ASSERT_TRUE(m_pDlg->IsPlaceholder(e));
        EXPECT_EQ(static_cast<CEmptyPage*>(m_pDlg->Page(e))->Title(),
                  ResText(CSysSettingDlg::TAB_TEXTS[size_t(e)]));
        EXPECT_FALSE(m_pDlg->Page(e)->isVisible());
    }
    m_pDlg->TabCtrl()->setCurrentIndex(4);
    EXPECT_TRUE(m_pDlg->Page(ESysSettingTab::SwitchStream)->isVisible());
    EXPECT_FALSE(m_pDlg->Page(ESysSettingTab::SavePath)->isVisible());

    g_nLoginType = 1;
    Open();
    EXPECT_EQ(Tabs().size(), 6);
    // The pages of the two missing tabs exist all the same.
    EXPECT_NE(m_pDlg->Page(ESysSettingTab::Forward), nullptr);
}

TEST_F(SysSettingTest, EveryTabTitleIsShownWholeInBothLanguages)
{
    // No tab hides behind the tab bar's scroll buttons: the dialog grows
    // to its bar, and the pages take the width it grew to.
    for (int nLanguage : {LANGUAGE_SIMPLIFIED_CHINESE, LANGUAGE_ENGLISH}) {
        LoadStringTable(nLanguage);
        g_nLanguage = nLanguage;
        Open();
        QTabBar* pTab = m_pDlg->TabCtrl();
        ASSERT_EQ(pTab->count(), SYS_SETTING_TAB_COUNT);
        EXPECT_LE(pTab->geometry().right(), m_pDlg->rect().right()) << nLanguage;
        for (int i = 0; i < pTab->count(); ++i)
            EXPECT_LE(pTab->tabRect(i).right(), pTab->width() - 1)
                << nLanguage << " " << pTab->tabText(i).toStdString();
        EXPECT_EQ(m_pDlg->Page(ESysSettingTab::SavePath)->width(), m_pDlg->width() - 20) << nLanguage;
    }
    LoadStringTable(LANGUAGE_ENGLISH);
    g_nLanguage = LANGUAGE_ENGLISH;
}

TEST_F(SysSettingTest, AnInstalledPageTakesThePlaceholdersPlace)
{
    SetSysSettingPageFactory(ESysSettingTab::PtzProtocol, [](QWidget* pParent) {
        auto* p = new QWidget(pParent);
        p->setObjectName("332");
        return p;
    });
    Open();
    EXPECT_FALSE(m_pDlg->IsPlaceholder(ESysSettingTab::PtzProtocol));
    EXPECT_EQ(m_pDlg->Page(ESysSettingTab::PtzProtocol)->objectName(), "332");
    auto* pLater = new QWidget;
    m_pDlg->SetPage(ESysSettingTab::Keyboard, pLater);
    EXPECT_EQ(m_pDlg->Page(ESysSettingTab::Keyboard), pLater);
    m_pDlg->TabCtrl()->setCurrentIndex(3);
    EXPECT_TRUE(pLater->isVisible());
}

TEST_F(SysSettingTest, DisplayOptionsShowAndStoreTheSettings)
{
    g_nDefDisplayMode = 5; // not in the list
    g_nCapturePicFmt = 3; // not a known format
    g_nAutoSwitchStream = 1;
    g_nExitConfirm = 1;
    Open();
    using S = CSetSwitchStreamDlg;
    auto* pCombo = Ctl<QComboBox>(S::IDC_DISPLAY_MODE);
    EXPECT_EQ(pCombo->currentText(), "4");
    EXPECT_TRUE(Ctl<QRadioButton>(S::IDC_FMT_BMP)->isChecked());
    EXPECT_TRUE(Ctl<QCheckBox>(S::IDC_AUTO_SWITCH)->isChecked());

    pCombo->setCurrentIndex(pCombo->findText("13"));
    emit pCombo->activated(pCombo->currentIndex());
    EXPECT_EQ(g_nDefDisplayMode, 13);
    Ctl<QRadioButton>(S::IDC_FMT_RAW)->click();
    EXPECT_EQ(g_nCapturePicFmt, 0);
    Ctl<QRadioButton>(S::IDC_FMT_JPG)->click();
    EXPECT_EQ(g_nCapturePicFmt, 1);
    Ctl<QCheckBox>(S::IDC_AUTO_SWITCH)->click();
    EXPECT_EQ(g_nAutoSwitchStream, 0);
    Ctl<QCheckBox>(S::IDC_LAST_FRAME)->click();
    EXPECT_EQ(g_nShowLastFrame, 1);
    Ctl<QCheckBox>(S::IDC_LAST_FRAME)->click();
    EXPECT_EQ(g_nShowLastFrame, 0);

    // The exit password box follows the setting each time the dialog shows.
    Ctl<QCheckBox>(S::IDC_EXIT_CONFIRM)->click();
    EXPECT_EQ(g_nExitConfirm, 0);
    m_pDlg->hide();
    g_nExitConfirm = 1;
    m_pDlg->show();
    EXPECT_TRUE(Ctl<QCheckBox>(S::IDC_EXIT_CONFIRM)->isChecked());
}

TEST_F(SysSettingTest, TheSavePathBelongsToTheLoggedInUsersHistoryEntry)
{
    Open();
    using P = CSettingSavePath;
    auto* pPage = static_cast<P*>(m_pDlg->Page(ESysSettingTab::SavePath));
    auto* pEdit = Ctl<QLineEdit>(P::IDC_PATH);
    EXPECT_EQ(pEdit->text(), "/srv/vq/snapshots");

    pEdit->setText("   ");
    Ctl<QPushButton>(P::IDC_SAVE)->click();
    EXPECT_EQ(pPage->LastMessage(), P::IDS_EMPTY);
    EXPECT_EQ(g_lstLoginInfo.front().SavePath, "/srv/vq/snapshots");

    pEdit->setText("  /data/clips  ");
    Ctl<QPushButton>(P::IDC_SAVE)->click();
    EXPECT_EQ(pPage->LastMessage(), P::IDS_SAVED);
    EXPECT_EQ(g_lstLoginInfo.front().SavePath, "/data/clips");

    // An unsaved edit is dropped by a tab change.
    pEdit->setText("/not/saved");
    m_pDlg->TabCtrl()->setCurrentIndex(1);
    m_pDlg->TabCtrl()->setCurrentIndex(0);
    EXPECT_EQ(pEdit->text(), "/data/clips");

    // Too long for the history entry: refused, nothing cut.
    pEdit->setText("/" + QString(1023, 'x'));
    Ctl<QPushButton>(P::IDC_SAVE)->click();
    EXPECT_EQ(pPage->LastMessage(), P::IDS_TOO_LONG);
    EXPECT_EQ(g_lstLoginInfo.front().SavePath, "/data/clips");
    pEdit->setText("/" + QString(1022, 'x'));
    Ctl<QPushButton>(P::IDC_SAVE)->click();
    EXPECT_EQ(pPage->LastMessage(), P::IDS_SAVED);

    // A user without a history entry is told that nothing was stored.
    g_szCurUser = "guest";
    pEdit->setText("/tmp/guest");
    Ctl<QPushButton>(P::IDC_SAVE)->click();
    EXPECT_EQ(pPage->LastMessage(), P::IDS_NO_LOGIN_ENTRY);

    // Browse fills the edit only; Cancel empties it.
    pPage->SetFolderChooser([](QWidget*, const QString&) { return QString("/media/usb"); });
    Ctl<QPushButton>(P::IDC_BROWSE)->click();
    EXPECT_EQ(pEdit->text(), "/media/usb");
    Ctl<QPushButton>(P::IDC_CANCEL)->click();
    EXPECT_EQ(pEdit->text(), "");
}

TEST_F(SysSettingTest, TheAdminModuleGivesTheMainWindowThisDialog)
{
    CAdminModule admin;
    QWidget main;
    QWidget* p = admin.CreateSysSettingDlg(&main);
    ASSERT_NE(qobject_cast<CSysSettingDlg*>(p), nullptr);
    EXPECT_EQ(p->objectName(), "334");
    EXPECT_FALSE(p->isVisible());
}

} // namespace
