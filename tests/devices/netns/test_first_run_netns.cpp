// The first-run search with devices in another subnet, in the test's own
// network namespace: the operator agrees to renumber them, the address
// change dialog moves them into the machine's subnet with its adapter's
// mask and gateway, and the second pass adds them there.
#include "NetnsSupport.h"
#include "devices/settings/PageTestSupport.h"

#include "devices/settings/CFirstRunSearch.h"
#include "devices/settings/CModifyIPDlg.h"
#include "devices/conn/COstrelCtrl.h"
#include "foundation/NetProbe.h"
#include "tools/devsim/DevSim.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <arpa/inet.h>


#include <set>

namespace {

class FirstRunNetnsTest : public PageTest {
protected:
    void SetUp() override
    {
        if (!g_strNetnsError.empty())
            GTEST_SKIP() << g_strNetnsError;
        PageTest::SetUp();
    }
    void TearDown() override
    {
        if (g_strNetnsError.empty())
            PageTest::TearDown();
    }
};

} // namespace

TEST_F(FirstRunNetnsTest, DevicesOfAnotherSubnetAreRenumberedThenAdded)
{
    std::vector<std::string> vecLocal;
    GetLocalIpList(vecLocal, 32);
    ASSERT_FALSE(vecLocal.empty());
    ASSERT_EQ(vecLocal.front(), "10.77.1.1");

    SDevSimOptions opt;
    opt.nCameras = 2;
    opt.nRecorders = 1;
    opt.nOtherLogins = 1; // the recorder is off its factory password
    opt.strPassword = GetDefaultDevicePassword();
    CDevSim sim(opt);
    std::string strError;
    ASSERT_TRUE(sim.Start(&strError)) << strError;

    CFirstRunSearch run;
    ASSERT_TRUE(run.SearchCtrl().SetSearchTarget(sim.SearchAddress(), sim.SearchPort()));
    run.m_nFirstPassSeconds = 2;
    run.m_nSecondPassSeconds = 2;
    // Taken addresses are those the simulator's devices hold; the dialog
    // itself reads the adapter's address, mask and gateway.
    int nTotal = 0, nDone = 0;
    std::vector<std::string> vecFailed;
    run.m_fnPrepareModifyDlg = [&](CModifyIPDlg& dlg) {
        dlg.SetProber([&](uint32_t nNet) {
            in_addr a{nNet};
            const std::string s = inet_ntoa(a);
            for (int i = 0; i < sim.DeviceCount(); ++i)
                if (sim.IpAddr(i) == s)
                    return 0;
            return 1;
        });
        dlg.SetPauseMs(0);
        QObject::connect(&dlg, &QDialog::finished, [&] {
            nTotal = dlg.Total();
            nDone = dlg.Done();
            vecFailed = dlg.Failures();
        });
    };
    m_listHost.bAnswerYes = true;
    // The list of devices that kept their addresses is read and closed.
    QTimer closeNotices;
    QObject::connect(&closeNotices, &QTimer::timeout, [] {
        if (auto* p = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            p->accept();
    });
    closeNotices.start(50);
    ASSERT_EQ(run.Run(m_pMain.get(), false), EFirstRunSearch::ChangeAddresses);
    EXPECT_EQ(DevCount(), 0u); // nothing added on the first pass
    EXPECT_EQ(nTotal, 3);
    EXPECT_EQ(nDone, 2);
    ASSERT_EQ(vecFailed.size(), 1u);
    EXPECT_NE(vecFailed[0].find(sim.IpAddr(2)), std::string::npos) << vecFailed[0];

    // The cameras moved into the adapter's subnet, onto the highest free
    // hosts below the gateway (three were handed out, one to the recorder
    // that refused), with its mask and its gateway (not a made-up .1).
    const std::set<std::string> handedOut = {"10.77.1.253", "10.77.1.252", "10.77.1.251"};
    std::set<std::string> moved = {sim.IpAddr(0), sim.IpAddr(1)};
    ASSERT_EQ(moved.size(), 2u);
    for (const std::string& s : moved)
        EXPECT_EQ(handedOut.count(s), 1u) << s;
    for (int i = 0; i < 2; ++i) {
        const auto net = sim.NetValues(i);
        EXPECT_EQ(net.at("Mask"), "255.255.255.0");
        EXPECT_EQ(net.at("Gateway"), "10.77.1.254");
    }

    // The second pass finds them in the local subnet and adds everything
    // without asking again.
    m_listHost.bAnswerYes = false;
    ASSERT_EQ(run.Run(m_pMain.get(), true), EFirstRunSearch::Added);
    std::set<std::string> added;
    for (const _DEV_INFO& d : g_lstDevInfo)
        added.insert(d.IPAddr);
    EXPECT_EQ(added, (std::set<std::string>{sim.IpAddr(0), sim.IpAddr(1), sim.IpAddr(2)}));
}
