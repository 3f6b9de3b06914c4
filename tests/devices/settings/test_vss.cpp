// Platform server accounts against the relay simulator: an account is kept
// (and written with its credential protected) only after the platform took
// the login and the device-list request; removal logs out; a rename is
// written at once.
#include "PageTestSupport.h"

#include "compat/Post.h"
#include "controls/StringTable.h"
#include "devices/settings/VssInfoFile.h"
#include "foundation/Md5.h"
#include "tools/relaysim/CRelaySim.h"

#include <QComboBox>

namespace {

using Dlg = CSettingDevInfoDlg;

// Takes the relay library's messages; their records go with the events.
class CSink : public QObject {
public:
    CSink() { RegisterPostTarget(this); }
};

class VssTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        CRelaySim::Options opt;
        opt.strPassword = MD5HexUpper("plat-pw");
        ASSERT_TRUE(m_sim.Start(opt));
        WZ_Init();
        WZ_SetMsgWnd(&m_sink);
        Choose(Dlg::IDC_COMBO_DEVTYPE, Dlg::TYPE_VSS);
    }
    void TearDown() override
    {
        WZ_Release();
        m_sim.Stop();
        PumpUntil([] { return false; }, 20);
        PageTest::TearDown();
    }
    void Fill(const std::string& strName, int nPort, const std::string& strPassword)
    {
        Type(Dlg::IDC_EDIT_DEVNAME, strName);
        Type(Dlg::IDC_EDIT_ADDR, "127.0.0.1");
        Type(Dlg::IDC_EDIT_VIDEOPORT, std::to_string(nPort));
        Type(Dlg::IDC_EDIT_LOGIN, "admin");
        Type(Dlg::IDC_EDIT_PASSWORD, strPassword);
        ClearMessage();
    }
    CSink m_sink;
    CRelaySim m_sim;
};

TEST_F(VssTest, AccountIsKeptOnlyAfterThePlatformTookTheLogin)
{
    Fill("Plat", m_sim.Port(), "wrong");
    Press(Dlg::IDC_BTN_DEV_ADD);
    // The login runs off the UI thread; the page keeps running meanwhile.
    EXPECT_TRUE(m_pPage->IsVssLoginPending());
    ASSERT_TRUE(PumpUntil([&] { return !m_pPage->IsVssLoginPending(); }, 20000));
    EXPECT_EQ(Message(), LoadResString(1066));
    EXPECT_TRUE(g_lstVssInfo.empty());

    Fill("Plat", m_sim.Port(), "plat-pw");
    Press(Dlg::IDC_BTN_DEV_ADD);
    ASSERT_TRUE(PumpUntil([&] { return !m_pPage->IsVssLoginPending(); }, 20000));
    ASSERT_EQ(g_lstVssInfo.size(), 1u);
    EXPECT_EQ(Message(), LoadResString(609)); // confirmed, as every other add
    EXPECT_NE(g_lstVssInfo.front().nLoginId, 0);
    EXPECT_EQ(g_lstVssInfo.front().Password, MD5HexUpper("plat-pw"));
    const std::string strText = ReadFileText(GetVssInfoPath());
    EXPECT_NE(strText.find("Plat"), std::string::npos);
    EXPECT_EQ(strText.find(MD5HexUpper("plat-pw")), std::string::npos);
    EXPECT_EQ(strText.find("plat-pw"), std::string::npos);
    EXPECT_EQ(DevCount(), 0u); // no device record

    // The same name, or the same address and port, is refused before any login.
    Fill("Plat", m_sim.Port() + 1, "plat-pw");
    Press(Dlg::IDC_BTN_DEV_ADD);
    EXPECT_EQ(Message(), LoadResString(608));
    Fill("Other", m_sim.Port(), "plat-pw");
    Press(Dlg::IDC_BTN_DEV_ADD);
    EXPECT_EQ(Message(), LoadResString(608));
    EXPECT_EQ(g_lstVssInfo.size(), 1u);

    // A rename of the account is written at once.
    m_pPage->DisplayVssInfo("Plat");
    Type(Dlg::IDC_EDIT_DEVNAME, "Renamed");
    Press(Dlg::IDC_BTN_DEV_MODIFY);
    EXPECT_EQ(Message(), LoadResString(614));
    std::list<_VSS_INFO> lst;
    ASSERT_TRUE(LoadVssInfo(lst));
    ASSERT_EQ(lst.size(), 1u);
    EXPECT_EQ(lst.front().DevName, "Renamed");
    EXPECT_EQ(lst.front().Password, MD5HexUpper("plat-pw"));

    // Removal logs out and rewrites the file.
    m_pPage->DisplayVssInfo("Renamed");
    m_listHost.asked.clear();
    Press(Dlg::IDC_BTN_DEV_DEL);
    EXPECT_EQ(m_listHost.asked, std::vector<std::string>{"Delete the device \"Renamed\"?"});
    EXPECT_EQ(Message(), LoadResString(610));
    EXPECT_TRUE(g_lstVssInfo.empty());
    ASSERT_TRUE(LoadVssInfo(lst));
    EXPECT_TRUE(lst.empty());
    EXPECT_TRUE(PumpUntil([&] { return m_sim.ClientCount() == 0; }));
}

// A platform that holds the login (a byte of its answer every 300 ms):
// the page that goes meanwhile (the program's close) is not held by it.
TEST_F(VssTest, APageThatGoesBreaksOffALoginThePlatformHolds)
{
    CRelaySim drip;
    CRelaySim::Options opt;
    opt.strPassword = MD5HexUpper("plat-pw");
    opt.nDripLoginMs = 300;
    ASSERT_TRUE(drip.Start(opt));
    Fill("Drip", drip.Port(), "plat-pw");
    Press(Dlg::IDC_BTN_DEV_ADD);
    ASSERT_TRUE(drip.WaitFor("LOGIN", nullptr, 10000));
    const auto t0 = std::chrono::steady_clock::now();
    m_pPage.reset();
    const auto nMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(nMs, 1500) << "the page waited for the platform";
    EXPECT_TRUE(g_lstVssInfo.empty());
    drip.Stop();
}

} // namespace
