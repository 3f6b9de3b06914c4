// The tree builders: layouts and pictures of every view, the status and
// alarm pictures, and the search.
#include "TreeTestSupport.h"

#include "devices/tree/CDeviceListDlg.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <algorithm>

namespace {

// "摄像头一" (camera one) and "门口" (doorway), UTF-8.
const std::string kCamOne = "\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4\xE4\xB8\x80";
const std::string kDoorway = "\xE9\x97\xA8\xE5\x8F\xA3";

// Adds one mixed set of ten records, so that the same devices can be compared across the grouped,
// online, tour and check trees.
class CBuilderTest : public CTreeTest {
protected:
    // A group with a camera of every state, a recorder with two channels, a
    // video server with two streams and a decoder.
    void FillMixed()
    {
        AddGroup("G1");
        AddGroup("G2");
        Add(MakeDev(1, "c1", "cam-on", "G1", 1));
        Add(MakeDev(1, "c2", "cam-off", "G1", 0));
        Add(MakeDev(1, "c3", "cam-err", "G1", -1));
        // Set through the returned reference because MakeDev has no arguments for the two flags;
        // online, watched and recorded together give picture 10.
        _DEV_INFO& shown = Add(MakeDev(1, "c4", "cam-shown-rec", "G1", 1));
        shown.bWatching = 1;
        shown.bSchemeRec = 1;
        // The recorder's own record has an empty name, so its item has to be titled with the
        // DevId, nvr1. It is unreachable while Channel-1 is online, which shows whether a view
        // takes a picture from the recorder or from the channel.
        Add(MakeDev(4, "nvr1", "", "G2", -1, 0));
        Add(MakeDev(4, "nvr1", "Channel-1", "G2", 1, 1));
        Add(MakeDev(4, "nvr1", "Channel-2", "G2", 0, 2));
        // Both streams share the DevId dvs1 and are expected under one item, titled dvs1-Stream1
        // in the grouped tree and dvs1 in the online and tour trees.
        Add(MakeDev(0, "dvs1", "dvs1-Stream1", "G2", 1));
        Add(MakeDev(0, "dvs1", "dvs1-Stream2", "G2", 1));
        Add(MakeDev(2, "dec1", "decoder", "G2", 1));
    }
};

TEST_F(CBuilderTest, ImageRulesFollowStateWatchAndRecording)
{
    // Each row holds the three inputs, then the results of rules A, B and C. A and B part only at
    // state -1, where A gives 13 and B gives 2; C gives 12 there and 0 in the other rows. The row
    // {2, 1, 0} pins down that A and B do not take state 2 as online: it gives 2 although the
    // device is watched.
    struct Case {
        int nOnline, bWatching, bSchemeRec, nA, nB, nC;
    } cases[] = {
        {1, 1, 1, 10, 10, 0}, {1, 1, 0, 7, 7, 0}, {1, 0, 1, 6, 6, 0}, {1, 0, 0, 3, 3, 0},
        {-1, 1, 1, 13, 2, 12}, {0, 0, 0, 2, 2, 0}, {2, 1, 0, 2, 2, 0},
    };
    for (const Case& c : cases) {
        _DEV_INFO d;
        d.Online = c.nOnline;
        d.bWatching = c.bWatching;
        d.bSchemeRec = c.bSchemeRec;
        EXPECT_EQ(CDevTree::ImageRuleA(d), c.nA) << c.nOnline << c.bWatching << c.bSchemeRec;
        EXPECT_EQ(CDevTree::ImageRuleB(d), c.nB) << c.nOnline << c.bWatching << c.bSchemeRec;
        EXPECT_EQ(CDevTree::ImageRuleC(d), c.nC) << c.nOnline;
    }
    // Rule P takes a bare state instead of a record. States 0 to 4 each have a picture, such as 3
    // for state 1 and 10 for state 4, while 5 and -1, just outside that range, give -1.
    const int states[][2] = {{0, 2}, {1, 3}, {2, 7}, {3, 6}, {4, 10}, {5, -1}, {-1, -1}};
    for (const auto& s : states)
        EXPECT_EQ(CDevTree::ImageRuleP(s[0]), s[1]) << s[0];
}

// The pictures must read right at a glance: a working camera (online,
// shown in a pane, recorded) is never drawn in grey or with a red body, an
// offline or unreachable one always in grey, and a shown camera differs
// from one that is only online.
TEST_F(CBuilderTest, StatePicturesTellWorkingFromOfflineCameras)
{
    CDevTree* pTree = CDevTree::GetInstance();
    // One pixel, (5, 8) of the 16 by 16 picture, stands for the body colour, so these checks hold
    // only while the drawing covers that point with the body.
    auto body = [&](int nImage) { return QColor(pTree->Image(nImage).pixmap(16, 16).toImage().pixel(5, 8)); };
    // Must stop the test on failure: a null icon gives an empty image with no pixel to read, and
    // the colour checks below would mean nothing.
    ASSERT_FALSE(pTree->Image(CDevTree::IMG_CAM_ON).isNull());
    for (int n : {CDevTree::IMG_CAM_ON, CDevTree::IMG_CAM_ON_REC, CDevTree::IMG_CAM_SHOWN, CDevTree::IMG_CAM_SHOWN_REC}) {
        const QColor c = body(n);
        EXPECT_GT(c.hsvSaturation(), 100) << n << " is not grey";
        // Red has to stay below the stronger of green and blue: a body of (40, 160, 80) passes and
        // one of (200, 60, 60) fails.
        EXPECT_LT(c.red(), std::max(c.green(), c.blue())) << n << " has no red body";
    }
    for (int n : {CDevTree::IMG_CAM_OFF, CDevTree::IMG_CAM_ERROR})
        EXPECT_LT(body(n).hsvSaturation(), 40) << n << " is grey";
    EXPECT_NE(body(CDevTree::IMG_CAM_SHOWN), body(CDevTree::IMG_CAM_ON));
    // Recording may mark the picture elsewhere but has to leave the body alone, so that the body
    // colour tells only shown from online.
    EXPECT_EQ(body(CDevTree::IMG_CAM_SHOWN), body(CDevTree::IMG_CAM_SHOWN_REC));
    EXPECT_EQ(body(CDevTree::IMG_CAM_ON), body(CDevTree::IMG_CAM_ON_REC));
}

TEST_F(CBuilderTest, GroupedTreeShowsGroupsDevicesChannelsAndStreams)
{
    FillMixed();
    EXPECT_EQ(m_dt.InitDevTree(m_pTree.get(), false), 0);
    // The decoder is in G2 but absent here, since this page does not list it and the second
    // argument did not ask for every kind. Pictures 13 for cam-err and 12 for nvr1 are what rules
    // A and C give for state -1; the dvs1 item has 0 while each stream shows its own state.
    EXPECT_EQ(Dump(m_pTree.get()), "Device List#0\n"
                                   "  G1#1\n"
                                   "    cam-on#3\n"
                                   "    cam-off#2\n"
                                   "    cam-err#13\n"
                                   "    cam-shown-rec#10\n"
                                   "  G2#1\n"
                                   "    nvr1#12\n"
                                   "      Channel-1#3\n"
                                   "      Channel-2#2\n"
                                   "    dvs1-Stream1#0\n"
                                   "      Stream1#3\n"
                                   "      Stream2#3\n");
    // Items point at their records and groups.
    QTreeWidgetItem* pCam = Find(m_pTree.get(), "cam-on");
    ASSERT_NE(pCam, nullptr);
    // Compares addresses, not contents: the item must hold the list's own record, so that a status
    // refresh sees later changes to it.
    EXPECT_EQ(CDevTree::ItemDevInfo(pCam), &g_lstDevInfo.front());
    EXPECT_EQ(CDevTree::ItemGroupInfo(pCam->parent()), &g_lstDevGroupInfo.front());
    EXPECT_TRUE(m_pTree->isExpanded(m_pTree->indexFromItem(Find(m_pTree.get(), "nvr1"))));
}

TEST_F(CBuilderTest, GroupedTreeHidesStreamsAndOtherKindsByPage)
{
    FillMixed();
    m_host.bTreeVideoPages = false; // configuration page, devices sub-page
    m_host.nMainPage = 3;
    m_dt.InitDevTree(m_pTree.get(), false);
    // The records are the same as in the test above; with the page flag off, the video server
    // keeps its item and loses only the streams below it.
    EXPECT_EQ(Find(m_pTree.get(), "Stream1"), nullptr);
    EXPECT_NE(Find(m_pTree.get(), "dvs1-Stream1"), nullptr);
    EXPECT_NE(Find(m_pTree.get(), "decoder"), nullptr);

    m_host.nMainPage = 1; // record page: no decoder unless every kind is asked
    // Building into a filled widget has to drop the old items first, or the decoder of the
    // previous page would still be found here.
    m_dt.InitDevTree(m_pTree.get(), false);
    EXPECT_EQ(Find(m_pTree.get(), "decoder"), nullptr);
    m_dt.InitDevTree(m_pTree.get(), true);
    EXPECT_NE(Find(m_pTree.get(), "decoder"), nullptr);
}

TEST_F(CBuilderTest, EmptyListsLeaveOnlyTheRootAndNullTreeIsHarmless)
{
    // A null tree gives the same 0 as a filled one, so the return value does not tell a caller
    // that anything was drawn.
    EXPECT_EQ(m_dt.InitDevTree(nullptr, false), 0);
    EXPECT_EQ(m_dt.InitDevTree(m_pTree.get(), false), 0);
    EXPECT_EQ(Dump(m_pTree.get()), "Device List#0\n");
    // A heading with no entries shows its bare text, Online and not Online(0).
    m_dt.InitOnlineTree(m_pTree.get(), false);
    EXPECT_EQ(Dump(m_pTree.get()), "Device List#0\n  Online#1\n  Offline#1\n");
}

TEST_F(CBuilderTest, OnlineTreeSplitsByStateAndCountsWithoutChannels)
{
    FillMixed();
    // Every record but recorder channels counts, shown or not (the decoder).
    m_dt.InitOnlineTree(m_pTree.get(), false);
    // Online(5) is cam-on, cam-shown-rec, the two dvs1 streams and the decoder; Offline(3) is
    // cam-off, cam-err and the recorder. Channel-1 is online yet stands under Offline, because
    // channels follow their recorder's state.
    EXPECT_EQ(Dump(m_pTree.get()), "Device List#0\n"
                                   "  Online(5)#1\n"
                                   "    cam-on#3\n"
                                   "    cam-shown-rec#10\n"
                                   "    dvs1#0\n"
                                   "      Stream1#3\n"
                                   "      Stream2#3\n"
                                   "  Offline(3)#1\n"
                                   "    cam-off#2\n"
                                   "    cam-err#13\n"
                                   "    nvr1#12\n"
                                   "      Channel-1#3\n"
                                   "      Channel-2#2\n");
}

TEST_F(CBuilderTest, TourTreeListsWhatCanBeShown)
{
    FillMixed();
    // Offline and without channels, yet expected in the tree: the state filter applies to cameras
    // and channels, not to a recorder's own item.
    Add(MakeDev(4, "nvr2", "nvr2", "G2", 0, 0));
    m_host.vecVss.clear();
    m_dt.InitPatrolDevTree(m_pTree.get());
    // cam-off, cam-err and Channel-2 are left out because they are not online, the decoder
    // although it is. Recorder items have picture 0 here, where the grouped tree gives nvr1 a 12.
    EXPECT_EQ(Dump(m_pTree.get()), "Device List#0\n"
                                   "  cam-on#3\n"
                                   "  cam-shown-rec#10\n"
                                   "  nvr1#0\n"
                                   "    Channel-1#3\n"
                                   "  dvs1#0\n"
                                   "    Stream1#3\n"
                                   "    Stream2#3\n"
                                   "  nvr2#0\n");
}

TEST_F(CBuilderTest, CheckTreeNeverOffersDecodersOrRecorderParents)
{
    FillMixed();
    m_dt.InitCheckDevTree(m_pTree.get());
    // The list is flat, so a channel carries its recorder's id in front, as in nvr1-Channel-1; the
    // stream names hold theirs already. Offline entries stay, unlike in the tour tree, and cam-err
    // shows the 2 of rule B instead of 13.
    EXPECT_EQ(Dump(m_pTree.get()), "Device List#0\n"
                                   "  cam-on#3\n"
                                   "  cam-off#2\n"
                                   "  cam-err#2\n"
                                   "  cam-shown-rec#10\n"
                                   "  nvr1-Channel-1#3\n"
                                   "  nvr1-Channel-2#2\n"
                                   "  dvs1-Stream1#3\n"
                                   "  dvs1-Stream2#3\n");
}

TEST_F(CBuilderTest, SchemeUserRoleAndMapTrees)
{
    FillMixed();
    auto pScheme = std::make_unique<_REC_SCHEME_INFO>();
    pScheme->SchemeName = "Night";
    // This copy says online, MakeDev's default, but the tree is expected to show picture 2: the
    // state comes from the matching record in the device list, not from the scheme's copy.
    pScheme->lstDevInfo.push_back(MakeDev(1, "c2", "cam-off", "G1"));
    // The channel number is left at 0 while the device list has 1, so finding the device cannot
    // depend on that number.
    pScheme->lstDevInfo.push_back(MakeDev(4, "nvr1", "Channel-1", "G2"));
    pScheme->lstDevInfo.push_back(MakeDev(1, "gone", "gone", "G1")); // no such device
    // The move hands the scheme to the global list and leaves pScheme null, so the scheme has to
    // be complete before this line.
    g_lstRecSchemeInfo.push_back(std::move(pScheme));
    m_dt.InitRecSchemeTree(m_pTree.get());
    EXPECT_EQ(Dump(m_pTree.get()), "Record strategy#0\n  Night#1\n    cam-off#2\n    nvr1-Channel-1#3\n");
    EXPECT_EQ(CDevTree::ItemDataKind(Find(m_pTree.get(), "Night")), CDevTree::TD_SCHEME);

    g_lstUserGroupInfo.push_back({"Ops", "", ""});
    g_lstUserInfo.push_back({"ann", "", "", "Ops", "", false});
    // The group Nowhere does not exist, so bob is left out of the tree instead of being put under
    // the root.
    g_lstUserInfo.push_back({"bob", "", "", "Nowhere", "", false});
    m_dt.InitUserTree(m_pTree.get());
    EXPECT_EQ(Dump(m_pTree.get()), "User List#0\n  Ops#1\n    ann#0\n");
    _ROLE_INFO role;
    role.RoleName = "admin";
    g_lstRoleInfo.push_back(role);
    m_dt.InitRoleTree(m_pTree.get());
    EXPECT_EQ(Dump(m_pTree.get()), "Role List#0\n  admin#0\n");

    // A sub-map listed before its parent lands under the root.
    m_host.vecMaps = {{"Floor1", ""}, {"Room", "Floor1"}, {"Early", "Floor2"}, {"Floor2", ""}};
    m_dt.InitMapTree(m_pTree.get());
    EXPECT_EQ(Dump(m_pTree.get()), "Map List#0\n  Floor1#0\n    Room#0\n  Early#0\n  Floor2#0\n");
    // A text that is not in the tree gives the root, not null; a caller that must notice a miss
    // has to compare with RootItem.
    EXPECT_EQ(m_dt.FindItemByText(m_pTree.get(), "missing"), CDevTree::RootItem(m_pTree.get()));
    // The new item goes below the one named Room and also becomes the current item, which the next
    // two checks rely on.
    EXPECT_EQ(m_dt.InsertChildItem(m_pTree.get(), "Desk", "Room"), 0);
    EXPECT_EQ(m_pTree->currentItem()->text(0), "Desk");
    EXPECT_EQ(m_pTree->currentItem()->parent()->text(0), "Room");
    // An unknown parent adds nothing here, in contrast to InitMapTree, which puts such an entry
    // under the root.
    m_dt.InsertChildItem(m_pTree.get(), "Lost", "NoParent");
    EXPECT_EQ(Find(m_pTree.get(), "Lost"), nullptr);
}

TEST_F(CBuilderTest, FindNextMatchUsesPinyinInitialsAndCycles)
{
    AddGroup("G1");
    Add(MakeDev(1, "a", kCamOne, "G1"));
    Add(MakeDev(1, "b", kDoorway, "G1"));
    Add(MakeDev(1, "c", "sxt-plain", "G1"));
    Add(MakeDev(1, "d", "lobby", "G1"));
    m_dt.InitDevTree(m_pTree.get(), false);

    // "sxt*" matches the Chinese name by its initials and the plain name by
    // its letters; the search cycles between the two.
    std::vector<std::string> vecFound;
    // Two names match, so a third round is needed to see the search wrap back to the first.
    for (int i = 0; i < 3; ++i) {
        // Each hit becomes the current item and the next call goes on from there, so repeating the
        // same call is enough to step through the matches.
        ASSERT_EQ(m_dt.FindNextMatch(m_pTree.get(), "sxt*"), 0);
        vecFound.push_back(m_pTree->currentItem()->text(0).toStdString());
    }
    EXPECT_EQ(vecFound, (std::vector<std::string>{kCamOne, "sxt-plain", kCamOne}));

    ASSERT_EQ(m_dt.FindNextMatch(m_pTree.get(), "mk"), 0); // 门口 by initials
    EXPECT_EQ(m_pTree->currentItem()->text(0).toStdString(), kDoorway);
    // A match of the selected item alone selects it again after a full cycle.
    ASSERT_EQ(m_dt.FindNextMatch(m_pTree.get(), "obb"), 0);
    // Letters from the middle of a name are enough: obb finds lobby. The call before this one
    // selected it; this one passes all other items and comes back to it.
    ASSERT_EQ(m_dt.FindNextMatch(m_pTree.get(), "obb"), 0);
    EXPECT_EQ(m_pTree->currentItem()->text(0), "lobby");

    QTreeWidgetItem* pBefore = m_pTree->currentItem();
    // A miss gives -1 and must leave the selection where it was, so that a mistyped search does
    // not lose the operator's place.
    EXPECT_EQ(m_dt.FindNextMatch(m_pTree.get(), "zzz"), -1);
    EXPECT_EQ(m_pTree->currentItem(), pBefore);
}

TEST_F(CBuilderTest, OneStatusChangeTouchesOnlyItsItem)
{
    FillMixed();
    m_dt.InitDevTree(m_pTree.get(), false);
    const std::string strBefore = Dump(m_pTree.get());
    _DEV_INFO& cam = g_lstDevInfo.front();
    _DEV_INFO& other = *std::next(g_lstDevInfo.begin()); // cam-off
    cam.bWatching = 1;
    other.Online = 1; // changed too, but not announced

    // Only the announced record is redrawn: cam-on goes from 3 to 7 because it is now watched, and
    // cam-off keeps 2 although its record already says online.
    EXPECT_EQ(m_dt.UpdateDevItemStatus(m_pTree.get(), &cam), 0);
    EXPECT_EQ(CDevTree::ItemImage(Find(m_pTree.get(), "cam-on")), 7);
    EXPECT_EQ(CDevTree::ItemImage(Find(m_pTree.get(), "cam-off")), 2);

    // A state above 1 counts as online in a refresh.
    cam.Online = 2;
    // Rule A on its own gives 2 for a watched device in state 2, so the refresh has to take the
    // state as online before it chooses; the picture stays 7.
    m_dt.UpdateDevItemStatus(m_pTree.get(), &cam);
    EXPECT_EQ(CDevTree::ItemImage(Find(m_pTree.get(), "cam-on")), 7);

    // The whole refresh then catches up with the other record.
    m_dt.UpdateDevStatusIcons(m_pTree.get());
    EXPECT_EQ(CDevTree::ItemImage(Find(m_pTree.get(), "cam-off")), 3);
    EXPECT_NE(strBefore, Dump(m_pTree.get()));
}

TEST_F(CBuilderTest, AlarmBlinkAndChannelRefresh)
{
    FillMixed();
    m_dt.InitDevTree(m_pTree.get(), false);
    EXPECT_EQ(m_dt.SetDevItemIcon(m_pTree.get(), "cam-on", true), 0);
    EXPECT_EQ(CDevTree::ItemImage(Find(m_pTree.get(), "cam-on")), CDevTree::IMG_BELL);
    // Ending the alarm has to bring back the picture of the device's state, 3 for online, in place
    // of the bell.
    m_dt.SetDevItemIcon(m_pTree.get(), "cam-on", false);
    EXPECT_EQ(CDevTree::ItemImage(Find(m_pTree.get(), "cam-on")), 3);

    // The recorder learned of a third channel.
    auto it = std::find_if(g_lstDevInfo.begin(), g_lstDevInfo.end(),
                           [](const _DEV_INFO& d) { return d.DevName == "Channel-2"; });
    // Goes right behind Channel-2, so that the recorder's records stay together in channel order.
    // The iterator is used again below to reach the new record, which needs a container whose
    // insert keeps iterators valid, as std::list does.
    g_lstDevInfo.insert(std::next(it), MakeDev(4, "nvr1", "Channel-3", "G2", 1, 3));
    EXPECT_EQ(m_dt.RefreshDevChannels(m_pTree.get(), "nvr1"), 0);
    // Looked up only after the refresh, since a pointer taken earlier could belong to an item the
    // refresh has replaced.
    QTreeWidgetItem* pNvr = Find(m_pTree.get(), "nvr1");
    ASSERT_NE(pNvr, nullptr);
    // Must stop on failure: with fewer than three children child(2) is null and the next line
    // would dereference it.
    ASSERT_EQ(pNvr->childCount(), 3);
    EXPECT_EQ(pNvr->child(2)->text(0), "Channel-3");
    EXPECT_EQ(pNvr->parent()->text(0), "G2");
    // Single updates still reach the new items.
    _DEV_INFO& ch3 = *std::next(it);
    ch3.bSchemeRec = 1;
    m_dt.UpdateDevItemStatus(m_pTree.get(), &ch3);
    EXPECT_EQ(CDevTree::ItemImage(pNvr->child(2)), 6);

    // Places cam-on on Floor1, so that the alarm of the device is expected to show as a bell on
    // the item of its map.
    m_host.vecMapDevs = {{"Floor1", "cam-on"}};
    m_host.vecMaps = {{"Floor1", ""}};
    m_dt.InitMapTree(m_pTree.get());
    m_dt.SetMapItemIcon(m_pTree.get(), "cam-on", true);
    EXPECT_EQ(CDevTree::ItemImage(Find(m_pTree.get(), "Floor1")), CDevTree::IMG_BELL);
}

TEST_F(CBuilderTest, PlatformAccountsUnderVss)
{
    AddGroup("G1");
    // The last two numbers are parent and node id: Site is node 7 and takes the entries with
    // parent 7, while parent 0 puts an entry directly below the account. The two streams share an
    // address and are merged under one item named after it. Loop names itself as parent, can never
    // be reached from the account and must not appear.
    std::vector<_WZ_DEVICE_ITEM> items{
        MakeEntry(3, "", "Site", 1, 0, 7),
        MakeEntry(1, "10.0.0.5", "cam-a", 1, 7),
        MakeEntry(1, "10.0.0.6", "cam-b", 0, 7),
        MakeEntry(0, "10.0.0.9", "dvs-Stream1", 2, 0),
        MakeEntry(0, "10.0.0.9", "dvs-Stream2", 1, 0),
        MakeEntry(3, "", "Loop", 1, 9, 9), // a folder that names itself as parent
    };
    // The account keeps the address of items, so the vector must stay alive while trees are built
    // and refreshed from it.
    m_host.vecVss = {{5, "Platform", &items}};
    m_dt.InitDevTree(m_pTree.get(), false);
    EXPECT_EQ(Dump(m_pTree.get()), "Device List#0\n"
                                   "  G1#1\n"
                                   "  VSS#1\n"
                                   "    Platform#1\n"
                                   "      Site#1\n"
                                   "        cam-a#3\n"
                                   "        cam-b#2\n"
                                   "      10.0.0.9#0\n"
                                   "        Stream1#7\n"
                                   "        Stream2#3\n");
    // Changed in place, in the vector the account points at, so the refresh reads state 4 and rule
    // P turns picture 3 into 10.
    items[1].nState = 4;
    m_dt.UpdateVssStatusIcons(m_pTree.get());
    EXPECT_EQ(CDevTree::ItemImage(Find(m_pTree.get(), "cam-a")), 10);

    m_dt.InitPatrolDevTree(m_pTree.get()); // offline entries hidden
    EXPECT_EQ(Find(m_pTree.get(), "cam-b"), nullptr);
    EXPECT_NE(Find(m_pTree.get(), "cam-a"), nullptr);

    m_dt.InitOnlineTree(m_pTree.get(), false);
    // Folders count as online entries; cam-b is the one offline.
    EXPECT_NE(Find(m_pTree.get(), "Online(5)"), nullptr) << Dump(m_pTree.get());
    EXPECT_NE(Find(m_pTree.get(), "Offline(1)"), nullptr) << Dump(m_pTree.get());
}

TEST(CVssChannelNumber, OneParserForEveryPath)
{
    // A number counts only for kinds 0 and 4, and only when the name has a dash and ends in
    // digits. Stream-Stream3 gives 3 despite the letters after the dash, X-7abc gives 0 because
    // letters follow the digit, and 12 gives 0 for want of a dash. Kind 1 gives 0 even for IPC-12,
    // so 0 also means that there is no channel.
    struct Case {
        int nType;
        const char* pszName;
        int nChannel;
    } cases[] = {
        {0, "IPC-12", 12}, {4, "IPC-12", 12}, {4, "NVR-Channel-3", 3}, {4, "Camera", 0}, {0, "12", 0},
        {1, "IPC-12", 0},  {0, "IPC-", 0},    {4, "X-7abc", 0}, {0, "Stream-Stream3", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDeviceListDlg::VssChannelNumber(MakeEntry(c.nType, "", c.pszName, 1)), c.nChannel)
            << c.pszName << " kind " << c.nType;
}

} // namespace
