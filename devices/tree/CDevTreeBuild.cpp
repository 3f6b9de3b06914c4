// The tree builders of CDevTree: grouped and online device trees, the tour
// and check-box trees, record schemes, users, roles and maps.
//
// Each builder makes its items detached from the tree and installs the
// finished root in one step, so a tree of thousands of devices is laid out
// once instead of once per item.
#include "devices/tree/CDevTree.h"

#include "compat/UiThread.h"
#include "controls/StringTable.h"
#include "devices/face/DevFaces.h"
#include "devices/tree/DevTreeFill.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"

#include "sdk/wz/WZ.h"

#include <QTreeWidget>

#include <cstring>

namespace {

// String table ids for the root and branch captions; BuildTree takes one of them as its root text.
enum : unsigned {
    IDS_USER_LIST = 322,
    IDS_ROLE_LIST = 323,
    IDS_DEVICE_LIST = 324,
    IDS_ONLINE = 325,
    IDS_OFFLINE = 326,
    IDS_REC_STRATEGY = 327,
    IDS_MAP_LIST = 329,
};

// Platform folders nest by node id; a list whose ids loop must not recurse
// forever.
constexpr int MAX_VSS_DEPTH = 32;

// Tells the builders whether stream rows are listed under video servers and platform devices;
// where it is false such a device is a single row.
bool StreamsListed()
{
    return DevPage().TreeVideoPages() || DevPage().MainPage() == 4;
}

// A recorder and its channels are records of the same DevType. CurNVRChannel tells them apart: 0
// is the recorder itself, 1 and up is a channel.
bool IsNvrChannel(const _DEV_INFO& r)
{
    return r.DevType == DEV_TYPE_NVR && r.CurNVRChannel > 0;
}

bool IsNvrParent(const _DEV_INFO& r)
{
    return r.DevType == DEV_TYPE_NVR && r.CurNVRChannel == 0;
}

// Joins a caption and a count without a space, so a count of 12 gives the caption followed by
// "(12)".
std::string CountText(unsigned nId, int nCount)
{
    return LoadResString(nId) + "(" + std::to_string(nCount) + ")";
}

// The entry fields are fixed char arrays. strnlen stops at nMax, so a field filled to its last
// byte without an ending zero is still read within bounds. Pass the size of the array itself.
std::string EntryText(const char* psz, size_t nMax)
{
    return std::string(psz, strnlen(psz, nMax));
}

// The parent item of consecutive records of one device (a recorder's or a
// video server's channels): made anew when the device id changes.
class CParentRun {
public:
    // Calls make just when the id differs from the previous call's, so the records of one device
    // must stand next to each other. The ids A, A, B, A make three parents, the last being a
    // second one for A.
    template <class Make>
    QTreeWidgetItem* For(const std::string& strDevId, Make make)
    {
        // The null test covers a first record with an empty id, which would otherwise equal the
        // initial m_strDevId and return no parent.
        if (strDevId != m_strDevId || !m_pItem) {
            m_strDevId = strDevId;
            m_pItem = make();
        }
        return m_pItem;
    }

private:
    std::string m_strDevId;
    QTreeWidgetItem* m_pItem = nullptr;
};

} // namespace

// The frame shared by the builders: it makes the root, lets fnBody hang items under it and
// installs the result. With bLocked, fnBody runs with g_csDevInfo already held, so the builders
// read the device lists without locking themselves. The result is 0 for a null tree as well, so it
// does not tell whether anything was built.
int CDevTree::BuildTree(QTreeWidget* pTree, unsigned nRootText, bool bLocked,
                        const std::function<void(CTreeFiller&, QTreeWidgetItem* pRoot)>& fnBody)
{
    ASSERT_UI_THREAD();
    if (!pTree)
        return 0;
    CTreeFiller fill(*this, pTree);
    // Deferred, so the mutex is taken just for builders that ask for it, and the destructor still
    // releases it if fnBody throws.
    std::unique_lock lock(g_csDevInfo, std::defer_lock);
    if (bLocked)
        lock.lock();
    QTreeWidgetItem* pRoot = fill.Add(nullptr, LoadResString(nRootText), IMG_BOX);
    fnBody(fill, pRoot);
    // The device lists are no longer needed once the items exist, so other threads need not wait
    // while the widget takes in the new root.
    if (bLocked)
        lock.unlock();
    Install(pTree, pRoot, true, true);
    return 0;
}

// Lays out root, group, device, and below that recorder channels or server streams. A record whose
// GroupName is in no entry of g_lstDevGroupInfo gets no row.
int CDevTree::InitDevTree(QTreeWidget* pTree, bool bAllDevTypes)
{
    return BuildTree(pTree, IDS_DEVICE_LIST, true, [&](CTreeFiller& fill, QTreeWidgetItem* pRoot) {
        // Returning here still installs the bare root, which clears what the tree showed before.
        // It also skips the platform branch added at the end.
        if (g_lstDevInfo.empty() && g_lstDevGroupInfo.empty()) {
            WriteLog(LOG_TRACE,
                     "CDevTree::InitDevTree(): g_lstDevInfo.size() == 0 && g_lstDevGroupInfo.size() == 0, init dev "
                     "tree refused.");
            return;
        }
        const int nPage = DevPage().MainPage();
        const int nSub = DevPage().CfgSubPage();
        // Decides whether types other than cameras, recorders and video servers are listed.
        // Sub-page 3 of page 3 admits them here but not in InitOnlineTree.
        const bool bOthers = bAllDevTypes || nPage == 4 || (nPage == 3 && (nSub == 0 || nSub == 3 || nSub == 4));
        const bool bStreams = StreamsListed();

        // Records by group, in list order, so that 50 groups do not walk the
        // whole list 50 times.
        std::unordered_map<std::string, std::vector<_DEV_INFO*>> mapByGroup;
        for (_DEV_INFO& r : g_lstDevInfo)
            mapByGroup[r.GroupName].push_back(&r);

        CParentRun parents; // not reset between groups
        for (_DEV_GROUP_INFO& g : g_lstDevGroupInfo) {
            QTreeWidgetItem* pGroup = fill.Add(pRoot, g.GroupName, IMG_BRANCH, TD_GROUP, &g);
            auto it = mapByGroup.find(g.GroupName);
            if (it == mapByGroup.end())
                continue;
            for (_DEV_INFO* pR : it->second) {
                _DEV_INFO& r = *pR;
                if (r.DevType == DEV_TYPE_NVR) {
                    // The first record of a recorder makes the parent, whatever its channel
                    // number. A record with channel 0 therefore adds the parent alone, and a
                    // channel record also adds its own row below.
                    QTreeWidgetItem* pParent = parents.For(r.DevId, [&] {
                        return fill.Add(pGroup, r.DevName.empty() ? r.DevId : r.DevName, ImageRuleC(r), TD_DEVICE, &r);
                    });
                    if (r.CurNVRChannel > 0)
                        fill.Add(pParent, r.DevName, ImageRuleB(r), TD_DEVICE, &r);
                } else if (r.DevType == DEV_TYPE_VIDEO_SERVER) {
                    // Each server record is a stream, and the first one serves twice: as the
                    // parent and as the first child. Two records give one parent with two stream
                    // rows, or just the parent when streams are not listed.
                    QTreeWidgetItem* pParent = parents.For(r.DevId, [&] {
                        return fill.Add(pGroup, r.DevName.empty() ? r.DevId : r.DevName, IMG_BOX, TD_DEVICE, &r);
                    });
                    if (bStreams)
                        fill.Add(pParent, StreamLabel(r.DevName), ImageRuleB(r), TD_DEVICE, &r);
                } else if (r.DevType == DEV_TYPE_CAMERA || bOthers) {
                    fill.Add(pGroup, r.DevName, ImageRuleA(r), TD_DEVICE, &r);
                }
            }
        }
        AddVssTree(fill, pRoot, true, bStreams);
    });
}

// Adds the platform accounts as one branch under the root, or nothing when there are none. An
// account whose item list is null still gets its own, empty row.
void CDevTree::AddVssTree(CTreeFiller& fill, QTreeWidgetItem* pRoot, bool bShowOffline, bool bStreams)
{
    const auto vecVss = DevPlatform().VssAccounts();
    if (vecVss.empty())
        return;
    // CDeviceListDlg recognises platform rows by this exact caption, so the text must stay the
    // same in both places.
    QTreeWidgetItem* pVss = fill.Add(pRoot, "VSS", IMG_BRANCH);
    for (const CVssTreeAccount& acc : vecVss) {
        QTreeWidgetItem* pAcc = fill.Add(pVss, acc.DevName, IMG_BRANCH);
        if (acc.pItems)
            InsertVssNodes(fill, pAcc, *acc.pItems, 0, bShowOffline, bStreams);
    }
}

// Turns the flat entry list into nested folders. Each call walks the whole list and takes the
// entries whose nParent is nFolder; a folder then starts another call with its own node id.
// AddVssTree starts at 0, the top level.
void CDevTree::InsertVssNodes(CTreeFiller& fill, QTreeWidgetItem* pParent, const std::vector<_WZ_DEVICE_ITEM>& items,
                              int nFolder, bool bShowOffline, bool bStreams, int nDepth)
{
    // Device entries next to each other with the same address share one parent row. The run is
    // kept per folder, as each nested call starts with its own pair.
    std::string strLastAddr;
    QTreeWidgetItem* pLast = nullptr;
    for (const _WZ_DEVICE_ITEM& e : items) {
        if (e.nParent != nFolder)
            continue;
        const std::string strAddr = EntryText(e.szAddress, sizeof e.szAddress);
        const std::string strName = EntryText(e.szName, sizeof e.szName);
        if (e.nType == 3) {
            QTreeWidgetItem* pFolder = fill.Add(pParent, strName, IMG_BRANCH, TD_VSS_ENTRY, &e);
            // A folder whose node id equals the folder being listed would find itself again, so it
            // is not entered. Longer loops, such as A in B and B in A, end at the depth limit,
            // where the deepest call has nDepth 32.
            if (e.nNodeId != nFolder && nDepth < MAX_VSS_DEPTH)
                InsertVssNodes(fill, pFolder, items, e.nNodeId, bShowOffline, bStreams, nDepth + 1);
            continue;
        }
        // Folders were handled above, so they stay in the tree even when the offline entries
        // inside them are left out.
        if (e.nState == 0 && !bShowOffline)
            continue;
        const int nImage = ImageRuleP(e.nState);
        if (e.nType == 0 || e.nType == 4) {
            if (strAddr != strLastAddr || !pLast) {
                strLastAddr = strAddr;
                // The first entry of an address makes the device row. Type 0 then goes on and adds
                // itself as a stream too, while type 4 stops, being the recorder. Three type 0
                // entries give a row with three streams; three type 4 entries give a recorder with
                // two channels.
                pLast = fill.Add(pParent, e.nType == 0 ? strAddr : strName, IMG_BOX, TD_VSS_ENTRY, &e);
                if (e.nType == 4)
                    continue; // the recorder's own entry
            }
            // A negative picture number means the entry gets no row, though the device row made
            // above remains.
            if (bStreams && nImage >= 0)
                fill.Add(pLast, e.nType == 0 ? StreamLabel(strName) : strName, nImage, TD_VSS_ENTRY, &e);
        } else if (nImage >= 0) {
            fill.Add(pParent, strName, nImage, TD_VSS_ENTRY, &e);
        }
    }
}

// Sorts one account's entries into the two branches by state, ignoring nParent, so folders do not
// nest here. A device row takes the side of its first entry, and later entries of that address
// stay below it even when their own state differs.
void CDevTree::InsertVssNodesOnline(CTreeFiller& fill, QTreeWidgetItem* pOnline, QTreeWidgetItem* pOffline,
                                    const std::vector<_WZ_DEVICE_ITEM>& items, bool bStreams)
{
    std::string strLastAddr;
    QTreeWidgetItem* pLast = nullptr;
    int nOnline = 0, nOffline = 0;
    for (const _WZ_DEVICE_ITEM& e : items) {
        const std::string strAddr = EntryText(e.szAddress, sizeof e.szAddress);
        const std::string strName = EntryText(e.szName, sizeof e.szName);
        // Type 4 entries with "Channel" in the name are not counted. A recorder with eight such
        // channels adds 1, while four type 0 streams of one address add 4, so the numbers need not
        // equal the rows shown.
        if (!(e.nType == 4 && strName.find("Channel") != std::string::npos))
            ++(e.nState == 0 ? nOffline : nOnline);
        const int nImage = ImageRuleP(e.nState);
        QTreeWidgetItem* pSide = e.nState == 0 ? pOffline : pOnline;
        if (e.nType == 0 || e.nType == 4) {
            if (strAddr != strLastAddr || !pLast) {
                strLastAddr = strAddr;
                pLast = fill.Add(pSide, strAddr, IMG_BOX, TD_VSS_ENTRY, &e);
                if (e.nType == 4)
                    continue;
            }
            if (bStreams && nImage >= 0)
                fill.Add(pLast, e.nType == 0 ? StreamLabel(strName) : strName, nImage, TD_VSS_ENTRY, &e);
        } else if (e.nState == 0) {
            fill.Add(pOffline, strName, IMG_CAM_OFF, TD_VSS_ENTRY, &e);
        } else if (nImage >= 0) {
            fill.Add(pOnline, strName, nImage, TD_VSS_ENTRY, &e);
        }
    }
    // The totals are known only after the loop, so the captions are replaced here. An empty list
    // gives "(0)" on both branches.
    pOnline->setText(0, QString::fromStdString(CountText(IDS_ONLINE, nOnline)));
    pOffline->setText(0, QString::fromStdString(CountText(IDS_OFFLINE, nOffline)));
}

// Shows the records by state instead of by group, with the counts in the branch captions. Each
// platform account gets its own pair of branches. When both device lists are empty, the captions
// stay without counts and no platform branch is added.
int CDevTree::InitOnlineTree(QTreeWidget* pTree, bool bAllDevTypes)
{
    return BuildTree(pTree, IDS_DEVICE_LIST, true, [&](CTreeFiller& fill, QTreeWidgetItem* pRoot) {
        QTreeWidgetItem* pOnline = fill.Add(pRoot, LoadResString(IDS_ONLINE), IMG_BRANCH);
        QTreeWidgetItem* pOffline = fill.Add(pRoot, LoadResString(IDS_OFFLINE), IMG_BRANCH);
        if (g_lstDevInfo.empty() && g_lstDevGroupInfo.empty()) {
            return;
        }
        const int nPage = DevPage().MainPage();
        const int nSub = DevPage().CfgSubPage();
        const bool bOthers = bAllDevTypes || nPage == 4 || (nPage == 3 && (nSub == 0 || nSub == 4));
        const bool bStreams = StreamsListed();

        int nOnline = 0, nOffline = 0;
        CParentRun parents;
        QTreeWidgetItem* pLastNvr = nullptr;
        for (_DEV_INFO& r : g_lstDevInfo) {
            // Here a channel is told by its name and not by CurNVRChannel. Such records are left
            // out of the counts, so a recorder counts once.
            const bool bChannel = r.DevType == DEV_TYPE_NVR && r.DevName.find("Channel") != std::string::npos;
            if (!bChannel)
                ++(r.Online == 1 ? nOnline : nOffline);
            if (bChannel) {
                // A channel goes under the latest recorder met, on that recorder's side even if
                // its own state differs. The recorder's record must therefore come before its
                // channels in the list. Channels listed before the first recorder go straight
                // under a branch by their own state.
                QTreeWidgetItem* pUnder = pLastNvr ? pLastNvr : (r.Online == 1 ? pOnline : pOffline);
                fill.Add(pUnder, r.DevName, r.Online == 1 ? IMG_CAM_ON : IMG_CAM_OFF, TD_DEVICE, &r);
            } else if (r.DevType == DEV_TYPE_NVR) {
                pLastNvr = r.Online == 1 ? fill.Add(pOnline, r.DevId, IMG_BOX, TD_DEVICE, &r)
                                         : fill.Add(pOffline, r.DevId, ImageRuleC(r), TD_DEVICE, &r);
            } else if (r.DevType == DEV_TYPE_VIDEO_SERVER) {
                QTreeWidgetItem* pParent = parents.For(r.DevId, [&] {
                    return fill.Add(r.Online == 1 ? pOnline : pOffline, r.DevId, IMG_BOX, TD_DEVICE, &r);
                });
                if (bStreams)
                    fill.Add(pParent, StreamLabel(r.DevName), ImageRuleB(r), TD_DEVICE, &r);
            } else if (r.DevType == DEV_TYPE_CAMERA || bOthers) {
                const int nImage = ImageRuleA(r);
                // The side follows the picture ImageRuleA chose, so that row and icon agree. The
                // counts above go by Online instead.
                const bool bOn = nImage == IMG_CAM_SHOWN_REC || nImage == IMG_CAM_SHOWN || nImage == IMG_CAM_ON_REC ||
                                 nImage == IMG_CAM_ON;
                fill.Add(bOn ? pOnline : pOffline, r.DevName, nImage, TD_DEVICE, &r);
            }
        }
        pOnline->setText(0, QString::fromStdString(CountText(IDS_ONLINE, nOnline)));
        pOffline->setText(0, QString::fromStdString(CountText(IDS_OFFLINE, nOffline)));

        const auto vecVss = DevPlatform().VssAccounts();
        if (!vecVss.empty()) {
            QTreeWidgetItem* pVss = fill.Add(pRoot, "VSS", IMG_BRANCH);
            for (const CVssTreeAccount& acc : vecVss) {
                QTreeWidgetItem* pAcc = fill.Add(pVss, acc.DevName, IMG_BRANCH);
                QTreeWidgetItem* pOn = fill.Add(pAcc, LoadResString(IDS_ONLINE), IMG_BRANCH);
                QTreeWidgetItem* pOff = fill.Add(pAcc, LoadResString(IDS_OFFLINE), IMG_BRANCH);
                // Stands in for a null item list, so the call is still made and gives both
                // branches their "(0)" captions.
                static const std::vector<_WZ_DEVICE_ITEM> none;
                InsertVssNodesOnline(fill, pOn, pOff, acc.pItems ? *acc.pItems : none, bStreams);
            }
        }
    });
}

// Lists what is online, without groups. Recorder rows are kept even when offline, while their
// offline channels and the offline platform entries are left out.
int CDevTree::InitPatrolDevTree(QTreeWidget* pTree)
{
    return BuildTree(pTree, IDS_DEVICE_LIST, true, [&](CTreeFiller& fill, QTreeWidgetItem* pRoot) {
        if (g_lstDevInfo.empty() && g_lstDevGroupInfo.empty()) {
            return;
        }
        CParentRun parents;
        for (_DEV_INFO& r : g_lstDevInfo) {
            if (r.Online != 1 && r.DevType != DEV_TYPE_NVR)
                continue;
            if (r.DevType == DEV_TYPE_NVR) {
                QTreeWidgetItem* pParent =
                    parents.For(r.DevId, [&] { return fill.Add(pRoot, r.DevId, IMG_BOX, TD_DEVICE, &r); });
                if (r.CurNVRChannel > 0 && r.Online != 0)
                    fill.Add(pParent, r.DevName, ImageRuleB(r), TD_DEVICE, &r);
            } else if (r.DevType == DEV_TYPE_VIDEO_SERVER) {
                QTreeWidgetItem* pParent =
                    parents.For(r.DevId, [&] { return fill.Add(pRoot, r.DevId, IMG_BOX, TD_DEVICE, &r); });
                // Streams of video servers are listed here on any page; just the platform entries
                // below depend on StreamsListed().
                fill.Add(pParent, StreamLabel(r.DevName), ImageRuleB(r), TD_DEVICE, &r);
            } else if (r.DevType == DEV_TYPE_CAMERA) {
                fill.Add(pRoot, r.DevName, ImageRuleB(r), TD_DEVICE, &r);
            }
        }
        AddVssTree(fill, pRoot, false, StreamsListed());
    });
}

// A flat list with one row for each record, except decoders and the recorders' own records. Server
// streams are separate rows here, not children.
int CDevTree::InitCheckDevTree(QTreeWidget* pTree)
{
    return BuildTree(pTree, IDS_DEVICE_LIST, true, [&](CTreeFiller& fill, QTreeWidgetItem* pRoot) {
        for (_DEV_INFO& r : g_lstDevInfo) {
            if (r.DevType == DEV_TYPE_DECODER || r.DevType == DEV_TYPE_DECODER2 || IsNvrParent(r))
                continue;
            // Channel names repeat between recorders, and no parent row tells them apart here. Id
            // 1001 with name Channel-2 therefore shows as "1001-Channel-2".
            fill.Add(pRoot, IsNvrChannel(r) ? r.DevId + "-" + r.DevName : r.DevName, ImageRuleB(r), TD_DEVICE, &r);
        }
    });
}

// Lists the schemes with their devices below. A scheme's own device entries serve just for
// matching by name and id: the row is made from the record in g_lstDevInfo, and an entry without
// such a record gets no row.
int CDevTree::InitRecSchemeTree(QTreeWidget* pTree)
{
    return BuildTree(pTree, IDS_REC_STRATEGY, true, [&](CTreeFiller& fill, QTreeWidgetItem* pRoot) {
        for (auto& pScheme : g_lstRecSchemeInfo) {
            _REC_SCHEME_INFO& s = *pScheme;
            QTreeWidgetItem* pItem = fill.Add(pRoot, s.SchemeName, IMG_BRANCH, TD_SCHEME, &s);
            for (const _DEV_INFO& c : s.lstDevInfo) {
                for (_DEV_INFO& r : g_lstDevInfo) {
                    if (IsNvrParent(r) || r.DevName != c.DevName || r.DevId != c.DevId)
                        continue;
                    fill.Add(pItem, IsNvrChannel(r) ? r.DevId + "-" + r.DevName : r.DevName, ImageRuleB(r), TD_DEVICE,
                             &r);
                    // The first matching record is enough; going on could list the same scheme
                    // device twice.
                    break;
                }
            }
        }
    });
}

int CDevTree::InitUserTree(QTreeWidget* pTree)
{
    // Passes false because g_csDevInfo guards the device list, which is not read here. A user
    // whose GroupName matches no group gets no row.
    return BuildTree(pTree, IDS_USER_LIST, false, [&](CTreeFiller& fill, QTreeWidgetItem* pRoot) {
        for (_USER_GROUP_INFO& g : g_lstUserGroupInfo) {
            QTreeWidgetItem* pGroup = fill.Add(pRoot, g.GroupName, IMG_BRANCH, TD_USER_GROUP, &g);
            for (_USER_INFO& u : g_lstUserInfo)
                if (u.GroupName == g.GroupName)
                    fill.Add(pGroup, u.UserName, IMG_BOX, TD_USER, &u);
        }
    });
}

int CDevTree::InitRoleTree(QTreeWidget* pTree)
{
    return BuildTree(pTree, IDS_ROLE_LIST, false, [&](CTreeFiller& fill, QTreeWidgetItem* pRoot) {
        for (_ROLE_INFO& r : g_lstRoleInfo)
            fill.Add(pRoot, r.RoleName, IMG_BOX, TD_ROLE, &r);
    });
}

// Does not use BuildTree, because a sub-map finds its parent by searching the tree widget. The
// root must be installed first, and the maps are then added to the live tree.
int CDevTree::InitMapTree(QTreeWidget* pTree)
{
    ASSERT_UI_THREAD();
    if (!pTree)
        return 0;
    CTreeFiller fill(*this, pTree);
    QTreeWidgetItem* pRoot = fill.Add(nullptr, LoadResString(IDS_MAP_LIST), IMG_BOX);
    Install(pTree, pRoot, false, false);
    // Each map goes under the item of its parent's name when that is already
    // in the tree, so a sub-map listed before its parent lands at the top.
    for (const CMapTreeEntry& m : DevMap().Maps()) {
        QTreeWidgetItem* pParent = m.strParent.empty() ? pRoot : FindItemByText(pTree, m.strParent);
        // Map rows carry no data; a click on one is resolved by its text.
        fill.Add(pParent ? pParent : pRoot, m.strName, IMG_BOX);
    }
    pTree->expandAll();
    return 0;
}
