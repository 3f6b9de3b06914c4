// CDevTree: the process-wide device-tree object. It fills the tree controls
// of every dialog with groups, devices and recorder channels, and at start-up
// wires every saved device to the media controls.
#pragma once

#include "devices/conn/DevConnections.h"
#include "foundation/DevInfo.h"

#include <QIcon>

#include <atomic>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
struct _REC_SCHEME_INFO;
struct _USER_INFO;
struct _USER_GROUP_INFO;
struct _ROLE_INFO;
struct _WZ_DEVICE_ITEM;
class CTreeFiller;

class CTravikCtrl;
class CTravikEvents;
class CSelvaneCtrl;

class CDevTree {
public:
    // The singleton, created on first use; it lives until the process ends.
    static CDevTree* GetInstance();
    virtual ~CDevTree();

    // ---- Start-up wiring (CDevTreeInit.cpp) ------------------------------
    // Wires every record of g_lstDevInfo to the media controls. UI thread.
    int Init();
    // One-shot worker: asks the cloud service whether the pending
    // peer-to-peer devices are online.
    static void CloudStatusThread(CDevTree* pThis);

    // ---- Tree builders (CDevTree.cpp, CDevTreeBuild.cpp) -----------------
    // Every builder empties the tree and fills it again from the lists; it
    // returns 0, and does nothing for a null tree. Items carry a pointer to
    // their list element (see ItemData); it stays valid only until that
    // list changes, so every list change is followed by a rebuild.
    // UI thread only.

    // Images of the list (index into Image()).
    enum {
        IMG_BOX = 0, // roots, recorder and video-server parents, maps
        IMG_BRANCH = 1, // groups, schemes, platform folders
        IMG_CAM_OFF = 2,
        IMG_CAM_ON = 3,
        IMG_CAM_ON_REC = 6,
        IMG_CAM_SHOWN = 7,
        IMG_CAM_SHOWN_REC = 10,
        IMG_BELL = 11,
        IMG_BOX_ERROR = 12,
        IMG_CAM_ERROR = 13,
        IMG_COUNT = 14,
    };
    // What an item's data points at.
    enum ETreeData {
        TD_NONE = 0,
        TD_DEVICE, // _DEV_INFO in g_lstDevInfo
        TD_GROUP, // _DEV_GROUP_INFO in g_lstDevGroupInfo
        TD_SCHEME, // _REC_SCHEME_INFO
        TD_USER,
        TD_USER_GROUP,
        TD_ROLE,
        TD_VSS_ENTRY, // _WZ_DEVICE_ITEM of a platform account
    };

    const QIcon& Image(int nIndex) const;

    int InitDevTree(QTreeWidget* pTree, bool bAllDevTypes);
    int InitOnlineTree(QTreeWidget* pTree, bool bAllDevTypes);
    int InitPatrolDevTree(QTreeWidget* pTree);
    int InitCheckDevTree(QTreeWidget* pTree);
    int InitRecSchemeTree(QTreeWidget* pTree);
    int InitUserTree(QTreeWidget* pTree);
    int InitRoleTree(QTreeWidget* pTree);
    int InitMapTree(QTreeWidget* pTree);

    // Status pictures of every device item / platform channel item.
    int UpdateDevStatusIcons(QTreeWidget* pTree);
    int UpdateVssStatusIcons(QTreeWidget* pTree);
    // A status change of one device: only the items of that record are
    // touched (found through the tree's index, not by a walk).
    int UpdateDevItemStatus(QTreeWidget* pTree, const _DEV_INFO* pDev);
    // Rebuilds the channel items of one recorder after its channel count
    // changed.
    int RefreshDevChannels(QTreeWidget* pTree, const std::string& strDevId);
    // Alarm blink: the bell in the blink phase, the state picture otherwise.
    int SetDevItemIcon(QTreeWidget* pTree, const std::string& strDevName, bool bAlarmPhase);
    int SetVssItemIcon(QTreeWidget* pTree, const std::string& strName, const std::string& strMac,
                       bool bAlarmPhase);
    int SetMapItemIcon(QTreeWidget* pTree, const std::string& strDevName, bool bAlarmPhase);

    // The first item in depth-first order whose text equals strText; the
    // root when none does.
    QTreeWidgetItem* FindItemByText(QTreeWidget* pTree, const std::string& strText);
    // Inserts a map item under the item named strParent (under the root when
    // strParent is empty); nothing when that parent is missing.
    int InsertChildItem(QTreeWidget* pTree, const std::string& strText, const std::string& strParent);
    // Selects the next visible item (after the selected one, wrapping) whose
    // text matches: by pinyin initials with '*' as wildcard, or containing
    // the text. 0 when one was selected, -1 when none matches.
    int FindNextMatch(QTreeWidget* pTree, const std::string& strText);

    // Item helpers shared with the panels.
    static ETreeData ItemDataKind(const QTreeWidgetItem* pItem);
    static void* ItemData(const QTreeWidgetItem* pItem);
    static _DEV_INFO* ItemDevInfo(const QTreeWidgetItem* pItem);
    static _DEV_GROUP_INFO* ItemGroupInfo(const QTreeWidgetItem* pItem);
    static const _WZ_DEVICE_ITEM* ItemVssEntry(const QTreeWidgetItem* pItem);
    static int ItemImage(const QTreeWidgetItem* pItem);
    static std::string ItemText(const QTreeWidgetItem* pItem);
    static QTreeWidgetItem* RootItem(const QTreeWidget* pTree);
    // Makes pItem the first visible, selected and highlighted item.
    static void SelectItem(QTreeWidget* pTree, QTreeWidgetItem* pItem);
    // Status picture rules of device records and platform entries.
    static int ImageRuleA(const _DEV_INFO& dev);
    static int ImageRuleB(const _DEV_INFO& dev);
    static int ImageRuleC(const _DEV_INFO& dev);
    static int ImageRuleP(int nState); // -1: no item / keep the image
    // The label shown for a video-server stream record: the text after the
    // last '-' of its name (the name is the DevId, '-' and the label).
    static std::string StreamLabel(const std::string& strDevName);

private:
    CDevTree();

    // ---- Start-up wiring state ----------------------------------------
    std::list<_DEV_INFO> m_lstCloudDev; // pending cloud devices
    // The cloud check runs once; it is joined by StopCloudStatusThread
    // (at close) rather than left to outlive the lists it writes.
    std::thread m_thCloud;
    std::atomic<bool> m_bCloudStop{false};

public:
    // Ends and joins the cloud check when it still runs. UI thread.
    void StopCloudStatusThread();

private:

    // ---- Tree builder state ---------------------------------------------
    friend class CTreeFiller;
    void PaintImages();
    void SetItemImage(QTreeWidgetItem* pItem, int nImage) const;
    // Replaces the tree's items by pRoot (the index is filled by the caller)
    // and expands everything when asked.
    void Install(QTreeWidget* pTree, QTreeWidgetItem* pRoot, bool bExpandAll, bool bScrollTop);
    // The frame of the builders: on the UI thread, the root item (text
    // nRootText) and what fnBody adds under it are made (under g_csDevInfo
    // when bLocked, as workers change record fields under it), then the
    // finished tree is installed expanded and scrolled to the top. Nothing
    // without a tree; 0.
    int BuildTree(QTreeWidget* pTree, unsigned nRootText, bool bLocked,
                  const std::function<void(CTreeFiller&, QTreeWidgetItem* pRoot)>& fnBody);
    std::unordered_multimap<const void*, QTreeWidgetItem*>& Index(QTreeWidget* pTree);
    void InsertVssNodes(CTreeFiller& fill, QTreeWidgetItem* pParent, const std::vector<_WZ_DEVICE_ITEM>& items,
                        int nFolder, bool bShowOffline, bool bStreams, int nDepth = 0);
    void InsertVssNodesOnline(CTreeFiller& fill, QTreeWidgetItem* pOnline, QTreeWidgetItem* pOffline,
                              const std::vector<_WZ_DEVICE_ITEM>& items, bool bStreams);
    void AddVssTree(CTreeFiller& fill, QTreeWidgetItem* pRoot, bool bShowOffline, bool bStreams);

    std::vector<QIcon> m_images;
    // Per tree: record pointer -> its items, for single-item status updates.
    // Filled by the builders; dropped when the tree is destroyed.
    std::unordered_map<QTreeWidget*, std::unordered_multimap<const void*, QTreeWidgetItem*>> m_mapIndex;
};

extern CDevTree* g_pDevTree;

// At close: the cloud check stops, then every record's slots, then the three shared controls.
void ReleaseMediaControls();
