// The device list panel: views, find box, keys, clicks, double clicks,
// drags and drops, driven through the panel's own controls and handlers.
#include "TreeTestSupport.h"

#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDeviceListDlg.h"
#include "support/DialogCheck.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

namespace {

// Fixture for the panel tests: two groups with an online and an offline camera in G1, and a
// recorder, one of its channels and a decoder in G2. The records live in global lists that the
// panel's tree is built from, so tests change them in place and then refresh.
class CPanelTest : public CTreeTest {
protected:
    void SetUp() override
    {
        CTreeTest::SetUp();
        AddGroup("G1");
        AddGroup("G2");
        Add(MakeDev(1, "c1", "cam-on", "G1", 1));
        Add(MakeDev(1, "c2", "cam-off", "G1", 0));
        // The recorder and its channel share the id "nvr1"; only the names and the last argument,
        // 0 against 3, tell them apart.
        _DEV_INFO& nvr = Add(MakeDev(4, "nvr1", "nvr1", "G2", 1, 0));
        nvr.NVRChannels = 8;
        Add(MakeDev(4, "nvr1", "Channel-3", "G2", 1, 3)).NVRChannels = 8;
        Add(MakeDev(5, "dec1", "decoder", "G2", 1));
        m_pHost = std::make_unique<QDialog>();
        m_pPanel = new CDeviceListDlg(m_pHost.get());
        m_pPanel->resize(219, 500);
        // Filled last, when every record has its channel count.
        m_pPanel->RefreshTree();
    }
    void TearDown() override
    {
        // The panel was created with the host as its parent, so it goes with the host here, before
        // the base class tears down. m_pPanel must not be used after this.
        m_pHost.reset();
        CTreeTest::TearDown();
    }
    // Looks in the tree as it is now; the tests call it again after a refresh instead of keeping
    // an item across one.
    QTreeWidgetItem* Item(const std::string& strText) { return Find(m_pPanel->Tree(), strText); }
    // Returns the record in the global list itself, not a copy, so tests can edit it and compare
    // its address with what the panel handed on. A name that is not there throws, which fails the
    // test at once.
    _DEV_INFO& Rec(const std::string& strName)
    {
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.DevName == strName)
                return d;
        throw std::runtime_error("no record " + strName);
    }
    // Text of the message box while it is on screen, otherwise an empty string, so a hidden box's
    // old text is not taken for a new notice.
    QString Notice() const
    {
        auto* pText = m_pPanel->MessageBox()->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT));
        return m_pPanel->MessageBox()->isVisible() && pText ? pText->text() : QString();
    }

    std::unique_ptr<QDialog> m_pHost;
    CDeviceListDlg* m_pPanel = nullptr;
};

TEST_F(CPanelTest, ControlsCarryTheirIdsAndViewsSwitch)
{
    // Each control's object name is its id in decimal, which is how these tests find it.
    for (int nId : {1048, 1218, 1031, 1032, 1033, 1255})
        EXPECT_NE(m_pPanel->findChild<QWidget*>(QString::number(nId)), nullptr) << nId;
    auto* pOnline = m_pPanel->findChild<QPushButton*>("1033");
    QTest::mouseClick(pOnline, Qt::LeftButton);
    EXPECT_EQ(m_pPanel->TreeMode(), CDeviceListDlg::MODE_ONLINE);
    EXPECT_NE(Item("Online(3)"), nullptr);

    m_pPanel->ShowRecSchemeTree();
    EXPECT_TRUE(m_pPanel->IsRecSchemeView());
    EXPECT_TRUE(pOnline->isHidden());
    // Leaving the record view by this button lands in the original view, not in the online view
    // that was chosen before it.
    QTest::mouseClick(m_pPanel->findChild<QPushButton*>("1032"), Qt::LeftButton);
    EXPECT_FALSE(m_pPanel->IsRecSchemeView());
    EXPECT_EQ(m_pPanel->TreeMode(), CDeviceListDlg::MODE_ORIGINAL);
    EXPECT_NE(Item("G1"), nullptr);

    // The maps must be set before the click, which fills the list from them.
    m_host.vecMaps = {{"Floor1", ""}, {"Floor2", ""}};
    QTest::mouseClick(m_pPanel->findChild<QPushButton*>("1255"), Qt::LeftButton);
    EXPECT_EQ(m_pPanel->TreeMode(), CDeviceListDlg::MODE_MAPLIST);
    EXPECT_EQ(m_pPanel->Tree()->currentItem()->text(0), "Floor1"); // first map made current
}

TEST_F(CPanelTest, EveryViewFitsItsTextsAndSpeaksTheLanguage)
{
    m_pDir->CopySkinPictures();
    for (int nLanguage : {LANGUAGE_SIMPLIFIED_CHINESE, LANGUAGE_ENGLISH}) {
        // The texts are loaded before the panel is built, and each language gets a new panel, so
        // construction itself runs in that language.
        LoadStringTable(nLanguage);
        QDialog host;
        auto* pPanel = new CDeviceListDlg(&host);
        pPanel->resize(219, 500);
        host.resize(219, 500);
        host.show();
        for (int nView : {CDeviceListDlg::IDC_BTN_ONLINE, CDeviceListDlg::IDC_BTN_ORIGINAL}) {
            pPanel->findChild<QPushButton*>(QString::number(nView))->click();
            // Lets pending layout and paint events run, so the checks measure the view just chosen
            // and not the previous one.
            QCoreApplication::processEvents();
            const std::string strWhere = "language " + std::to_string(nLanguage) + ", view " + std::to_string(nView);
            EXPECT_THAT(TextsCutOff(pPanel), ::testing::IsEmpty()) << strWhere;
            if (nLanguage == LANGUAGE_ENGLISH) {
                EXPECT_THAT(ChineseTexts(pPanel), ::testing::IsEmpty()) << strWhere;
            }
            EXPECT_THAT(ButtonsWithoutFrame(pPanel), ::testing::IsEmpty()) << strWhere;
        }
    }
    // The string table outlives this test, and the notices compared in other tests are English.
    LoadStringTable(LANGUAGE_ENGLISH);
    // The view that groups by state is named for what it shows.
    EXPECT_EQ(m_pPanel->findChild<CGdipButton*>("1033")->Caption(), "Online");
}

TEST_F(CPanelTest, EnterInFindBoxSearchesAndEscNeverClosesTheHost)
{
    // Without this the visibility check at the end would fail whatever the keys did.
    m_pHost->show();
    auto* pEdit = m_pPanel->findChild<QLineEdit*>("1048");
    pEdit->setFocus();
    // A prefix of both "cam-on" and "cam-off", so the first Enter stops at one and the second has
    // another match to move on to.
    QTest::keyClicks(pEdit, "cam-o");
    QTest::keyClick(pEdit, Qt::Key_Return);
    ASSERT_NE(m_pPanel->Tree()->currentItem(), nullptr);
    EXPECT_EQ(m_pPanel->Tree()->currentItem()->text(0), "cam-on");
    QTest::keyClick(pEdit, Qt::Key_Return); // find next: cam-off
    EXPECT_EQ(m_pPanel->Tree()->currentItem()->text(0), "cam-off");

    pEdit->setText("nothing-like-it");
    QTest::mouseClick(m_pPanel->findChild<QPushButton*>("1218"), Qt::LeftButton);
    EXPECT_EQ(Notice(), "Search result is null!");

    // A key that a child widget ignores travels up to its parent, and a QDialog closes on Esc.
    // Both the tree and the find box therefore have to keep it from the host.
    QTest::keyClick(m_pPanel->Tree(), Qt::Key_Escape);
    QTest::keyClick(m_pPanel->Tree(), Qt::Key_Return);
    QTest::keyClick(pEdit, Qt::Key_Escape);
    EXPECT_TRUE(m_pHost->isVisible());
}

TEST_F(CPanelTest, ClicksReachTheMainWindowByPosition)
{
    m_pPanel->OnClickDevTree(Item("G1"));
    // Addresses are compared: the main window must get the list's own record. A click sets either
    // the group or the device pointer and clears the other, and a null item clears both.
    EXPECT_EQ(m_host.pLastGroupClick, &g_lstDevGroupInfo.front());
    EXPECT_EQ(m_host.pLastDeviceClick, nullptr);

    m_pPanel->OnClickDevTree(Item("cam-on"));
    EXPECT_EQ(m_host.pLastDeviceClick, &Rec("cam-on"));
    EXPECT_EQ(m_host.pLastGroupClick, nullptr);
    EXPECT_EQ(g_stSelDevInfo.DevName, "cam-on");

    m_pPanel->OnClickDevTree(Item("nvr1")); // a device with channels
    EXPECT_EQ(m_host.pLastDeviceClick, &Rec("nvr1"));
    EXPECT_EQ(g_stSelDevInfo.DevName, "nvr1");

    m_pPanel->OnClickDevTree(nullptr);
    EXPECT_EQ(m_host.pLastGroupClick, nullptr);
    EXPECT_EQ(m_host.pLastDeviceClick, nullptr);

    // A real click on a device row goes through the same path.
    QTreeWidgetItem* pCam = Item("cam-off");
    // The rectangle is in viewport coordinates, so the click goes to the viewport and not to the
    // tree widget.
    const QRect rc = m_pPanel->Tree()->visualItemRect(pCam);
    QTest::mouseClick(m_pPanel->Tree()->viewport(), Qt::LeftButton, {}, rc.center());
    EXPECT_EQ(m_host.pLastDeviceClick, &Rec("cam-off"));
}

TEST_F(CPanelTest, DoubleClickChecksBeforeItPlays)
{
    _DEV_INFO& cam = Rec("cam-on");
    // The two resolutions differ so that the switch shows: playing replaces "720p" with the
    // default "cif".
    cam.DefRes = "cif";
    cam.Resolution = "720p";
    m_pPanel->OnDblclkDevTree(Item("cam-on"));
    ASSERT_EQ(m_host.vecPlayed.size(), 1u);
    EXPECT_EQ(m_host.vecPlayed[0], &cam);
    EXPECT_EQ(cam.Resolution, "cif");

    // Refused with a notice, and the count of played devices stays at 1.
    m_pPanel->OnDblclkDevTree(Item("cam-off"));
    EXPECT_EQ(Notice(), "The device offline,can't do the operation!");
    EXPECT_EQ(m_host.vecPlayed.size(), 1u);

    _DEV_INFO& ch = Rec("Channel-3");
    m_pPanel->OnDblclkDevTree(Item("Channel-3"));
    EXPECT_EQ(ch.CurNVRChannel, 3);
    EXPECT_EQ(m_host.vecPlayed.back(), &ch);

    m_host.bMemoryOver = true;
    m_pPanel->OnDblclkDevTree(Item("cam-on"));
    EXPECT_EQ(Notice(), "Current memory usage is too large, prohibited to add more video");
    m_host.bMemoryOver = false;

    // This refusal needs both conditions: login type 1 and a record without a login password.
    g_nLoginType = 1;
    cam.LoginPsw.clear();
    m_pPanel->OnDblclkDevTree(Item("cam-on"));
    EXPECT_EQ(Notice(), "Please add the device manager for the device login user name and password");

    m_host.nMainPage = 1; // only on the live page
    g_nLoginType = 0;
    const size_t nBefore = m_host.vecPlayed.size();
    m_pPanel->OnDblclkDevTree(Item("cam-off"));
    EXPECT_EQ(m_host.vecPlayed.size(), nBefore);
}

TEST_F(CPanelTest, DragStartsOnlyOnLeavesAndDropsGoByHostAndPage)
{
    // The root, a group and a recorder that has channels all have children, so none of them can be
    // dragged.
    for (const char* psz : {"Device List", "G1", "nvr1"})
        EXPECT_FALSE(m_pPanel->OnBeginDragDevTree(Item(psz))) << psz;

    // One drop: the kind of host, the main window's page, the item dragged and the call expected,
    // where an empty name means none. Host kind and page can each pick the target: 4 as host or as
    // page leads to the TV wall, 5 to the map. On the wall a decoder is assigned while a camera or
    // channel is streamed.
    struct Case {
        int nHostKind, nPage;
        const char* pszItem;
        const char* pszCall;
    } cases[] = {
        {0, 0, "cam-on", "PlayInDroppedWnd"},   {4, 0, "decoder", "TvWallAssignDecoder"},
        {4, 0, "cam-on", "TvWallDecodeStreaming"}, {5, 0, "cam-on", "MapPlaceDevice"},
        {0, 4, "Channel-3", "TvWallDecodeStreaming"}, {0, 5, "cam-on", "MapPlaceDevice"},
        {0, 1, "cam-on", ""},
    };
    for (const Case& c : cases) {
        // Only the last call is compared, so one left from the case before would hide a drop that
        // did nothing.
        m_host.vecCalls.clear();
        m_pPanel->m_nHostKind = c.nHostKind;
        m_host.nMainPage = c.nPage;
        m_pPanel->RefreshTree();
        ASSERT_TRUE(m_pPanel->OnBeginDragDevTree(Item(c.pszItem))) << c.pszItem;
        EXPECT_TRUE(m_pPanel->IsDragging());
        m_pPanel->OnMouseMove(QPoint(300, 300));
        m_pPanel->OnLButtonUp(QPoint(300, 300), nullptr);
        // Releasing ends the drag even when the drop leads to no call, as in the last case.
        EXPECT_FALSE(m_pPanel->IsDragging());
        EXPECT_EQ(m_host.vecCalls.empty() ? std::string() : m_host.vecCalls.back(), c.pszCall)
            << c.nHostKind << "/" << c.nPage << "/" << c.pszItem;
    }

    // An offline camera is not dropped anywhere.
    m_pPanel->m_nHostKind = 0;
    // The last case left page 1, where even an online camera goes nowhere. Back on page 0 only the
    // offline state can stop the drop.
    m_host.nMainPage = 0;
    m_host.vecCalls.clear();
    m_pPanel->RefreshTree();
    // The drag itself starts; the refusal comes at the drop.
    ASSERT_TRUE(m_pPanel->OnBeginDragDevTree(Item("cam-off")));
    m_pPanel->OnLButtonUp(QPoint(1, 1), nullptr);
    EXPECT_TRUE(m_host.vecCalls.empty());
    EXPECT_EQ(Notice(), "The device offline,can't do the operation!");

    // Nothing drags in the record-strategy view.
    m_pPanel->ShowRecSchemeTree();
    // The same camera could be dragged in the cases above; here the view alone prevents it.
    EXPECT_FALSE(m_pPanel->OnBeginDragDevTree(Item("cam-on")));
}

TEST_F(CPanelTest, PlatformChannelsAreInvitedWithOneChannelNumber)
{
    // The host keeps a pointer to this vector, so it must not be resized while the tree shows its
    // entries.
    std::vector<_WZ_DEVICE_ITEM> items{MakeEntry(0, "10.0.0.9", "IPC-12", 1), MakeEntry(1, "10.0.0.7", "cam-x", 0)};
    items[0].nMain = 0;
    m_host.vecVss = {{42, "Platform", &items}};
    m_pPanel->RefreshTree();

    ASSERT_TRUE(m_pPanel->OnBeginDragDevTree(Item("12"))); // the stream label of "IPC-12"
    m_pPanel->OnLButtonUp(QPoint(5, 5), nullptr);
    m_pPanel->OnDblclkDevTree(Item("12"));
    // One invite from the drop and one from the double click; both ways must send the same login
    // id, key, channel and stream.
    ASSERT_EQ(m_host.vecInvites.size(), 2u);
    for (const auto& inv : m_host.vecInvites) {
        EXPECT_EQ(inv.nLoginId, 42);
        EXPECT_EQ(inv.strKey, "AA:BB:10.0.0.9");
        EXPECT_EQ(inv.nChannel, 12);
        EXPECT_EQ(inv.nStream, 0);
    }

    m_pPanel->OnDblclkDevTree(Item("cam-x")); // offline entry
    EXPECT_EQ(m_host.vecInvites.size(), 2u);
    EXPECT_EQ(Notice(), "The device offline,can't do the operation!");

    // A top-level window under the cursor is no target; a child window is.
    QWidget topLevel;
    QWidget child(&topLevel);
    ASSERT_TRUE(m_pPanel->OnBeginDragDevTree(Item("12")));
    m_pPanel->OnLButtonUp(QPoint(5, 5), &topLevel);
    EXPECT_EQ(m_host.vecInvites.size(), 2u);
    // Every release ends the drag, so each drop needs a new start.
    ASSERT_TRUE(m_pPanel->OnBeginDragDevTree(Item("12")));
    m_pPanel->OnLButtonUp(QPoint(5, 5), &child);
    ASSERT_EQ(m_host.vecInvites.size(), 3u);
    EXPECT_FALSE(m_host.vecInvites.back().bToExt);

    m_pPanel->m_nHostKind = CDeviceListDlg::HOST_TVWALL; // not on the TV wall
    ASSERT_TRUE(m_pPanel->OnBeginDragDevTree(Item("12")));
    m_pPanel->OnLButtonUp(QPoint(5, 5), nullptr);
    EXPECT_EQ(m_host.vecInvites.size(), 3u);

    // An entry that belongs to no listed platform gives -1, just as null does.
    EXPECT_EQ(CDeviceListDlg::GetVssLoginId(nullptr), -1);
    _WZ_DEVICE_ITEM other = MakeEntry(0, "10.9.9.9", "x", 1);
    EXPECT_EQ(CDeviceListDlg::GetVssLoginId(&other), -1);
}

TEST_F(CPanelTest, SelectionHelpers)
{
    m_pPanel->SelectItemByName("Channel-3");
    EXPECT_EQ(m_pPanel->Tree()->currentItem()->text(0), "Channel-3");
    m_pPanel->SelectDevice(Rec("cam-off"));
    EXPECT_EQ(m_pPanel->Tree()->currentItem()->text(0), "cam-off");
    // Only SelectGroup sets the current group item; an unknown name returns false.
    EXPECT_TRUE(m_pPanel->SelectGroup("G2"));
    EXPECT_EQ(m_pPanel->CurGroupItem(), Item("G2"));
    EXPECT_FALSE(m_pPanel->SelectGroup("Nope"));
    // The group choice does not outlive a rebuild.
    m_pPanel->RefreshTree();
    EXPECT_EQ(m_pPanel->CurGroupItem(), nullptr);
}

TEST_F(CPanelTest, EveryPanelFollowsStatusAlarmAndRebuild)
{
    // On the stack although it has a parent: it is destroyed before TearDown deletes the host, and
    // a Qt child leaves its parent when destroyed, so it is not deleted twice.
    CDeviceListDlg second(m_pHost.get());
    second.OnBnClickedBtnOnline();
    // Exactly two: panels register themselves, and one left over from an earlier test would show
    // here.
    ASSERT_EQ(CDeviceListDlg::AllPanels().size(), 2u);

    _DEV_INFO& cam = Rec("cam-on");
    cam.bWatching = 1;
    // A static call with one record; it has to reach the matching row in both panels, whatever
    // view they show.
    CDeviceListDlg::UpdateDevStatus(&cam);
    for (CDeviceListDlg* p : CDeviceListDlg::AllPanels())
        EXPECT_EQ(CDevTree::ItemImage(Find(p->Tree(), "cam-on")), 7);

    // The camera is still being watched, so the bell must win over the watching picture.
    CDeviceListDlg::SetDevAlarmIcon("cam-on", true);
    for (CDeviceListDlg* p : CDeviceListDlg::AllPanels())
        EXPECT_EQ(CDevTree::ItemImage(Find(p->Tree(), "cam-on")), CDevTree::IMG_BELL);

    // A new record appears only after the trees are rebuilt.
    Add(MakeDev(1, "c9", "cam-new", "G1", 1));
    CDeviceListDlg::RefreshAllTrees();
    for (CDeviceListDlg* p : CDeviceListDlg::AllPanels())
        EXPECT_NE(Find(p->Tree(), "cam-new"), nullptr);
}

} // namespace
