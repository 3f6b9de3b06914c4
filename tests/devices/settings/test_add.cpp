// Adding devices by hand: refusals change nothing; a camera added by
// address, port, user and password goes online against the device
// simulator and comes back after a restart, its password neither in
// DevInfo.xml nor in the log.
#include "PageTestSupport.h"

#include "controls/StringTable.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/DevConnections.h"
#include "foundation/DevInfoFile.h"
#include "foundation/Log.h"
#include "foundation/Md5.h"
#include "sdk/travik/TravikControl.h"
#include "foundation/AppGlobals.h"
#include "tools/devsim/DevSim.h"

#include <filesystem>

namespace {

using Dlg = CSettingDevInfoDlg;

class AddTest : public PageTest {};

TEST_F(AddTest, BadInputIsRefusedAndChangesNothing)
{
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = d.DevName = "Gate";
        d.IPAddr = "10.0.0.5";
        d.GroupName = "Default";
        g_lstDevInfo.push_back(d);
    }
    ASSERT_TRUE(SaveDevInfo());
    const std::string strBefore = ReadFileText(GetDevInfoPath());
    // Cut to 45 characters for the user and 41 for the password below; both are refused with 607,
    // the message also used for an empty field.
    const std::string strLong(70, 'x');
    struct Case {
        const char* pszWhy;
        std::string strName, strAddr, strVideo, strPtz, strUser, strPassword;
        unsigned nMsg;
    };
    const Case cases[] = {
        {"empty name", "", "10.0.0.9", "554", "8091", "admin", "pw", 607},
        {"empty address", "Cam", "", "554", "8091", "admin", "pw", 607},
        {"empty user", "Cam", "10.0.0.9", "554", "8091", "", "pw", 607},
        {"empty port", "Cam", "10.0.0.9", "", "8091", "admin", "pw", 607},
        {"# in name", "Ca#m", "10.0.0.9", "554", "8091", "admin", "pw", 630},
        {"# in address", "Cam", "10.0.0#9", "554", "8091", "admin", "pw", 630},
        {"duplicate name", "Gate", "10.0.0.9", "554", "8091", "admin", "pw", 608},
        {"duplicate address", "Cam", "10.0.0.5", "555", "8092", "admin", "pw", 608},
        {"bad address", "Cam", "10.0.0.999", "554", "8091", "admin", "pw", 1546},
        {"address with blank", "Cam", "my cam", "554", "8091", "admin", "pw", 1546},
        {"port 0", "Cam", "10.0.0.9", "0", "8091", "admin", "pw", 1547},
        {"port too big", "Cam", "10.0.0.9", "554", "70000", "admin", "pw", 1547},
        {"user too long for its field", "Cam", "10.0.0.9", "554", "8091", strLong.substr(0, 45), "pw", 607},
        {"password too long for its field", "Cam", "10.0.0.9", "554", "8091", "admin", strLong.substr(0, 41),
         607},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhy);
        FillDevice(c.strName, c.strAddr, c.strVideo, c.strPtz, c.strUser, c.strPassword);
        // Several cases in a row expect the same number, so without this the message of the
        // previous case could pass for the answer to this one.
        ClearMessage();
        Press(Dlg::IDC_BTN_DEV_ADD);
        EXPECT_EQ(Message(), LoadResString(c.nMsg));
        EXPECT_EQ(DevCount(), 1u);
    }
    EXPECT_EQ(ReadFileText(GetDevInfoPath()), strBefore);
    EXPECT_FALSE(m_listHost.Called("RefreshDevTrees"));
}

// Adds one device of each kind; the list grows from 0 to 5, 6 and 7 records.
TEST_F(AddTest, DeviceKindsBuildTheirRecords)
{
    ASSERT_EQ(CDevTree::GetInstance()->Init(), 0); // the media controls, no devices yet
    struct Case {
        int nType;
        const char* pszName;
        const char* pszAddr;
        size_t nRecords;
    };
    const Case cases[] = {
        {Dlg::TYPE_DVS, "Gate", "10.1.0.1", 5},
        {Dlg::TYPE_DECODER, "Dec", "10.1.0.2", 1},
        {Dlg::TYPE_NVR_GXL, "Nvr", "10.1.0.3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Choose(Dlg::IDC_COMBO_DEVTYPE, c.nType);
        // A decoder is accepted with an empty video port, which is refused with 607 in the test
        // above.
        FillDevice(c.pszName, c.pszAddr, c.nType == Dlg::TYPE_DECODER ? "" : "554", "8091", "admin", "pw");
        const size_t nBefore = DevCount();
        Press(Dlg::IDC_BTN_DEV_ADD);
        EXPECT_EQ(Message(), LoadResString(609));
        EXPECT_EQ(DevCount(), nBefore + c.nRecords);
    }
    // A video server: five stream records sharing one registration.
    const _DEV_INFO* p1 = Find("Gate-Stream1");
    const _DEV_INFO* p5 = Find("Gate-Stream5");
    ASSERT_TRUE(p1 && p5);
    EXPECT_EQ(p5->Resolution, "cif");
    EXPECT_EQ(p1->Resolution, "10");
    EXPECT_EQ(p1->DevId, "Gate");
    EXPECT_GT(p1->lTravikId, 0);
    EXPECT_EQ(p5->lTravikId, p1->lTravikId);
    // The registration is common, but the two streams must not share an event object.
    EXPECT_NE(p5->pRtspEvent1, p1->pRtspEvent1);
    // A decoder has no stream slots; a GXL recorder keeps its ports.
    const _DEV_INFO* pDec = Find("Dec");
    ASSERT_TRUE(pDec);
    EXPECT_EQ(pDec->pRtspEvent1, nullptr);
    const _DEV_INFO* pNvr = Find("Nvr");
    ASSERT_TRUE(pNvr);
    EXPECT_EQ(pNvr->DevType, DEV_TYPE_NVR);
    EXPECT_EQ(pNvr->GxlNvr, 1);
    EXPECT_EQ(pNvr->CfgPort, 8091); // the typed PTZ port is the configuration port
    EXPECT_EQ(pNvr->VisitMod, VISIT_GXL);
}

TEST_F(AddTest, CameraGoesOnlineAndSurvivesRestartWithoutPasswordInClear)
{
    // An unusual text, so that finding it in a file can only mean the password was written there.
    const std::string strPassword = "Zq7-unique-pw";
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nSearchPort = -1;
    opt.strPassword = strPassword;
    CDevSim sim(opt);
    std::string strError;
    ASSERT_TRUE(sim.Start(&strError)) << strError;
    const std::string strLog = m_dir.Path() + "clientlog.txt";
    // Opened before the add, so the log covers both connections, the first and the one after the
    // restart.
    ASSERT_EQ(OpenLogFile(strLog), 0);

    ASSERT_EQ(CDevTree::GetInstance()->Init(), 0);
    g_pTravikCtrl->Control().SetRetryInterval(200);
    FillDevice("Door", sim.IpAddr(0), "554", std::to_string(sim.XmlPort(0)), "admin", strPassword);
    Press(Dlg::IDC_BTN_DEV_ADD);
    EXPECT_EQ(Message(), LoadResString(609));
    // The lock is held across the lookup and the read of Online, although Find locks too, so the
    // record cannot go away in between. Looking up by name each time lets the same lambda serve
    // after the list is reloaded.
    auto online = [&] {
        std::lock_guard lock(g_csDevInfo);
        const _DEV_INFO* p = Find("Door");
        return p && p->Online == 1;
    };
    ASSERT_TRUE(PumpUntil(online, 20000));
    EXPECT_TRUE(m_listHost.Called("RefreshDevTrees"));

    // Restart: the controls and the list go, the file brings the camera back.
    ReleaseMediaControls();
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }
    ASSERT_EQ(LoadDevInfo(), 0);
    ASSERT_NE(Find("Door"), nullptr);
    // The file must give the password back although it does not hold it in clear, so what is
    // stored has to be reversible, unlike a digest.
    EXPECT_EQ(Find("Door")->LoginPsw, strPassword);
    ASSERT_EQ(CDevTree::GetInstance()->Init(), 0);
    ASSERT_TRUE(PumpUntil(online, 20000));

    CloseLogFile();
    EXPECT_EQ(ReadFileText(GetDevInfoPath()).find(strPassword), std::string::npos);
    const std::string strLogText = ReadFileText(strLog);
    // Shows that the log did record this camera; without it an empty log would pass the password
    // check.
    EXPECT_NE(strLogText.find("Door"), std::string::npos);
    EXPECT_EQ(strLogText.find(strPassword), std::string::npos);
}

// With a partner number set, a device added by hand keeps the upper-case hex MD5 of its password
// in LoginPsw, while an ONVIF device keeps the typed text.
TEST_F(AddTest, PartnerNumberStoresTheDigestOnceAndOnvifKeepsThePassword)
{
    g_szPartnerNumber = "P1";
    FillDevice("Cam", "10.2.0.1", "554", "8091", "admin", "pw");
    Press(Dlg::IDC_BTN_DEV_ADD);
    ASSERT_NE(Find("Cam"), nullptr);
    EXPECT_EQ(Find("Cam")->LoginPsw, MD5HexUpper("pw"));

    m_pPage->OnBnClickedRadioOnvif();
    FillDevice("Onv", "10.2.0.2", "", "", "admin", "pw2");
    EXPECT_EQ(m_pPage->AddOnvifDevice(), 0);
    ASSERT_NE(Find("Onv"), nullptr);
    EXPECT_EQ(Find("Onv")->LoginPsw, "pw2");
    // An ONVIF device takes its address as DevId, unlike the video server above, whose DevId is
    // the typed name.
    EXPECT_EQ(Find("Onv")->DevId, "10.2.0.2");
    EXPECT_EQ(Find("Onv")->OnvifDev, 1);
    EXPECT_EQ(m_pPage->AddOnvifDevice(), -2); // same name and address
    // The fixture does not reset this global, so the value must not stay for the next test.
    g_szPartnerNumber.clear();
}

} // namespace
