// Cloud devices: the reply is read whole and checked before anything is
// added; credentials go only to the configured cloud service; a modify
// replaces the device only once the service described it again.
#include "PageTestSupport.h"

#include "controls/StringTable.h"
#include "devices/conn/DevConnections.h"

namespace {

using Dlg = CSettingDevInfoDlg;

struct SCloudCall {
    std::string strHost, strDevId, strUser, strPassword;
};
std::vector<SCloudCall> g_calls;
// SetUp does not clear this, so each test sets its own reply before it calls the page.
std::string g_strReply;
int g_nResult = 0;

// Keeps the arguments except the port and hands back the prepared reply, even when g_nResult says
// the call failed.
int FakeCloudGetDevInfo(const std::string& strHost, int, const std::string& strDevId, const std::string& strUser,
                        const std::string& strPassword, std::string& strReply)
{
    g_calls.push_back({strHost, strDevId, strUser, strPassword});
    strReply = g_strReply;
    return g_nResult;
}

// Builds one device entry. The ports are fixed at 9000 for PTZ and 7000 for video, so a test can
// tell them from LAN ports given in strExtra, which goes inside the entry.
std::string Ls(const std::string& strId, int nType, const std::string& strIp, const std::string& strExtra = "")
{
    return "<ls><DevID>" + strId + "</DevID><devtype>" + std::to_string(nType) + "</devtype><devip>" + strIp +
           "</devip><devptzport>9000</devptzport><devvideoport>7000</devvideoport>" + strExtra + "</ls>";
}

// The cloud client as the page reaches it.
class CFakeCloud : public CDevCloudFace {
public:
    int CloudGetDevInfo(const std::string& strHost, int nPort, const std::string& strDevId, const std::string& strUser,
                        const std::string& strPassword, std::string& strReply) override
    {
        return FakeCloudGetDevInfo(strHost, nPort, strDevId, strUser, strPassword, strReply);
    }
    bool HasCloudGetDevInfo() const override { return true; }
};

class CloudTest : public PageTest {
protected:
    CFakeCloud m_cloud;
    void SetUp() override
    {
        // The base creates m_pPage, so it has to run before the radio handler is called on it.
        PageTest::SetUp();
        g_calls.clear();
        g_nResult = 0;
        SetDevCloud(&m_cloud);
        m_pPage->OnBnClickedRadioP2p();
    }
    void TearDown() override
    {
        // m_cloud is a member of this fixture, so the global pointer is taken back before the
        // fixture goes.
        SetDevCloud(nullptr);
        PageTest::TearDown();
    }
    // Types only the address; user and password stay as the form has them. Returns
    // AddCloudDevice's own code, 0 when the device was added.
    int Add(const std::string& strDomain, int nMode = 0)
    {
        Type(Dlg::IDC_EDIT_ADDR, strDomain);
        ClearMessage();
        return m_pPage->AddCloudDevice(nMode);
    }
};

TEST_F(CloudTest, RecorderWithChannelsIsAddedFromTheReply)
{
    g_strReply = "<r><err>0</err><ip>1.1.1.1</ip><p2pserver>p2p.one</p2pserver><relaysvrlist>r1,r2</relaysvrlist>" +
                 Ls("nvr9", 200, "1.1.1.1",
                    "<devisonline>1</devisonline><devchannelcount>4</devchannelcount>"
                    "<devchannelstate>1011</devchannelstate>"
                    "<devreginfo>&lt;x&gt;&lt;network&gt;&lt;ip&gt;192.168.1.9&lt;/ip&gt;&lt;ptz&gt;8091&lt;/ptz&gt;"
                    "&lt;video&gt;555&lt;/video&gt;&lt;/network&gt;&lt;/x&gt;</devreginfo>") +
                 "</r>";
    ASSERT_EQ(Add("nvr9"), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].strHost, "cloud.invalid"); // the configured service
    EXPECT_EQ(g_calls[0].strDevId, "nvr9");
    EXPECT_EQ(g_calls[0].strPassword, "907182");
    EXPECT_EQ(Message(), LoadResString(609));
    ASSERT_EQ(DevCount(), 5u);
    const _DEV_INFO* p = Find("nvr9");
    ASSERT_NE(p, nullptr);
    // The device has the client's public address: it is reached on the LAN
    // with the LAN ports, rearranged as a recorder's are.
    EXPECT_EQ(p->IPAddr, "192.168.1.9");
    // The LAN entry's ptz, 8091, becomes CfgPort and its video, 555, becomes PtzPort. VideoPort is
    // 554, which the reply does not contain.
    EXPECT_EQ(p->CfgPort, 8091);
    EXPECT_EQ(p->PtzPort, 555);
    EXPECT_EQ(p->VideoPort, 554);
    EXPECT_EQ(p->VisitMod, VISIT_P2P);
    EXPECT_EQ(p->DevDomainName, "nvr9.cloud.invalid");
    std::string strStates;
    for (int i = 1; i <= 4; ++i)
        strStates += std::to_string(Find("Channel-" + std::to_string(i))->Online);
    // Digit i of devchannelstate is the state of channel i: 1011 leaves only Channel-2 offline.
    EXPECT_EQ(strStates, "1011");
}

TEST_F(CloudTest, RefusalsAddNothing)
{
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = d.DevName = "old";
        d.IPAddr = "192.168.1.50";
        g_lstDevInfo.push_back(d);
    }
    struct Case {
        const char* pszWhy;
        std::string strDomain, strReply;
        int nResult;
        size_t nCalls;
    };
    const Case cases[] = {
        {"another host would receive the credentials", "cam.evil.example", "<r/>", -5, 0},
        {"starts with a dot", ".cloud.invalid", "<r/>", -4, 0},
        {"same DevId", "old", "<r/>", -6, 0},
        {"wrong password", "cam1", "<r><err>-8378952</err></r>", -7, 1},
        {"not XML", "cam1", "garbage", -7, 1},
        {"second entry's LAN address exists",
         "cam1",
         "<r><ip>1.2.3.4</ip>" + Ls("cam1", 100, "10.0.0.1") + Ls("cam2", 100, "1.2.3.4",
                                    "<devreginfo>&lt;x&gt;&lt;network&gt;&lt;ip&gt;192.168.1.50&lt;/ip&gt;"
                                    "&lt;/network&gt;&lt;/x&gt;</devreginfo>") +
             "</r>",
         -6, 1},
        {"server text would add options", "cam1", "<r><p2pserver>p2p&#13;&#10;x=1</p2pserver>" +
                                                      Ls("cam1", 100, "10.0.0.1") + "</r>", -7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhy);
        g_calls.clear();
        g_strReply = c.strReply;
        EXPECT_EQ(Add(c.strDomain), c.nResult);
        EXPECT_EQ(g_calls.size(), c.nCalls);
        EXPECT_EQ(DevCount(), 1u);
    }
    EXPECT_TRUE(m_listHost.Called("System " + LoadResString(1476)));
    EXPECT_TRUE(m_listHost.Called("System " + LoadResString(608)));
}

TEST_F(CloudTest, ModifyKeepsTheDeviceWhenTheServiceFails)
{
    g_strReply = "<r>" + Ls("cam7", 100, "10.0.0.7") + "</r>";
    ASSERT_EQ(Add("cam7"), 0);
    ASSERT_NE(Find("cam7"), nullptr);
    m_pPage->DisplayDevInfo(Find("cam7"));
    EXPECT_EQ(m_pPage->m_nDevSource, Dlg::SOURCE_P2P);
    // The call now fails, so the modify must leave the old record in place.
    g_nResult = 1;
    Press(Dlg::IDC_BTN_DEV_MODIFY);
    EXPECT_NE(Find("cam7"), nullptr);
    g_nResult = 0;
    g_strReply = "<r>" + Ls("cam7", 100, "10.0.0.8") + "</r>";
    Press(Dlg::IDC_BTN_DEV_MODIFY);
    EXPECT_EQ(Message(), LoadResString(614));
    ASSERT_EQ(DevCount(), 1u);
    EXPECT_EQ(Find("cam7")->IPAddr, "10.0.0.8");
    // The stored password was shown and sent, not the default.
    EXPECT_EQ(g_calls.back().strPassword, "907182");
}

} // namespace
