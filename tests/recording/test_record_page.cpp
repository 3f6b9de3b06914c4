// The record settings page offscreen: the default scheme it makes and
// shows, editing a scheme with the page's own controls, the storage folder
// checks and what reaches RecInfo.xml.
#include "FakeRecEnv.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/UserInfo.h"
#include "devices/tree/CDevTree.h"
#include "recording/CRealRecEnv.h"
#include "recording/CRecContext.h"
#include "recording/CSettingRecordDlg.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

namespace {

class RecordPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
        g_stUserRights.Record = 1;
        AddCamera("cam1");
        AddCamera("cam2");
        AddCamera("nvr", DEV_TYPE_NVR);
        AddCamera("ch-1", DEV_TYPE_NVR).CurNVRChannel = 1;
        AddCamera("dec", DEV_TYPE_DECODER);
        env.fnSpace = [this](const std::string&, SDiskSpace& out) {
            out.nAvailable = nFree;
            return true;
        };
        folder = prog.Path() + "store";
        std::filesystem::create_directories(folder);
        page = std::make_unique<CSettingRecordDlg>(ctx, nullptr);
        page->SetFolderChooser([this](QWidget*, const QString&) { return QString::fromStdString(strChoice); });
        page->OnInitDialog();
    }
    void TearDown() override
    {
        page.reset();
        g_stUserRights = {};
    }
    template <class T>
    T* Ctrl(int nId) const
    {
        return page->findChild<T*>(QString::number(nId), Qt::FindDirectChildrenOnly);
    }
    void Click(int nId) { Ctrl<QPushButton>(nId)->click(); }
    std::string Message() const
    {
        auto* p = page->MessageBox()->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT));
        return p ? p->text().toStdString() : std::string();
    }
    std::vector<std::string> Texts(QTreeWidget* pTree) const
    {
        std::vector<std::string> v;
        QTreeWidgetItem* pRoot = pTree->topLevelItem(0);
        for (int i = 0; pRoot && i < pRoot->childCount(); ++i)
            v.push_back(pRoot->child(i)->text(0).toStdString());
        return v;
    }
    void CheckAll(QTreeWidget* pTree)
    {
        QTreeWidgetItem* pRoot = pTree->topLevelItem(0);
        pRoot->setCheckState(0, Qt::Checked);
        page->OnNMClickTree(pTree, pRoot);
    }
    void CheckOnly(QTreeWidget* pTree, const std::string& strText)
    {
        QTreeWidgetItem* pRoot = pTree->topLevelItem(0);
        for (int i = 0; i < pRoot->childCount(); ++i)
            pRoot->child(i)->setCheckState(0, pRoot->child(i)->text(0).toStdString() == strText ? Qt::Checked
                                                                                          : Qt::Unchecked);
    }

    CTestProgramDir prog;
    CRecListsGuard lists;
    CFakeRecEnv env;
    CRecContext ctx{env};
    uint64_t nFree = 100 * GiB;
    std::string folder;
    std::string strChoice;
    std::unique_ptr<CSettingRecordDlg> page;
};

TEST_F(RecordPage, MakesAndShowsTheDefaultSchemeOverRecordableDevices)
{
    EXPECT_TRUE(page->DefaultCreated());
    EXPECT_EQ(page->CurSchemeName(), "Default Strategy");
    EXPECT_EQ(Ctrl<QLineEdit>(CSettingRecordDlg::IDC_EDIT_NAME)->text(), "Default Strategy");
    EXPECT_FALSE(Ctrl<QPushButton>(CSettingRecordDlg::IDC_BTN_DEL_SCHEME)->isEnabled());
    const std::vector<std::string> devs{"cam1", "cam2", "ID-ch-1-ch-1"};
    EXPECT_EQ(Texts(page->AllDevTree()), devs);
    EXPECT_EQ(Texts(page->SchemeTree()), devs);
    EXPECT_TRUE(Ctrl<QCheckBox>(1006)->isChecked());
    EXPECT_EQ(Ctrl<QComboBox>(1117)->currentIndex(), 7); // every day
    EXPECT_EQ(Ctrl<QTimeEdit>(1151)->time(), QTime(23, 59, 59));
    EXPECT_FALSE(Ctrl<QLineEdit>(CSettingRecordDlg::IDC_EDIT_DETTIME)->isEnabled());
    EXPECT_EQ(Ctrl<QLineEdit>(CSettingRecordDlg::IDC_EDIT_DETTIME)->text(), "60");
    EXPECT_NE(ReadFileText(prog.ConfigFile("RecInfo.xml")).find("Default Strategy"), std::string::npos);
}

TEST_F(RecordPage, OperatorFreesTwoCamerasAndAddsAMotionScheme)
{
    // The default scheme covers every device all day: cam1 and cam2 leave
    // it first, or the new scheme conflicts.
    CheckOnly(page->SchemeTree(), "cam1");
    Click(CSettingRecordDlg::IDC_BTN_REMOVE_DEV);
    CheckOnly(page->SchemeTree(), "cam2");
    Click(CSettingRecordDlg::IDC_BTN_REMOVE_DEV);
    EXPECT_EQ(Texts(page->SchemeTree()), std::vector<std::string>{"ID-ch-1-ch-1"});
    strChoice = folder;
    Click(CSettingRecordDlg::IDC_BTN_BROWSE1);
    Click(CSettingRecordDlg::IDC_BTN_MODIFY);
    EXPECT_EQ(Message(), "Modify record strategy success!");

    Ctrl<QLineEdit>(CSettingRecordDlg::IDC_EDIT_NAME)->setText("motion");
    auto* pTrigger = Ctrl<QComboBox>(CSettingRecordDlg::IDC_COMBO_TRIGGER);
    pTrigger->setCurrentIndex(1);
    page->OnCbnSelchangeComboTrigger();
    EXPECT_TRUE(Ctrl<QLineEdit>(CSettingRecordDlg::IDC_EDIT_DETTIME)->isEnabled());
    EXPECT_EQ(Ctrl<QComboBox>(CSettingRecordDlg::IDC_COMBO_PREREC)->currentText(), "10");
    CheckAll(page->SchemeTree());
    Click(CSettingRecordDlg::IDC_BTN_REMOVE_DEV);
    CheckOnly(page->AllDevTree(), "cam1");
    Click(CSettingRecordDlg::IDC_BTN_ADD_DEV);
    CheckOnly(page->AllDevTree(), "cam2");
    Click(CSettingRecordDlg::IDC_BTN_ADD_DEV);
    Click(CSettingRecordDlg::IDC_BTN_ADD_DEV); // twice: still once
    EXPECT_EQ(Texts(page->SchemeTree()), (std::vector<std::string>{"cam1", "cam2"}));
    Click(CSettingRecordDlg::IDC_BTN_ADD_SCHEME);
    EXPECT_EQ(Message(), "Add record strategy success!");
    EXPECT_EQ(page->CurSchemeName(), "motion");

    // The file holds the scheme with its elements in the file's order.
    WaitRecInfoSaved(); // the page's saves are written on the writer thread
    const std::string strXml = ReadFileText(prog.ConfigFile("RecInfo.xml"));
    const size_t nAt = strXml.find("<SchemeName>motion</SchemeName>");
    ASSERT_NE(nAt, std::string::npos) << strXml;
    size_t nLast = nAt;
    for (const char* psz : {"<StoragePath1>", "<StartType>1</StartType>", "cam1", "cam2", "<RecTime"}) {
        const size_t n = strXml.find(psz, nAt);
        ASSERT_NE(n, std::string::npos) << psz;
        EXPECT_GT(n, nLast) << psz;
        nLast = n;
    }
    // A load reads back what the page saved.
    CRecListsGuard::Clear();
    AddCamera("cam1");
    AddCamera("cam2");
    ASSERT_TRUE(LoadRecInfo());
    std::lock_guard lock(g_csDevInfo);
    ASSERT_EQ(g_lstRecSchemeInfo.size(), 2u);
    EXPECT_EQ(g_lstRecSchemeInfo.back()->StartType, REC_START_MOTION);
    EXPECT_EQ(g_lstRecSchemeInfo.back()->lstDevInfo.size(), 2u);
}

TEST_F(RecordPage, BrowseRefusesSmallDisksAndTheSameFolderTwice)
{
    auto* pPath1 = Ctrl<QLineEdit>(CSettingRecordDlg::IDC_EDIT_PATH1);
    auto* pPath2 = Ctrl<QLineEdit>(CSettingRecordDlg::IDC_EDIT_PATH2);
    strChoice = folder;
    Click(CSettingRecordDlg::IDC_BTN_BROWSE1);
    EXPECT_EQ(pPath1->text().toStdString(), folder + "/");
    // The same folder spelt another way.
    strChoice = folder + "/../store/.";
    Click(CSettingRecordDlg::IDC_BTN_BROWSE2);
    EXPECT_EQ(Message(), "The storage path exist, please select again!");
    EXPECT_TRUE(pPath2->text().isEmpty());
    nFree = 5 * GiB - 1;
    std::filesystem::create_directories(folder + "2");
    strChoice = folder + "2";
    Click(CSettingRecordDlg::IDC_BTN_BROWSE2);
    EXPECT_EQ(Message(), "The storage space less than 5G, please check!");
    EXPECT_TRUE(pPath2->text().isEmpty());
    nFree = 5 * GiB;
    Click(CSettingRecordDlg::IDC_BTN_BROWSE2);
    EXPECT_FALSE(pPath2->text().isEmpty());
    // Cancelling clears the served path.
    strChoice.clear();
    Click(CSettingRecordDlg::IDC_BTN_BROWSE1);
    EXPECT_TRUE(pPath1->text().isEmpty());
}

TEST_F(RecordPage, DeleteForgetsTheSchemeAndTheRecordRightGatesTheButtons)
{
    Ctrl<QLineEdit>(CSettingRecordDlg::IDC_EDIT_NAME)->setText("empty");
    strChoice = folder;
    Click(CSettingRecordDlg::IDC_BTN_BROWSE1);
    CheckAll(page->SchemeTree());
    Click(CSettingRecordDlg::IDC_BTN_REMOVE_DEV);
    Click(CSettingRecordDlg::IDC_BTN_ADD_SCHEME);
    ASSERT_EQ(Message(), "Add record strategy success!");
    // The new scheme is the page's current one: it can be deleted at once.
    ASSERT_TRUE(Ctrl<QPushButton>(CSettingRecordDlg::IDC_BTN_DEL_SCHEME)->isEnabled());
    Click(CSettingRecordDlg::IDC_BTN_DEL_SCHEME);
    EXPECT_EQ(Message(), "Remove record strategy success!");
    EXPECT_EQ(page->CurSchemeName(), "");
    page->OnBnClickedBtnDelScheme();
    EXPECT_EQ(Message(), "Please select record strategy from strategy list in the left!");

    g_stUserRights.Record = 0;
    Ctrl<QLineEdit>(CSettingRecordDlg::IDC_EDIT_NAME)->setText("other");
    Click(CSettingRecordDlg::IDC_BTN_ADD_SCHEME);
    EXPECT_EQ(Message(), "Without record management permission,please contact administrator!");
    std::lock_guard lock(g_csDevInfo);
    EXPECT_EQ(g_lstRecSchemeInfo.size(), 1u);
}

// A stored file length that none of the page's 10 to 60 minutes holds (a
// minute-long demo scheme, 90 s written by another client) is shown as it
// is and saved back unchanged by a Modify that leaves it; a choice the
// operator picks replaces it, and a length among the choices adds nothing.
TEST_F(RecordPage, StoredFileLengthOutsideTheChoicesIsShownAndKept)
{
    ::AddScheme("short", {}, {Segment(1, 3, 8, 0, 0, 9, 0, 0)}, folder + "/");
    auto* pFile = Ctrl<QComboBox>(CSettingRecordDlg::IDC_COMBO_FILETIME);
    const struct {
        int nStored;
        const char* pszShown;
        int nItems;
        int nPick; // the choice the operator picks, -1 none
        int nSaved;
    } cases[] = {
        {60, "1", 7, -1, 60},
        {90, "1.50", 7, -1, 90},
        {60, "1", 7, 1, 1200},
        {1800, "30", 6, -1, 1800},
        {0, "30", 6, -1, 1800}, // nothing sensible stored: the form's choice
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nStored);
        {
            std::lock_guard lock(g_csDevInfo);
            g_lstRecSchemeInfo.back()->RecFileTime = c.nStored;
        }
        page->ShowSchemeByName("short");
        EXPECT_EQ(pFile->currentText().toStdString(), c.pszShown);
        EXPECT_EQ(pFile->count(), c.nItems);
        if (c.nPick >= 0)
            pFile->setCurrentIndex(c.nPick);
        Click(CSettingRecordDlg::IDC_BTN_MODIFY);
        EXPECT_EQ(Message(), "Modify record strategy success!");
        WaitRecInfoSaved();
        EXPECT_NE(ReadFileText(prog.ConfigFile("RecInfo.xml")).find("<RecFileTime>" + std::to_string(c.nSaved) + "<"),
                  std::string::npos);
        std::lock_guard lock(g_csDevInfo);
        EXPECT_EQ(g_lstRecSchemeInfo.back()->RecFileTime, c.nSaved);
    }
}

// The buttons do not wait for RecInfo.xml to be written; a write that
// fails afterwards still reaches the operator, and the change stays in
// the running list.
TEST_F(RecordPage, ASaveThatFailsAfterTheClickIsReported)
{
    strChoice = folder;
    Click(CSettingRecordDlg::IDC_BTN_BROWSE1);
    std::filesystem::remove_all(prog.Path() + "Config");
    WriteFileText(prog.Path() + "Config", "not a folder");
    Ctrl<QComboBox>(CSettingRecordDlg::IDC_COMBO_ONOFF)->setCurrentIndex(1);
    Click(CSettingRecordDlg::IDC_BTN_MODIFY);
    WaitRecInfoSaved();
    ASSERT_TRUE(PumpUntil([&] { return Message() == "The record strategies could not be saved to the file!"; }, 15000))
        << Message();
    std::lock_guard lock(g_csDevInfo);
    EXPECT_EQ(g_lstRecSchemeInfo.front()->OnOff, 1);
}

// WM_RECSET_REFRESH: the main window's device-panel refresh and the
// recording engine's thread both make a shown page redraw its recording
// marks; a hidden page is left alone.
TEST_F(RecordPage, RefreshReachesTheShownPageFromThePanelsAndFromTheEngine)
{
    CRealRecEnv realEnv;
    CRecContext realCtx{realEnv};
    CSettingRecordDlg realPage(realCtx, nullptr);
    realPage.SetFolderChooser([](QWidget*, const QString&) { return QString(); });
    realPage.OnInitDialog();
    struct SSender {
        const char* pszWho;
        CSettingRecordDlg* pPage;
        std::function<void()> fnSend;
    };
    const SSender senders[] = {
        {"device panels redrawn", page.get(), [this] { page->PostRefreshIfVisible(); }},
        {"engine thread", &realPage, [&realEnv] { std::thread([&realEnv] { realEnv.PostDevListRefresh(); }).join(); }},
    };
    auto iconOf = [](CSettingRecordDlg* pPage, const std::string& strName) {
        QTreeWidgetItem* pRoot = pPage->AllDevTree()->topLevelItem(0);
        for (int i = 0; pRoot && i < pRoot->childCount(); ++i)
            if (pRoot->child(i)->text(0).toStdString() == strName)
                return pRoot->child(i)->icon(0).cacheKey();
        return qint64(0);
    };
    const qint64 nOn = CDevTree::GetInstance()->Image(CDevTree::IMG_CAM_ON).cacheKey();
    const qint64 nRec = CDevTree::GetInstance()->Image(CDevTree::IMG_CAM_ON_REC).cacheKey();
    for (const SSender& s : senders) {
        auto setRecording = [](bool bOn) {
            std::lock_guard lock(g_csDevInfo);
            for (_DEV_INFO& d : g_lstDevInfo)
                if (d.DevName == "cam1")
                    d.bSchemeRec = bOn ? 1 : 0;
        };
        s.pPage->hide();
        setRecording(false);
        s.pPage->OnRecSetRefresh();
        ASSERT_EQ(iconOf(s.pPage, "cam1"), nOn) << s.pszWho;
        setRecording(true);
        s.fnSend();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(iconOf(s.pPage, "cam1"), nOn) << s.pszWho << ": a hidden page is not redrawn";
        s.pPage->show();
        s.fnSend();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(iconOf(s.pPage, "cam1"), nRec) << s.pszWho;
        s.pPage->hide();
        setRecording(false);
    }

    // A burst of refreshes (the engine asks for one per record) is run as
    // fewer, but the last state is always shown in the end.
    page->show();
    for (int i = 0; i < 20; ++i) {
        {
            std::lock_guard lock(g_csDevInfo);
            for (_DEV_INFO& d : g_lstDevInfo)
                if (d.DevName == "cam1")
                    d.bSchemeRec = i % 2;
        }
        page->PostRefreshIfVisible();
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_TRUE(PumpUntil([&] { return iconOf(page.get(), "cam1") == nRec; }));
    page->hide();
}

// The storage policy's texts are read whole (in the field and in its list),
// a recorder channel's long name in the narrow trees and a long storage
// path show whole as tooltips.
TEST_F(RecordPage, LongTextsAreWholeOrTheirTooltips)
{
    auto* pStorage = Ctrl<QComboBox>(CSettingRecordDlg::IDC_COMBO_STORAGE);
    for (int i = 0; i < pStorage->count(); ++i) {
        const int nText = QFontMetrics(pStorage->font()).horizontalAdvance(pStorage->itemText(i));
        EXPECT_LE(nText + 20, pStorage->width()) << pStorage->itemText(i).toStdString();
        EXPECT_LE(nText, pStorage->view()->minimumWidth()) << pStorage->itemText(i).toStdString();
    }
    // The policy stays clear of the scheme's device list beside it.
    EXPECT_LT(pStorage->geometry().right(), Ctrl<QTreeWidget>(CSettingRecordDlg::IDC_TREE_SCHEME_DEV)->x());

    QTreeWidgetItem* pRoot = Ctrl<QTreeWidget>(CSettingRecordDlg::IDC_TREE_ALL_DEV)->topLevelItem(0);
    ASSERT_NE(pRoot, nullptr);
    for (int i = 0; i < pRoot->childCount(); ++i)
        EXPECT_EQ(pRoot->child(i)->toolTip(0), pRoot->child(i)->text(0));

    auto* pPath = Ctrl<QLineEdit>(CSettingRecordDlg::IDC_EDIT_PATH1);
    const QString strLong = QString::fromStdString(folder + "/a/rather/long/folder/for/the/records/of/the/site");
    pPath->setText(strLong);
    EXPECT_EQ(pPath->toolTip(), strLong);
}

} // namespace
