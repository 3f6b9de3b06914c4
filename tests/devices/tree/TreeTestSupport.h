// Shared pieces of the device-tree tests: a host that records what the
// panels ask of the rest of the client, and a fixture with a program folder,
// English texts and empty lists.
#pragma once

#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "support/AllDevFaces.h"
#include "foundation/DevInfo.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"
#include "support/TestSupport.h"

#include "sdk/wz/WZ.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A host double that lets the tree code run without the rest of the client: public fields set
// beforehand steer its answers, and requests are logged for the test to read afterwards. CTreeTest
// installs it with a fresh program folder, English texts and empty global lists, and takes all of
// that down in reverse order. MakeDev and MakeEntry build the records that the lists and account
// vectors hold. Tree items point at those records, so the records must outlive any use of the
// items.
class CRecordingHost : public CAllDevFaces {
public:
    int nMainPage = 0;
    int nCfgSubPage = 0;
    bool bTreeVideoPages = true;
    bool bMemoryOver = false;
    // The size is the grid count and each value is the limit AddWatch enforces: {4, 1} gives grid
    // 0 the panes 0 to 3 and grid 1 pane 0 alone.
    std::vector<int> vecGridPanes{4}; // panes per grid
    std::vector<CVssTreeAccount> vecVss;
    std::vector<CMapTreeEntry> vecMaps;
    std::vector<CMapDevEntry> vecMapDevs;
    bool bAnswerYes = true;

    // what was asked
    std::vector<std::string> vecCalls;
    // Holds the callers' pointers, not copies; they go stale when a record is erased, so read them
    // before a test deletes devices.
    std::vector<_DEV_INFO*> vecPlayed;
    std::vector<std::pair<int, int>> vecPlaced; // grid, pane
    struct Invite {
        int nLoginId;
        std::string strKey;
        int nStream;
        int nChannel;
        bool bToExt;
    };
    std::vector<Invite> vecInvites;
    std::vector<std::string> vecQuestions;
    std::vector<std::string> vecSystemMessages;
    // Starts at address 1, which no record has and nothing here dereferences, so a click that
    // reported null can be told from no click at all.
    _DEV_GROUP_INFO* pLastGroupClick = reinterpret_cast<_DEV_GROUP_INFO*>(1);
    _DEV_INFO* pLastDeviceClick = reinterpret_cast<_DEV_INFO*>(1);

    int MainPage() const override { return nMainPage; }
    int CfgSubPage() const override { return nCfgSubPage; }
    bool TreeVideoPages() const override { return bTreeVideoPages; }
    bool IsMemoryOverLimit() const override { return bMemoryOver; }
    void OnTreeGroupClick(_DEV_GROUP_INFO* p) override { pLastGroupClick = p; }
    void OnTreeDeviceClick(_DEV_INFO* p) override { pLastDeviceClick = p; }
    void PlayInSelectedWnd(_DEV_INFO* p) override { vecPlayed.push_back(p); }
    void PlayInDroppedWnd(QWidget*, _DEV_INFO* p) override
    {
        vecCalls.push_back("PlayInDroppedWnd");
        vecPlayed.push_back(p);
    }
    void TvWallAssignDecoder(QPoint, _DEV_INFO*) override { vecCalls.push_back("TvWallAssignDecoder"); }
    void TvWallDecodeStreaming(QPoint, _DEV_INFO*) override { vecCalls.push_back("TvWallDecodeStreaming"); }
    void MapPlaceDevice(QPoint, _DEV_INFO*) override { vecCalls.push_back("MapPlaceDevice"); }
    int GridCount() const override { return static_cast<int>(vecGridPanes.size()); }
    int GridPaneCount(int n) const override { return vecGridPanes.at(n); }
    int AddWatch(int nGrid, int nPane, _DEV_INFO* p) override
    {
        // A pane at or past the grid's size gives -100 and logs nothing; with vecGridPanes {2},
        // pane 1 is recorded and pane 2 refused. An unknown grid makes at() throw instead of
        // reading past the vector.
        if (nPane >= vecGridPanes.at(nGrid))
            return -100;
        vecPlaced.emplace_back(nGrid, nPane);
        vecPlayed.push_back(p);
        return 0;
    }
    std::vector<CVssTreeAccount> VssAccounts() const override { return vecVss; }
    void ClearAllPanes() override { vecCalls.push_back("ClearAllPanes"); }
    void InviteDeviceVideo(int nLoginId, const std::string& strKey, int nStream, int nChannel, bool bToExt) override
    {
        vecInvites.push_back({nLoginId, strKey, nStream, nChannel, bToExt});
    }
    std::vector<CMapTreeEntry> Maps() const override { return vecMaps; }
    std::vector<CMapDevEntry> MapDevices() const override { return vecMapDevs; }
    void DisconnectDevice(_DEV_INFO& r) override { vecCalls.push_back("Disconnect " + r.DevName); }
    void RemoveFromTvWall(const std::string& strDevId) override { vecCalls.push_back("TvWall " + strDevId); }
    void RemoveFromMap(const std::string& strDevName) override { vecCalls.push_back("Map " + strDevName); }
    void RenameOnMap(const std::string& strOld, const std::string& strNew) override
    {
        vecCalls.push_back("RenameOnMap " + strOld + ">" + strNew);
    }
    void RefreshDevTrees() override { vecCalls.push_back("RefreshDevTrees"); }
    bool AskYesNo(QWidget*, const std::string& strText) override
    {
        // Logged before the answer, so the size of vecQuestions shows whether a command asked at
        // all, whatever was answered.
        vecQuestions.push_back(strText);
        return bAnswerYes;
    }
    void ShowSystemMessage(QWidget*, const std::string& strText) override { vecSystemMessages.push_back(strText); }
    int nCloudRenameResult = -1;
    std::vector<std::string> vecCloudRenames;
    int CloudSetDevName(const _DEV_INFO& dev, const std::string& strName) override
    {
        vecCloudRenames.push_back(dev.DevId + ">" + strName);
        return nCloudRenameResult;
    }
};

// In these tests a type 4 record with channel 0 is the recorder itself and channels 1 and up
// belong to it, all under one DevId. The defaults give an online device with channel 0.
inline _DEV_INFO MakeDev(int nType, const std::string& strId, const std::string& strName, const std::string& strGroup,
                         int nOnline = 1, int nChannel = 0)
{
    _DEV_INFO d;
    d.DevType = nType;
    d.DevId = strId;
    d.DevName = strName;
    d.GroupName = strGroup;
    d.Online = nOnline;
    d.CurNVRChannel = nChannel;
    d.LoginName = "admin";
    d.LoginPsw = "secret";
    return d;
}

inline _WZ_DEVICE_ITEM MakeEntry(int nType, const char* pszAddr, const char* pszName, int nState, int nParent = 0,
                                 int nNode = 0, const char* pszMac = "AA:BB")
{
    _WZ_DEVICE_ITEM e;
    // Zeroing the record gives unset fields a known value and, with the size - 1 limits below,
    // ends each string in a null even when the source is cut. It needs _WZ_DEVICE_ITEM to stay a
    // plain struct; memset would corrupt a std::string member.
    std::memset(&e, 0, sizeof e);
    e.nType = nType;
    std::strncpy(e.szAddress, pszAddr, sizeof e.szAddress - 1);
    std::strncpy(e.szName, pszName, sizeof e.szName - 1);
    std::strncpy(e.szMac, pszMac, sizeof e.szMac - 1);
    e.nState = nState;
    e.nParent = nParent;
    e.nNodeId = nNode;
    return e;
}

class CTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pDir = std::make_unique<CTestProgramDir>();
        LoadStringTable(LANGUAGE_ENGLISH);
        ClearLists();
        m_host.Install();
        m_pTree = std::make_unique<QTreeWidget>();
    }
    void TearDown() override
    {
        // The tree goes before the lists, because its items point at their records and would
        // dangle if the lists were cleared first.
        m_pTree.reset();
        CAllDevFaces::Uninstall();
        ClearLists();
        // Tests set this global to 1; without the reset a later local-login test would run as a
        // cloud login.
        g_nLoginType = 0;
        m_pDir.reset();
    }
    static void ClearLists()
    {
        g_lstDevInfo.clear();
        g_lstDevGroupInfo.clear();
        g_lstRecSchemeInfo.clear();
        g_lstUserInfo.clear();
        g_lstUserGroupInfo.clear();
        g_lstRoleInfo.clear();
        g_strSelTreeItem.clear();
        g_stSelDevInfo = _DEV_INFO();
    }
    static void AddGroup(const std::string& strName, int nType = 0) { g_lstDevGroupInfo.push_back({strName, nType}); }
    // Returns the stored element, not the argument, so changes made through it reach the record
    // the builders read.
    static _DEV_INFO& Add(const _DEV_INFO& d)
    {
        g_lstDevInfo.push_back(d);
        return g_lstDevInfo.back();
    }
    // The tree as indented text: one line per item, "  " per level, the
    // text and "#image".
    static std::string Dump(QTreeWidget* pTree)
    {
        std::string s;
        // A std::function, not auto, because the lambda calls itself by name.
        std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* p, int nDepth) {
            s += std::string(nDepth * 2, ' ') + p->text(0).toStdString() + "#" +
                 std::to_string(CDevTree::ItemImage(p)) + "\n";
            for (int i = 0; i < p->childCount(); ++i)
                walk(p->child(i), nDepth + 1);
        };
        for (int i = 0; i < pTree->topLevelItemCount(); ++i)
            walk(pTree->topLevelItem(i), 0);
        return s;
    }
    static QTreeWidgetItem* Find(QTreeWidget* pTree, const std::string& strText)
    {
        // Compares the whole text at any depth. Of several items with one text the first found is
        // returned, and null when there is none.
        auto items = pTree->findItems(QString::fromStdString(strText), Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }

    std::unique_ptr<CTestProgramDir> m_pDir;
    CRecordingHost m_host;
    std::unique_ptr<QTreeWidget> m_pTree;
    // Bound when the fixture is constructed, before SetUp runs, so GetInstance cannot count on the
    // program folder, host or texts being there yet.
    CDevTree& m_dt = *CDevTree::GetInstance();
};
