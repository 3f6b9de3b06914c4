// The TV wall's commands reach simulated decoders over the auxiliary
// control on loopback: the channel drop and the tour start go out as 5001
// with the play list, the tour stop as 5002; a decoder that went offline
// leaves its monitor as it was and the operator is told.
#include "controls/StringTable.h"
#include "devices/CDevTree.h"
#include "devices/CTravikCtrl.h"
#include "sdk/travik/TravikControl.h"
#include "foundation/DevInfo.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "tools/devsim/DevSim.h"
#include "video/CTVWallDlg.h"
#include "video/PatrolInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class TvWallDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDevSimOptions opt;
        opt.nCameras = 1;
        opt.nDecoders = 1;
        opt.nMultiDecoders = 1;
        opt.nSearchPort = -1;
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        g_pTravikCtrl = new CTravikCtrl();
        g_lstDevInfo.clear();
        const char* apszName[] = {"cam", "dec", "mdec"};
        const int anType[] = {DEV_TYPE_CAMERA, DEV_TYPE_DECODER, DEV_TYPE_DECODER2};
        for (int i = 0; i < 3; ++i) {
            _DEV_INFO d;
            d.DevName = apszName[i];
            d.DevId = "SIM" + std::to_string(i);
            d.DevType = anType[i];
            d.IPAddr = m_pSim->IpAddr(i);
            d.VideoPort = m_pSim->VideoPort(i);
            d.PtzPort = m_pSim->XmlPort(i);
            d.LoginName = "admin";
            d.LoginPsw = "admin";
            d.RtpOverRtsp = 1;
            d.Online = 1;
            if (i > 0)
                d.lTravikId = g_pTravikCtrl->AddDevice(d.IPAddr, d.PtzPort, d.LoginName, d.LoginPsw);
            g_lstDevInfo.push_back(d);
        }
        ASSERT_TRUE(PumpUntil([&] { return m_pSim->LoggedInSessions(1) == 1 && m_pSim->LoggedInSessions(2) == 1; },
                              20000));
        PatrolList().clear();
        SetPatrolListLoaded(true);
        m_pCanvas = std::make_unique<CTVWallDlg>();
        m_pCanvas->resize(400, 400);
        m_pCanvas->OnInitDialog();
        m_pCanvas->SetWallRect(QRect(0, 0, 400, 400));
    }
    void TearDown() override
    {
        m_pCanvas.reset();
        delete g_pTravikCtrl;
        g_pTravikCtrl = nullptr;
        m_pSim.reset();
        g_lstDevInfo.clear();
        PatrolList().clear();
        SetPatrolListLoaded(false);
    }
    // The TV-wall commands device nDev received so far.
    std::vector<travik::SMessage> WallMessages(int nDev) const
    {
        std::vector<travik::SMessage> v;
        for (const travik::SMessage& m : m_pSim->Received(nDev))
            if (m.strType == "SYSTEM_CONTROL_MESSAGE" && (m.nCode == 5001 || m.nCode == 5002))
                v.push_back(m);
        return v;
    }
    void Draw(QPoint a, QPoint b)
    {
        m_pCanvas->OnLButtonDown(a);
        m_pCanvas->OnMouseMove(b);
        m_pCanvas->OnLButtonUp(b);
    }
    void Click(QPoint pt)
    {
        m_pCanvas->OnLButtonDown(pt);
        m_pCanvas->OnLButtonUp(pt);
    }
    QPoint Screen(QPoint pt) const { return m_pCanvas->mapToGlobal(pt); }

    CTestProgramDir m_dir;
    std::unique_ptr<CDevSim> m_pSim;
    std::unique_ptr<CTVWallDlg> m_pCanvas;
};

TEST_F(TvWallDecoderTest, DropAndTourReachTheDecoders)
{
    LoadStringTable(1);
    _PATROL_POINT pt;
    pt.szDispMode = "1";
    pt.szStayTime = "5";
    pt.szDevName[0] = "cam:MainStream";
    pt.szDevName[1] = "cam:SubStream";
    PatrolList() = {{"mdec", {pt}}};
    // Four monitors; the two decoders on the first two.
    Draw({20, 20}, {60, 60});
    Draw({100, 20}, {140, 60});
    Draw({20, 100}, {60, 140});
    Draw({100, 100}, {140, 140});
    ASSERT_EQ(m_pCanvas->m_lstMonitor.size(), 4u);
    m_pCanvas->AssignDecoder(Screen({30, 30}), CTVWallDlg::FindDeviceByName("dec"));
    m_pCanvas->AssignDecoder(Screen({110, 30}), CTVWallDlg::FindDeviceByName("mdec"));

    ASSERT_EQ(m_pCanvas->OnDecodeStreaming(Screen({30, 30}), CTVWallDlg::FindDeviceByName("cam")), 0);
    ASSERT_TRUE(PumpUntil([&] { return WallMessages(1).size() == 1; }, 10000));
    const travik::SMessage m = WallMessages(1)[0];
    EXPECT_EQ(m.nCode, 5001);
    EXPECT_EQ(m.nFlag, TV_WALL_MSG_FLAG);
    EXPECT_NE(m.strBody.find("Url=\"" + m_pSim->RtspUrl(0, "/mpeg4") + "\""), std::string::npos) << m.strBody;

    Click({110, 30});
    ASSERT_EQ(m_pCanvas->OnPatrol(), 0);
    ASSERT_TRUE(PumpUntil([&] { return WallMessages(2).size() == 1; }, 10000));
    const std::string strTour = WallMessages(2)[0].strBody;
    EXPECT_NE(strTour.find("PlayIndex=\"1\" Username=\"admin\" Password=\"admin\" Url=\"" +
                           m_pSim->RtspUrl(0, "/mpeg4") + "\""),
              std::string::npos)
        << strTour;
    EXPECT_NE(strTour.find("Url=\"" + m_pSim->RtspUrl(0, "/mpeg4cif") + "\""), std::string::npos);
    ASSERT_EQ(m_pCanvas->OnPatrol(), 0);
    ASSERT_TRUE(PumpUntil([&] { return WallMessages(2).size() == 2; }, 10000));
    EXPECT_EQ(WallMessages(2)[1].nCode, 5002);
    EXPECT_EQ(WallMessages(1).size(), 1u);

    // The first decoder goes offline: the tour start is refused by the
    // control, the monitor keeps its status and the operator is told.
    ASSERT_TRUE(m_pSim->SetOnline(2, false));
    ASSERT_TRUE(PumpUntil([&] { return !g_pTravikCtrl->Control().IsLoggedIn(CTVWallDlg::FindDeviceByName("mdec")->lTravikId); },
                          10000));
    EXPECT_EQ(m_pCanvas->OnPatrol(), -1);
    EXPECT_EQ(m_pCanvas->SelectedMonitor()->nStatus, TVWALL_BOUND);
    EXPECT_EQ(m_pCanvas->m_strLastMessage, ResText(1690).arg("mdec"));
}

} // namespace
