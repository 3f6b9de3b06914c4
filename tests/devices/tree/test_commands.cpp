// The device list commands: which menu each right click offers, and what
// sort, move, group delete, rename and automatic play do to the lists and
// their files. Commands run through the menus' actions by command id.
#include "TreeTestSupport.h"

#include "controls/CResMsgDlg.h"
#include "devices/tree/CDeviceListDlg.h"
#include "devices/tree/CDlgModifyName.h"
#include "foundation/DevInfoFile.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

namespace {

// Drives the real device list panel as an operator would: a right click on an item opens a menu,
// the action with the wanted id is triggered, and the global lists, the saved files and the host's
// log are checked afterwards. MenuFor and Run rebuild the tree before they click, so records a
// test has just added have items. Login type and page choose the menu and must be set before
// either is called. AnswerRenameDialog has to be called before the Run that opens the dialog.
class CCommandTest : public CTreeTest {
protected:
    void SetUp() override
    {
        // The base goes first, so that the texts, the host and the empty lists are in place when
        // the panel is built.
        CTreeTest::SetUp();
        m_pHost = std::make_unique<QDialog>();
        m_pPanel = new CDeviceListDlg(m_pHost.get());
    }
    void TearDown() override
    {
        // The panel goes with its parent dialog, before the base clears the lists its tree items
        // point into and uninstalls the host.
        m_pHost.reset();
        CTreeTest::TearDown();
    }
    // Recorders of these tests have up to 8 channels (the file keeps only
    // channels within the count).
    static void SetChannelCounts()
    {
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.DevType == DEV_TYPE_NVR)
                d.NVRChannels = 8;
    }
    QTreeWidgetItem* Item(const std::string& strText) { return Find(m_pPanel->Tree(), strText); }

    // The command ids of the menu a right click on strItem offers (empty
    // when it offers none).
    std::vector<int> MenuFor(const std::string& strItem)
    {
        m_pPanel->RefreshTree();
        // The panel keeps its last menu, so an unchanged pointer means that this click offered
        // none; without the comparison the ids of an earlier menu would be returned.
        QMenu* pBefore = m_pPanel->ContextMenu();
        m_pPanel->OnRclickDevTree(Item(strItem), QPoint(10, 10));
        std::vector<int> vec;
        if (m_pPanel->ContextMenu() != pBefore && m_pPanel->ContextMenu()) {
            for (QAction* p : m_pPanel->ContextMenu()->actions())
                vec.push_back(p->data().toInt());
            m_pPanel->ContextMenu()->close();
        }
        return vec;
    }
    // Right-clicks strItem and triggers the command nId of the menu shown.
    void Run(const std::string& strItem, int nId)
    {
        SetChannelCounts();
        m_pPanel->RefreshTree();
        m_pPanel->OnRclickDevTree(Item(strItem), QPoint(10, 10));
        QMenu* pMenu = m_pPanel->ContextMenu();
        // A failure here or at the end leaves only Run; the calling test goes on to its own
        // checks.
        ASSERT_NE(pMenu, nullptr);
        for (QAction* p : pMenu->actions())
            if (p->data().toInt() == nId) {
                // Closed first, so that no popup is open when the command brings up a modal
                // dialog. The return after the trigger matters too: the command may rebuild the
                // tree or the menu, and the loop must not touch its actions again.
                pMenu->close();
                p->trigger();
                return;
            }
        FAIL() << "no command " << nId << " for " << strItem;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> vec;
        for (const _DEV_INFO& d : g_lstDevInfo)
            vec.push_back(d.DevName);
        return vec;
    }
    // The DevName elements of the saved file, in file order.
    std::vector<std::string> SavedNames() const
    {
        const std::string strText = ReadFileText(GetDevInfoPath());
        std::vector<std::string> vec;
        for (size_t n = strText.find("<DevName>"); n != std::string::npos; n = strText.find("<DevName>", n + 1)) {
            // 9 is the length of the opening tag: a tag found at 100 has its text at 109, and a
            // closing tag at 112 leaves the three letters of cam. The text is taken as stored, so
            // escaped characters would stay escaped.
            const size_t nStart = n + 9;
            vec.push_back(strText.substr(nStart, strText.find("</DevName>", nStart) - nStart));
        }
        return vec;
    }
    // The rename dialog, as the operator fills it.
    void AnswerRenameDialog(const QString& strName, bool bOk, QString* pShownFirst = nullptr)
    {
        // The rename dialog blocks inside Run, so the answer is queued beforehand and fires once
        // the dialog's event loop runs. By then this function has returned, hence the capture by
        // copy; the string behind pShownFirst belongs to the caller and must still exist.
        QTimer::singleShot(0, [=] {
            auto* pDlg = qobject_cast<CDlgModifyName*>(QApplication::activeModalWidget());
            ASSERT_NE(pDlg, nullptr);
            auto* pEdit = pDlg->findChild<QLineEdit*>("1048");
            // Read before setText replaces it, since the tests check what the dialog shows when it
            // opens.
            if (pShownFirst)
                *pShownFirst = pEdit->text();
            pEdit->setText(strName);
            // The buttons are found by object name: 1 confirms and 2 cancels.
            pDlg->findChild<QPushButton*>(bOk ? "1" : "2")->click();
        });
    }

    std::unique_ptr<QDialog> m_pHost;
    CDeviceListDlg* m_pPanel = nullptr;
};

TEST_F(CCommandTest, RightClickOffersTheMenuOfLoginAndPage)
{
    AddGroup("G1");
    Add(MakeDev(1, "c1", "cam", "G1"));
    Add(MakeDev(4, "nvr", "nvr", "G1", 1, 0));
    Add(MakeDev(4, "nvr", "Channel-1", "G1", 1, 1));
    using V = std::vector<int>;
    // The columns are login type, main page, configuration sub-page, clicked item and expected
    // ids; an empty list means no menu. Command 32898, which the rename tests run as
    // ID_MODIFY_NAME, shows how the logins differ: a local login has it on a channel, a cloud
    // login on a camera or recorder but not on a channel.
    struct Case {
        int nLogin, nPage, nSub;
        const char* pszItem;
        V menu;
    } cases[] = {
        {0, 3, 0, "G1", {32887, 32888, 32889}},
        {0, 3, 0, "cam", {32895, 32896}},
        {0, 3, 0, "nvr", {32895, 32896}},
        {0, 3, 0, "Channel-1", {32898}},
        {0, 3, 0, "Device List", {}},
        {0, 3, 1, "G1", {}},
        {0, 0, 0, "G1", {32784}},
        {0, 0, 0, "cam", {}},
        {0, 1, 0, "G1", {}},
        {1, 0, 0, "cam", {32898}},
        {1, 0, 0, "nvr", {32898}},
        {1, 0, 0, "Channel-1", {}},
        {1, 0, 0, "G1", {}},
    };
    for (const Case& c : cases) {
        g_nLoginType = c.nLogin;
        m_host.nMainPage = c.nPage;
        m_host.nCfgSubPage = c.nSub;
        EXPECT_EQ(MenuFor(c.pszItem), c.menu) << c.nLogin << "/" << c.nPage << "/" << c.nSub << " " << c.pszItem;
    }
    // The texts come from the active language when the menu opens.
    g_nLoginType = 0;
    m_host.nMainPage = 0;
    m_pPanel->RefreshTree();
    m_pPanel->OnRclickDevTree(Item("G1"), QPoint(10, 10));
    // Called directly, so that the check of the text does not depend on when the window system
    // shows the popup.
    m_pPanel->OnInitMenuPopup(m_pPanel->ContextMenu());
    EXPECT_EQ(m_pPanel->ContextMenu()->actions().front()->text(), "Auto play the group's device");
    // Only a cloud login's right click on the live page records the item.
    EXPECT_EQ(g_strSelTreeItem, "G1"); // the last cloud right click of the table
}

TEST_F(CCommandTest, SortingGroupsByByteOrderKeepsChannelsBehindTheirRecorder)
{
    AddGroup("G1");
    AddGroup("G2");
    Add(MakeDev(1, "a", "cam10", "G1"));
    // Stands between members of G1, so the sort has to pick out its own group and leave this
    // record unsorted.
    Add(MakeDev(1, "x", "other", "G2"));
    Add(MakeDev(4, "n", "box", "G1", 1, 0));
    Add(MakeDev(4, "n", "Channel-2", "G1", 1, 2));
    Add(MakeDev(4, "n", "Channel-1", "G1", 1, 1));
    Add(MakeDev(1, "b", "cam2", "G1"));
    Add(MakeDev(1, "c", "Cam3", "G1"));
    m_host.nMainPage = 3;

    Run("G1", CDeviceListDlg::ID_SORT_ASC);
    // The sorted group ends up behind the other records, although cam10 started in front of other.
    // Capitals come before small letters in byte order, so Cam3 leads, and cam10 precedes cam2
    // because the digits are compared one by one, not as numbers.
    EXPECT_EQ(Names(), (std::vector<std::string>{"other", "Cam3", "box", "Channel-1", "Channel-2", "cam10", "cam2"}));
    EXPECT_EQ(SavedNames(), Names());

    Run("G1", CDeviceListDlg::ID_SORT_DESC);
    // Only the devices are reversed. The channels still run 1, 2 behind box; reversing them as
    // well would part them from their recorder or turn their order round.
    EXPECT_EQ(Names(), (std::vector<std::string>{"other", "cam2", "cam10", "box", "Channel-1", "Channel-2", "Cam3"}));
    EXPECT_EQ(SavedNames(), Names());
    EXPECT_NE(std::find(m_host.vecCalls.begin(), m_host.vecCalls.end(), "RefreshDevTrees"), m_host.vecCalls.end());
}

TEST_F(CCommandTest, MovingDevicesCarriesChannelsAndSavesOnlyOnChange)
{
    AddGroup("G1");
    Add(MakeDev(1, "a", "first", "G1"));
    Add(MakeDev(4, "n", "box", "G1", 1, 0));
    Add(MakeDev(4, "n", "Channel-1", "G1", 1, 1));
    Add(MakeDev(1, "z", "last", "G1"));
    m_host.nMainPage = 3;

    Run("first", CDeviceListDlg::ID_MOVE_UP);
    EXPECT_EQ(Names(), (std::vector<std::string>{"first", "box", "Channel-1", "last"}));
    EXPECT_FALSE(std::filesystem::exists(GetDevInfoPath())) << "nothing to save";

    // Recorder and channel move as one block: last passes both records in a single step, and
    // Channel-1 stays right behind box.
    Run("box", CDeviceListDlg::ID_MOVE_DOWN);
    EXPECT_EQ(Names(), (std::vector<std::string>{"first", "last", "box", "Channel-1"}));
    EXPECT_EQ(SavedNames(), Names());

    // Two steps up from third place, first over last and then over first, with the channel carried
    // along each time.
    Run("box", CDeviceListDlg::ID_MOVE_UP);
    Run("box", CDeviceListDlg::ID_MOVE_UP);
    EXPECT_EQ(Names(), (std::vector<std::string>{"box", "Channel-1", "first", "last"}));

    Run("last", CDeviceListDlg::ID_MOVE_DOWN); // already last: saved unchanged
    EXPECT_EQ(SavedNames(), (std::vector<std::string>{"box", "Channel-1", "first", "last"}));
}

TEST_F(CCommandTest, GroupDeleteTearsDownRecordsAndSchemeEntries)
{
    AddGroup("G1");
    AddGroup("G2");
    Add(MakeDev(1, "a", "cam", "G1"));
    // A type 3 record in the deleted group, there to show that the command leaves this kind alone.
    Add(MakeDev(3, "p", "platform-server", "G1"));
    Add(MakeDev(4, "n", "box", "G1", 1, 0));
    Add(MakeDev(4, "n", "Channel-1", "G1", 1, 1));
    Add(MakeDev(1, "k", "keep", "G2"));
    auto pScheme = std::make_unique<_REC_SCHEME_INFO>();
    pScheme->SchemeName = "Day";
    pScheme->StoragePath1 = m_pDir->Path();
    pScheme->lstDevInfo.push_back(MakeDev(1, "a", "cam", "G1"));
    pScheme->lstDevInfo.push_back(MakeDev(1, "k", "keep", "G2"));
    g_lstRecSchemeInfo.push_back(std::move(pScheme));
    m_host.nMainPage = 3;

    // In use: the operator is asked; No keeps everything.
    g_lstDevInfo.front().bWatching = 1;
    m_host.bAnswerYes = false;
    Run("G1", CDeviceListDlg::ID_DELETE_GROUP_DEVICES);
    ASSERT_EQ(m_host.vecQuestions.size(), 1u);
    EXPECT_EQ(g_lstDevInfo.size(), 5u);

    m_host.bAnswerYes = true;
    Run("G1", CDeviceListDlg::ID_DELETE_GROUP_DEVICES);
    // The camera, the recorder and its channel are gone, three of five records. The type 3 record
    // stays, and so does the emptied group G1, which is why two groups are still expected.
    EXPECT_EQ(Names(), (std::vector<std::string>{"platform-server", "keep"}));
    EXPECT_EQ(g_lstDevGroupInfo.size(), 2u);
    EXPECT_EQ(SavedNames(), Names());
    ASSERT_EQ(g_lstRecSchemeInfo.front()->lstDevInfo.size(), 1u);
    const std::string strRec = ReadFileText(m_pDir->ConfigFile("RecInfo.xml"));
    // Looks for the bare letters anywhere in the file, so no other name written to it in this test
    // may contain cam.
    EXPECT_EQ(strRec.find("cam"), std::string::npos) << strRec;
    EXPECT_NE(strRec.find("keep"), std::string::npos) << strRec;
    // Each string covers a different part of the teardown: a camera and a recorder's channel are
    // disconnected, the wall is told the device id (a) and the map the device name (box).
    for (const char* psz : {"Disconnect cam", "Disconnect Channel-1", "TvWall a", "Map box"})
        EXPECT_NE(std::find(m_host.vecCalls.begin(), m_host.vecCalls.end(), psz), m_host.vecCalls.end()) << psz;
    auto* pText = m_pPanel->MessageBox()->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT));
    EXPECT_EQ(pText->text(), "Remove device success!");

    // Nothing in use: nothing asked.
    Run("G2", CDeviceListDlg::ID_DELETE_GROUP_DEVICES);
    // Both questions came from the two runs on G1; keep is not being watched, so its deletion goes
    // through without a third.
    EXPECT_EQ(m_host.vecQuestions.size(), 2u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"platform-server"}));
}

TEST_F(CCommandTest, RenameRefusesExistingNamesAndUpdatesFilesAtOnce)
{
    AddGroup("G1");
    Add(MakeDev(4, "n", "box", "G1", 1, 0));
    Add(MakeDev(4, "n", "Channel-1", "G1", 1, 1));
    Add(MakeDev(4, "n", "Channel-2", "G1", 1, 2));
    auto pScheme = std::make_unique<_REC_SCHEME_INFO>();
    pScheme->SchemeName = "Day";
    pScheme->StoragePath1 = m_pDir->Path();
    // The scheme holds its own copy of the channel record, which a rename has to change separately
    // from the device list.
    pScheme->lstDevInfo.push_back(MakeDev(4, "n", "Channel-1", "G1", 1, 1));
    g_lstRecSchemeInfo.push_back(std::move(pScheme));
    m_host.nMainPage = 3;

    for (const char* pszTaken : {"Channel-2", "Channel-1"}) { // another's name, its own name
        // Starts as x, so that an empty result proves the dialog was opened and read, not merely
        // that the string was never set.
        QString strShown = "x";
        AnswerRenameDialog(pszTaken, true, &strShown);
        Run("Channel-1", CDeviceListDlg::ID_MODIFY_NAME);
        EXPECT_EQ(strShown, ""); // a local login starts empty
        ASSERT_EQ(m_host.vecSystemMessages.size(), 1u) << pszTaken;
        EXPECT_EQ(m_host.vecSystemMessages[0], "The device already exists!");
        // Emptied so that the count of one in the second round belongs to that round alone.
        m_host.vecSystemMessages.clear();
    }
    EXPECT_FALSE(std::filesystem::exists(GetDevInfoPath()));

    AnswerRenameDialog("Gate", false); // cancelled
    Run("Channel-1", CDeviceListDlg::ID_MODIFY_NAME);
    EXPECT_EQ(Names()[1], "Channel-1");

    AnswerRenameDialog("Gate", true);
    Run("Channel-1", CDeviceListDlg::ID_MODIFY_NAME);
    // One accepted rename has to reach several places: the device list and its file, the scheme's
    // copy and its file, the map, which gets the old name and the new, and the tree, where the
    // item must be found under the new text.
    EXPECT_EQ(Names(), (std::vector<std::string>{"box", "Gate", "Channel-2"}));
    EXPECT_EQ(SavedNames(), Names());
    EXPECT_EQ(g_lstRecSchemeInfo.front()->lstDevInfo.front().DevName, "Gate");
    EXPECT_NE(ReadFileText(m_pDir->ConfigFile("RecInfo.xml")).find("Gate"), std::string::npos);
    EXPECT_NE(std::find(m_host.vecCalls.begin(), m_host.vecCalls.end(), "RenameOnMap Channel-1>Gate"),
              m_host.vecCalls.end());
    EXPECT_NE(Item("Gate"), nullptr);
}

TEST_F(CCommandTest, CloudRenameGoesThroughTheCloudService)
{
    AddGroup("G1");
    Add(MakeDev(1, "c1", "cam", "G1"));
    g_nLoginType = 1;

    // Only a result of 0 lets the new name into the list. The refused round comes first and leaves
    // the item named cam, so the second round can click it again.
    for (int nResult : {5, 0}) { // refused, then accepted
        m_host.nCloudRenameResult = nResult;
        QString strShown;
        AnswerRenameDialog("porch", true, &strShown);
        Run("cam", CDeviceListDlg::ID_MODIFY_NAME);
        EXPECT_EQ(strShown, "cam"); // a cloud login starts with the item's text
        EXPECT_EQ(g_lstDevInfo.front().DevName, nResult == 0 ? "porch" : "cam");
    }
    // The service is given the device id, not the old name, and is asked in both rounds, so a
    // refusal does not prevent another try.
    EXPECT_EQ(m_host.vecCloudRenames, (std::vector<std::string>{"c1>porch", "c1>porch"}));
    EXPECT_NE(Item("porch"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(GetDevInfoPath())); // the cloud list is not the local file
}

TEST_F(CCommandTest, AutoPlayFillsTheGridsInTurn)
{
    AddGroup("G1");
    // cam2 alone is offline, which leaves six devices for the five panes set below, so cam6 finds
    // no place.
    for (int i = 0; i < 7; ++i)
        Add(MakeDev(1, "c" + std::to_string(i), "cam" + std::to_string(i), "G1", i == 2 ? 0 : 1));
    // Set on the first record only; automatic play is expected to carry it over into Resolution.
    g_lstDevInfo.front().DefRes = "cif";
    m_host.vecGridPanes = {4, 1};

    Run("G1", CDeviceListDlg::ID_AUTO_PLAY_GROUP);
    // cam2 is offline; the main grid takes four, the extension grid one.
    EXPECT_EQ(m_host.vecPlaced, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}}));
    ASSERT_EQ(m_host.vecPlayed.size(), 5u);
    // Index 2 is cam3 because cam2 was passed over without using up a pane: grid 0 gets cam0,
    // cam1, cam3 and cam4, and grid 1 gets cam5.
    EXPECT_EQ(m_host.vecPlayed[2]->DevName, "cam3");
    EXPECT_EQ(g_lstDevInfo.front().Resolution, "cif");

    // Without the extension grid the rest stays unplaced.
    m_host.vecPlaced.clear();
    m_host.vecGridPanes = {2};
    Run("G1", CDeviceListDlg::ID_AUTO_PLAY_GROUP);
    EXPECT_EQ(m_host.vecPlaced.size(), 2u);

    // Memory over its limit stops before the first device.
    m_host.vecPlaced.clear();
    m_host.bMemoryOver = true;
    Run("G1", CDeviceListDlg::ID_AUTO_PLAY_GROUP);
    EXPECT_TRUE(m_host.vecPlaced.empty());
}

TEST_F(CCommandTest, AutoPlayOfAPlatformAccountInvitesUpToThePaneCount)
{
    AddGroup("G1");
    std::vector<_WZ_DEVICE_ITEM> items{MakeEntry(1, "10.0.0.1", "off", 0), MakeEntry(1, "10.0.0.2", "a-1", 1),
                                       MakeEntry(0, "10.0.0.3", "b-2", 1), MakeEntry(1, "10.0.0.4", "c-3", 3)};
    m_host.vecVss = {{9, "Platform", &items}};
    // Two panes for three entries that are not offline, so c-3 has to go without an invitation.
    m_host.vecGridPanes = {2};

    // The VSS heading itself offers no menu; the command hangs on the account below it.
    EXPECT_TRUE(MenuFor("VSS").empty());
    Run("Platform", CDeviceListDlg::ID_AUTO_PLAY_GROUP);
    // The first of the logged calls. Invitations go to a vector of their own, so this does not
    // show the order between clearing and inviting.
    EXPECT_EQ(m_host.vecCalls.front(), "ClearAllPanes");
    ASSERT_EQ(m_host.vecInvites.size(), 2u); // the offline entry is passed over
    // The key is the MAC address, a colon and the network address; AA:BB is MakeEntry's default
    // MAC.
    EXPECT_EQ(m_host.vecInvites[0].strKey, "AA:BB:10.0.0.2");
    EXPECT_EQ(m_host.vecInvites[0].nChannel, 0); // a camera entry
    EXPECT_EQ(m_host.vecInvites[1].strKey, "AA:BB:10.0.0.3");
    // b-2 is kind 0, so the number after its dash is the channel, while a-1 above is kind 1 and
    // keeps 0, the same rule the VssChannelNumber table checks.
    EXPECT_EQ(m_host.vecInvites[1].nChannel, 2);
    EXPECT_EQ(m_host.vecInvites[1].nLoginId, 9);
}

} // namespace
