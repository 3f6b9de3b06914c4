// The first-run search: the found list's order and records, the batch that
// adds them, and one pass against the device simulator on loopback.
#include "PageTestSupport.h"

#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/settings/CFirstRunSearch.h"
#include "devices/conn/COstrelCtrl.h"
#include "foundation/DevInfoFile.h"
#include "sdk/ostrel/SearchNetInfo.h"
#include "shell/CCountDownDlg.h"
#include "tools/devsim/DevSim.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <set>

namespace {

struct SResult {
    std::string strIp, strModel, strSerial;
    bool bReadable = true;
};

_SEARCH_NET_INFO NetOf(const SResult& r)
{
    _SEARCH_NET_INFO net{};
    SearchNet::SetText(net, SearchNet::IpAddr, r.strIp);
    SearchNet::SetText(net, SearchNet::Model, r.strModel);
    SearchNet::SetText(net, SearchNet::SerialNo, r.strSerial);
    SearchNet::SetText(net, SearchNet::LoginName, "admin");
    SearchNet::SetText(net, SearchNet::LoginPsw, GetDefaultDevicePassword());
    SearchNet::SetInt(net, SearchNet::VideoPort, 554);
    SearchNet::SetInt(net, SearchNet::PtzPort, 8091);
    return net;
}

class FirstRunTest : public PageTest {
protected:
    void Load(const std::vector<SResult>& results, const std::vector<std::string>& vecLocal)
    {
        m_run.LoadSearchResults(
            static_cast<int>(results.size()),
            [&](int i, _SEARCH_NET_INFO& net) {
                const SResult& r = results[size_t(i)];
                if (!r.bReadable)
                    return false;
                net = NetOf(r);
                return true;
            },
            vecLocal);
    }
    std::vector<std::string> FoundIps() const
    {
        std::vector<std::string> v;
        for (const _DEV_INFO& d : m_run.m_lstFoundDev)
            v.push_back(d.IPAddr);
        return v;
    }
    std::vector<_DEV_INFO> Records(const std::string& strIp)
    {
        std::vector<_DEV_INFO> v;
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.IPAddr == strIp)
                v.push_back(d);
        return v;
    }
    CFirstRunSearch m_run;
};

} // namespace

TEST_F(FirstRunTest, FoundListPutsTheLocalSubnetFirstAndReversesTheOthers)
{
    Load({{"10.0.0.5", "SIM-IPC", "A"},
          {"192.168.7.9", "SIM-IPC", "B"},
          {"10.0.0.6", "DVS", "C"},
          {"", "SIM-IPC", "NOADDR"},
          {"172.16.1.1", "SIM-IPC", "D"},
          {"10.0.0.8", "SIM-IPC", "E", false}}, // unreadable: never a device
         {"10.0.0.1"});
    EXPECT_EQ(FoundIps(), (std::vector<std::string>{"10.0.0.5", "10.0.0.6", "172.16.1.1", "192.168.7.9"}));
    const _DEV_INFO& vs = *std::find_if(m_run.m_lstFoundDev.begin(), m_run.m_lstFoundDev.end(),
                                        [](const _DEV_INFO& d) { return d.DevSN == "C"; });
    EXPECT_EQ(vs.DevName, ""); // named by stream at the add
    EXPECT_EQ(vs.nSearchIndex, 2);
    EXPECT_EQ(vs.LoginName, "admin");
    EXPECT_EQ(vs.LoginPsw, GetDefaultDevicePassword());

    m_run.CollectOtherSubnetDevices({"10.0.0.1"});
    std::vector<std::string> other;
    for (const _DEV_INFO& d : m_run.m_lstOtherSubnetDev)
        other.push_back(d.IPAddr);
    EXPECT_EQ(other, (std::vector<std::string>{"172.16.1.1", "192.168.7.9"}));
    EXPECT_EQ(m_run.m_lstFoundDev.size(), 4u); // the found list keeps them
}

TEST_F(FirstRunTest, PtzAddressIsZeroFromThe256thFoundDevice)
{
    std::vector<SResult> results;
    for (int i = 0; i < 300; ++i)
        results.push_back({"10.9." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1), "SIM-IPC",
                           "S" + std::to_string(i)});
    Load(results, {"192.168.0.1"}); // all in another subnet: list order is reversed result order
    std::vector<int> ptz;
    for (const _DEV_INFO& d : m_run.m_lstFoundDev)
        ptz.push_back(d.PtzAddr);
    ASSERT_EQ(ptz.size(), 300u);
    EXPECT_EQ(ptz[0], 1);
    EXPECT_EQ(ptz[254], 255);
    EXPECT_EQ(ptz[255], 0);
    EXPECT_EQ(ptz[299], 0);
}

TEST_F(FirstRunTest, BatchAddsEachDeviceOnceAndTheDecoderGroupOnce)
{
    EXPECT_EQ(m_run.AddSearchedDevices(nullptr), -1); // nothing found: nothing saved
    Load({{"10.0.0.5", "SIM-IPC", "A"},
          {"10.0.0.5", "SIM-IPC", "A2"}, // the same address twice in one search
          {"10.0.0.6", "DVS", "VS"},
          {"10.0.0.7", "DECODER", "D1"},
          {"10.0.0.8", "MDECODER", "D2"},
          {"10.0.0.9", "NVR-4", "R"}},
         {"10.0.0.1"});
    EXPECT_EQ(m_run.AddSearchedDevices(nullptr), 5);
    EXPECT_EQ(Records("10.0.0.5").size(), 1u);
    const auto vs = Records("10.0.0.6");
    ASSERT_EQ(vs.size(), 5u);
    for (const _DEV_INFO& d : vs)
        EXPECT_EQ(d.PtzAddr, vs[0].PtzAddr); // one PTZ address for the five streams
    EXPECT_EQ(vs[4].DevName, "10.0.0.6-Stream5");
    EXPECT_EQ(Records("10.0.0.9").at(0).GxlNvr, 1);
    EXPECT_EQ(std::count_if(g_lstDevGroupInfo.begin(), g_lstDevGroupInfo.end(),
                            [](const _DEV_GROUP_INFO& g) { return g.GroupName == "Decoder"; }),
              1);
    // Saved at once, the platform told, every device on factory credentials
    // named to the operator.
    EXPECT_NE(ReadFileText(m_dir.Path() + "Config/DevInfo.xml").find("10.0.0.9"), std::string::npos);
    EXPECT_TRUE(m_listHost.Called("NotifyDeviceListChanged"));
    EXPECT_EQ(std::count_if(m_listHost.calls.begin(), m_listHost.calls.end(),
                            [](const std::string& s) { return s.rfind("Notice " + LoadResString(1565), 0) == 0; }),
              1);
    // A second batch of the same results adds nothing.
    const size_t nBefore = g_lstDevInfo.size();
    EXPECT_EQ(m_run.AddSearchedDevices(nullptr), 0);
    EXPECT_EQ(g_lstDevInfo.size(), nBefore);
}

TEST_F(FirstRunTest, OnePassAgainstTheSimulatorAddsWhatItFindsAndCancelAddsNothing)
{
    SDevSimOptions opt;
    opt.nCameras = 2;
    opt.strPassword = GetDefaultDevicePassword();
    CDevSim sim(opt);
    std::string strError;
    ASSERT_TRUE(sim.Start(&strError)) << strError;
    ASSERT_TRUE(m_run.SearchCtrl().SetSearchTarget(sim.SearchAddress(), sim.SearchPort()));
    m_run.m_nFirstPassSeconds = 2;

    // The operator closes the count-down: nothing is added.
    QTimer::singleShot(300, [] {
        if (auto* p = qobject_cast<CCountDownDlg*>(QApplication::activeModalWidget()))
            p->reject();
    });
    EXPECT_EQ(m_run.Run(m_pMain.get(), false), EFirstRunSearch::Cancelled);
    EXPECT_EQ(DevCount(), 0u);

    // The count-down runs out; the simulator's addresses are not in a
    // subnet of this machine, and the operator keeps them: both cameras are
    // added and wired.
    m_listHost.bAnswerYes = false;
    EXPECT_EQ(m_run.Run(m_pMain.get(), false), EFirstRunSearch::Added);
    ASSERT_EQ(DevCount(), 2u);
    for (const _DEV_INFO& d : g_lstDevInfo) {
        EXPECT_NE(d.pRtspEvent1, nullptr);
        EXPECT_EQ(d.GroupName, CSettingDevInfoDlg::GetDefaultGroupName());
    }

    // Timer 1007 then plays the group "Default" in the free panes (its
    // devices online by then).
    for (_DEV_INFO& d : g_lstDevInfo)
        d.Online = 1;
    struct : CPageListHost {
        int GridPaneCount(int) const override { return 4; }
    } grid;
    grid.Install();
    std::unique_ptr<QWidget> pPanel(m_svc.CreateDeviceListPanel(m_pMain.get()));
    m_svc.RefreshDevTrees();
    m_svc.AutoPlayDefaultGroup();
    std::set<std::string> played;
    for (const auto& [nPane, strName] : grid.reopened)
        played.insert(strName);
    EXPECT_EQ(played, (std::set<std::string>{sim.IpAddr(0), sim.IpAddr(1)}));
    pPanel.reset();
    m_listHost.Install();
}

// The factory-login notice is the client's own message box over its owner,
// as every other message of the client; a second notice reuses the box.
TEST(FactoryLoginNotice, ShowsInTheClientsMessageBoxOverItsOwner)
{
    ASSERT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
    QWidget owner;
    owner.setGeometry(300, 200, 640, 480);
    owner.show();
    CDevPageFace face;
    face.ShowNotice(&owner, LoadResString(1565) + "10.0.0.9");
    face.ShowNotice(&owner, LoadResString(1565) + "10.0.0.7");
    const auto vecBoxes = owner.findChildren<CResMsgDlg*>();
    ASSERT_EQ(vecBoxes.size(), 1u);
    EXPECT_TRUE(vecBoxes.front()->isVisible());
    auto* pText = vecBoxes.front()->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT));
    ASSERT_NE(pText, nullptr);
    EXPECT_EQ(pText->text(), QString::fromStdString(LoadResString(1565) + "10.0.0.7"));
    vecBoxes.front()->hide();
}
