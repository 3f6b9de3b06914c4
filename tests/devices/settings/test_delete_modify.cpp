// Deleting and modifying devices: a deleted device leaves every place that
// used it; a modified device keeps its group, schemes and panes, and a
// changed connection reconnects it.
#include "PageTestSupport.h"

#include "controls/StringTable.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/DevConnections.h"
#include "devices/settings/VssInfoFile.h"
#include "foundation/DevInfoFile.h"
#include "foundation/RecInfo.h"
#include "sdk/travik/TravikControl.h"
#include "tools/devsim/DevSim.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

using Dlg = CSettingDevInfoDlg;

// These tests start with one live camera, Door in group Hall, that is shown in a pane and listed
// in a scheme, so each place the page must update has something to lose. The simulator runs a
// second camera for the test that moves the device.
class DeleteModifyTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        SDevSimOptions opt;
        opt.nCameras = 2;
        opt.nSearchPort = -1;
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        ASSERT_EQ(CDevTree::GetInstance()->Init(), 0);
        g_pTravikCtrl->Control().SetRetryInterval(200);
        // Not the first group, so a test can tell a kept group from a default one.
        Choose(Dlg::IDC_COMBO_GROUP, 1); // "Hall"
        FillDevice("Door", m_pSim->IpAddr(0), "554", std::to_string(m_pSim->XmlPort(0)), "admin", "admin");
        Press(Dlg::IDC_BTN_DEV_ADD);
        ASSERT_NE(Find("Door"), nullptr);
        // The camera is shown in pane 3 and recorded by a scheme.
        auto pScheme = std::make_unique<_REC_SCHEME_INFO>();
        pScheme->SchemeName = "Night";
        {
            std::lock_guard lock(g_csDevInfo);
            _DEV_INFO* p = Find("Door");
            // The page host's FindWatchPane gives nWatchPane only while bWatching is set.
            p->bWatching = 1;
            // The scheme holds copies of the records, so a change in g_lstDevInfo does not reach
            // it by itself; both have to be updated.
            pScheme->lstDevInfo.push_back(*p);
            _DEV_INFO other;
            // Other exists only in the scheme and must survive whatever happens to Door.
            other.DevId = other.DevName = "Other";
            pScheme->lstDevInfo.push_back(other);
            g_lstRecSchemeInfo.push_back(std::move(pScheme));
        }
        m_pageHost.nWatchPane = 3;
    }
    void TearDown() override
    {
        // The base releases the page and the connections while the simulator can still answer;
        // only then is it destroyed.
        PageTest::TearDown();
        m_pSim.reset();
    }
    // Gives DevId/DevName pairs in stored order, for example "Door/Front;" after a rename. There
    // must be a scheme, since front on an empty list is undefined.
    std::string SchemeDevices()
    {
        std::lock_guard lock(g_csDevInfo);
        std::string s;
        for (const _DEV_INFO& d : g_lstRecSchemeInfo.front()->lstDevInfo)
            s += d.DevId + "/" + d.DevName + ";";
        return s;
    }
    bool Online(const std::string& strName)
    {
        std::lock_guard lock(g_csDevInfo);
        const _DEV_INFO* p = Find(strName);
        return p && p->Online == 1;
    }
    std::unique_ptr<CDevSim> m_pSim;
};

TEST_F(DeleteModifyTest, DeleteStopsPanesAndLeavesNoSchemeEntry)
{
    m_pPage->DisplayDevInfo(Find("Door"));
    // SetUp already pressed Add, so the calls recorded so far are dropped to leave just what the
    // deletion asks of the hosts.
    m_listHost.calls.clear();
    Press(Dlg::IDC_BTN_DEV_DEL);
    EXPECT_EQ(Message(), LoadResString(610));
    EXPECT_EQ(Find("Door"), nullptr);
    EXPECT_TRUE(m_listHost.Called("StopWatch Door"));
    EXPECT_TRUE(m_listHost.Called("Disconnect Door"));
    EXPECT_TRUE(m_listHost.Called("RemoveFromMap Door"));
    EXPECT_TRUE(m_listHost.Called("RemoveFromTvWall Door"));
    EXPECT_TRUE(m_listHost.Called("ReportOffline Door"));
    EXPECT_EQ(SchemeDevices(), "Other/Other;");
    EXPECT_EQ(ReadFileText(GetDevInfoPath()).find("Door"), std::string::npos);
    EXPECT_EQ(ReadFileText(m_dir.ConfigFile("RecInfo.xml")).find("Door"), std::string::npos);
    // A second press finds nothing.
    ClearMessage();
    Press(Dlg::IDC_BTN_DEV_DEL);
    EXPECT_EQ(Message(), LoadResString(611));
}

// The operator is asked first; "no" keeps everything, "yes" deletes and
// leaves an empty form rather than the gone device's values.
TEST_F(DeleteModifyTest, DeleteAsksFirstAndEmptiesTheForm)
{
    m_pPage->DisplayDevInfo(Find("Door"));
    // The message from the add in SetUp may still be up and would spoil the later check that "no"
    // shows none.
    ClearMessage();
    m_listHost.bAnswerYes = false;
    Press(Dlg::IDC_BTN_DEV_DEL);
    ASSERT_EQ(m_listHost.asked.size(), 1u);
    EXPECT_EQ(m_listHost.asked[0], "Delete the device \"Door\"?");
    EXPECT_NE(Find("Door"), nullptr);
    EXPECT_EQ(Message(), "");
    m_listHost.bAnswerYes = true;
    Press(Dlg::IDC_BTN_DEV_DEL);
    EXPECT_EQ(m_listHost.asked.size(), 2u);
    EXPECT_EQ(Find("Door"), nullptr);
    EXPECT_EQ(Message(), LoadResString(610));
    for (int nId : {Dlg::IDC_EDIT_DEVNAME, Dlg::IDC_EDIT_ADDR, Dlg::IDC_EDIT_VIDEOPORT, Dlg::IDC_EDIT_LOGIN,
                    Dlg::IDC_EDIT_PASSWORD})
        EXPECT_EQ(m_pPage->findChild<QLineEdit*>(QString::number(nId))->text(), "") << nId;
}

TEST_F(DeleteModifyTest, DecoderBoundToTheWallIsKept)
{
    {
        std::lock_guard lock(g_csDevInfo);
        // Turning the camera's record into a decoder is enough here, as the page host, not a real
        // wall, says whether it is in use.
        Find("Door")->DevType = DEV_TYPE_DECODER;
    }
    m_pPage->DisplayDevInfo(Find("Door"));
    m_pageHost.bDecoderInUse = true;
    Press(Dlg::IDC_BTN_DEV_DEL);
    EXPECT_EQ(Message(), LoadResString(634));
    EXPECT_NE(Find("Door"), nullptr);
}

TEST_F(DeleteModifyTest, RenameAndRegroupKeepConnectionAndFollowEverywhere)
{
    ASSERT_TRUE(PumpUntil([&] { return Online("Door"); }, 20000));
    // An unchanged id after the modify shows that the registration was kept.
    const int32_t lId = Find("Door")->lTravikId;
    m_pPage->DisplayDevInfo(Find("Door"));
    Choose(Dlg::IDC_COMBO_GROUP, 0);
    Type(Dlg::IDC_EDIT_DEVNAME, "Front");
    Press(Dlg::IDC_BTN_DEV_MODIFY);
    EXPECT_EQ(Message(), LoadResString(614));
    ASSERT_NE(Find("Front"), nullptr);
    EXPECT_EQ(Find("Front")->GroupName, "Default");
    EXPECT_EQ(Find("Front")->lTravikId, lId); // not rebuilt
    // DevId keeps the name given at the add, Door, while DevName follows the rename, also in the
    // scheme's copy.
    EXPECT_EQ(SchemeDevices(), "Door/Front;Other/Other;");
    EXPECT_NE(ReadFileText(GetDevInfoPath()).find("Front"), std::string::npos);
    // A name another device carries is refused.
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = d.DevName = "Back";
        d.IPAddr = "10.9.9.9";
        g_lstDevInfo.push_back(d);
    }
    // The form still shows Front, so this is a rename to a name already taken.
    Type(Dlg::IDC_EDIT_DEVNAME, "Back");
    ClearMessage();
    Press(Dlg::IDC_BTN_DEV_MODIFY);
    EXPECT_EQ(Message(), LoadResString(608));
    EXPECT_NE(Find("Front"), nullptr);
}

TEST_F(DeleteModifyTest, ConnectionChangeReconnectsAndKeepsGroupSchemesAndPanes)
{
    ASSERT_TRUE(PumpUntil([&] { return Online("Door"); }, 20000));
    m_pPage->DisplayDevInfo(Find("Door"));
    // The camera moved to the simulator's second device port (that device
    // put on the first one's address).
    ASSERT_TRUE(m_pSim->MoveTo(1, m_pSim->IpAddr(0)));
    // Both simulated devices now share an address and differ in their XML port, so the PTZ port is
    // the single field to change.
    Type(Dlg::IDC_EDIT_PTZPORT, std::to_string(m_pSim->XmlPort(1)));
    m_listHost.calls.clear();
    Press(Dlg::IDC_BTN_DEV_MODIFY);
    EXPECT_EQ(Message(), LoadResString(614));
    // Looked up only after the modify, since a pointer taken earlier might not outlive the
    // rebuild.
    _DEV_INFO* p = Find("Door");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(m_listHost.Called("StopWatch Door"));
    EXPECT_TRUE(m_listHost.Called("Disconnect Door"));
    EXPECT_EQ(p->GroupName, "Hall");
    EXPECT_EQ(p->PtzPort, m_pSim->XmlPort(1));
    EXPECT_EQ(p->DevId, m_pSim->IpAddr(0)); // a rebuilt device is named by its address
    EXPECT_EQ(p->Online, 0); // fresh run-time state
    EXPECT_NE(p->pRtspEvent1, nullptr);
    // DevId changes from Door to the address here, and the scheme's copy must take it over or it
    // would carry an id the device no longer has.
    EXPECT_EQ(SchemeDevices(), m_pSim->IpAddr(0) + "/Door;Other/Other;");
    ASSERT_TRUE(PumpUntil([&] { return Online("Door"); }, 20000));
    // The pane that showed it opens it again.
    ASSERT_EQ(m_pPage->m_lstReopenDev.size(), 1u);
    m_pPage->ReopenWatches();
    ASSERT_EQ(m_listHost.reopened.size(), 1u);
    EXPECT_EQ(m_listHost.reopened[0], std::make_pair(3, std::string("Door")));
    // Nothing changed: no message, nothing rebuilt.
    m_pPage->DisplayDevInfo(Find("Door"));
    const int32_t lId = Find("Door")->lTravikId;
    ClearMessage();
    Press(Dlg::IDC_BTN_DEV_MODIFY);
    EXPECT_EQ(Message(), "");
    EXPECT_EQ(Find("Door")->lTravikId, lId);
}

TEST_F(DeleteModifyTest, RebuildRefusesBadInputAndChangesNothing)
{
    m_pPage->DisplayDevInfo(Find("Door"));
    const int32_t lId = Find("Door")->lTravikId;
    struct Case {
        int nId;
        const char* pszText;
        unsigned nMsg;
    };
    // An empty port gives 613 here, where Add gives 607. 1.2.3 has one part too few, and 99999 is
    // above 65535, the largest port.
    const Case cases[] = {
        {Dlg::IDC_EDIT_PTZPORT, "", 613},
        {Dlg::IDC_EDIT_ADDR, "1.2.3", 1546},
        {Dlg::IDC_EDIT_PTZPORT, "99999", 1547},
        {Dlg::IDC_EDIT_LOGIN, "ad#min", 630},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszText);
        // Loads the stored values again. Without it the empty port of the first case would still
        // be in the form when the second one is tried.
        m_pPage->DisplayDevInfo(Find("Door"));
        Type(c.nId, c.pszText);
        ClearMessage();
        Press(Dlg::IDC_BTN_DEV_MODIFY);
        EXPECT_EQ(Message(), LoadResString(c.nMsg));
        ASSERT_NE(Find("Door"), nullptr);
        // DisconnectDevice sets the id to 0, so the same id as before the loop shows that the
        // refusal came before any disconnection.
        EXPECT_EQ(Find("Door")->lTravikId, lId);
    }
}

} // namespace

namespace {

class DeleteKindsTest : public PageTest {};

TEST_F(DeleteKindsTest, VideoServerAndRecorderLeaveWithAllTheirRecords)
{
    // Does not lock; the caller holds g_csDevInfo. Channel 0 is used for the recorder itself and 1
    // to 3 for its channels, and records of one type share an address.
    auto add = [](const std::string& strId, const std::string& strName, int nType, int nChannel) {
        _DEV_INFO d;
        d.DevId = strId;
        d.DevName = strName;
        d.DevType = nType;
        d.CurNVRChannel = nChannel;
        d.IPAddr = "10.3.0." + std::to_string(nType);
        g_lstDevInfo.push_back(d);
    };
    {
        std::lock_guard lock(g_csDevInfo);
        for (int i = 1; i <= 5; ++i)
            add("Gate", "Gate-Stream" + std::to_string(i), DEV_TYPE_VIDEO_SERVER, 0);
        add("Nvr", "Nvr", DEV_TYPE_NVR, 0);
        for (int i = 1; i <= 3; ++i)
            add("Nvr", "Channel-" + std::to_string(i), DEV_TYPE_NVR, i);
        add("Keep", "Keep", DEV_TYPE_CAMERA, 0);
        auto pScheme = std::make_unique<_REC_SCHEME_INFO>();
        for (const _DEV_INFO& d : g_lstDevInfo)
            pScheme->lstDevInfo.push_back(d);
        g_lstRecSchemeInfo.push_back(std::move(pScheme));
    }
    struct Case {
        const char* pszShown;
        size_t nLeft;
    };
    // There are ten records to start with. Deleting by one stream takes all five with DevId Gate
    // and leaves 5; deleting the recorder takes it and its three channels and leaves only Keep.
    for (const Case& c : {Case{"Gate-Stream3", 5}, Case{"Nvr", 1}}) {
        SCOPED_TRACE(c.pszShown);
        m_pPage->DisplayDevInfo(Find(c.pszShown));
        Press(CSettingDevInfoDlg::IDC_BTN_DEV_DEL);
        EXPECT_EQ(Message(), LoadResString(610));
        EXPECT_EQ(DevCount(), c.nLeft);
        // Taken after the press and given up at the end of each round, so the page is not called
        // with the lock held.
        std::lock_guard lock(g_csDevInfo);
        EXPECT_EQ(g_lstRecSchemeInfo.front()->lstDevInfo.size(), c.nLeft);
    }
    EXPECT_NE(Find("Keep"), nullptr);
    // Stream3 was the record shown, so this proves that offline is reported for its siblings too.
    EXPECT_TRUE(m_listHost.Called("ReportOffline Gate-Stream5"));
    EXPECT_TRUE(m_listHost.Called("NotifyDeviceListChanged"));
}

} // namespace
