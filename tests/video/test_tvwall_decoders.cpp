// The TV wall against simulated decoders on loopback: the page as the
// program builds it sends a channel and a tour, the decoders pull exactly
// the streams named (with the cameras' own logins, however odd) and count
// their frames, the tour button stops the tour again; a decoder that is
// away, silent or refuses leaves its monitor as it was and the operator is
// told.
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CTravikCtrl.h"
#include "foundation/DevInfo.h"
#include "foundation/UserInfo.h"
#include "sdk/travik/TravikControl.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "tools/devsim/DevSim.h"
#include "video/CTVWallDlg.h"
#include "video/CTVWallManager.h"
#include "video/CVideoToolbarDlg.h"
#include "video/PatrolInfo.h"
#include "video/VideoHost.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Devices of the simulator, in its order.
enum { CAM1 = 0, CAM2 = 1, DEC = 2, MDEC = 3 };

class TvWallDecoderTest : public ::testing::Test {
protected:
    void StartSim(bool bHold, bool bRtsp)
    {
        SDevSimOptions opt;
        opt.nCameras = 2;
        opt.nDecoders = 1;
        opt.nMultiDecoders = 1;
        opt.nSearchPort = -1;
        opt.bDecoderHold = bHold;
        opt.bRtsp = bRtsp;
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        LoadStringTable(1);
        g_stUserRights.TVWallMap = 1;
        g_pTravikCtrl = new CTravikCtrl();
        g_lstDevInfo.clear();
        const char* apszName[] = {"cam1", "cam2", "dec", "mdec"};
        const int anType[] = {DEV_TYPE_CAMERA, DEV_TYPE_CAMERA, DEV_TYPE_DECODER, DEV_TYPE_DECODER2};
        for (int i = 0; i < 4; ++i) {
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
            if (i >= DEC)
                d.lTravikId = g_pTravikCtrl->AddDevice(d.IPAddr, d.PtzPort, d.LoginName, d.LoginPsw);
            g_lstDevInfo.push_back(d);
        }
        ASSERT_TRUE(PumpUntil([&] { return m_pSim->LoggedInSessions(DEC) == 1 && m_pSim->LoggedInSessions(MDEC) == 1; },
                              20000));
        PatrolList().clear();
        SetPatrolListLoaded(true);
    }
    void TearDown() override
    {
        m_pCanvas.reset();
        delete g_pTravikCtrl;
        g_pTravikCtrl = nullptr;
        m_pSim.reset();
        g_lstDevInfo.clear();
        g_stUserRights = _USER_RIGHTS();
        PatrolList().clear();
        SetPatrolListLoaded(false);
    }
    // A canvas of 400 x 400 pixels (10 x 10 cells of 40) with one monitor
    // over cells (0, 0)..(1, 1) bound to the decoder.
    CTVWallDlg& CanvasWithDecoder(const std::string& strDecoder)
    {
        m_pCanvas = std::make_unique<CTVWallDlg>();
        m_pCanvas->resize(400, 400);
        m_pCanvas->OnInitDialog();
        m_pCanvas->SetWallRect(QRect(0, 0, 400, 400));
        Draw(*m_pCanvas, {20, 20}, {60, 60});
        m_pCanvas->AssignDecoder(m_pCanvas->mapToGlobal(QPoint(30, 30)), Dev(strDecoder));
        return *m_pCanvas;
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
    // True when decoder nDev shows entry nScheme with exactly these panes
    // (pane number, address) and every pane had frames.
    bool Shows(int nDev, int nScheme, const std::vector<std::pair<int, std::string>>& panes) const
    {
        const SDecoderView v = m_pSim->DecoderView(nDev);
        if (!v.bPlaying || v.nScheme != nScheme || v.panes.size() != panes.size())
            return false;
        for (size_t i = 0; i < panes.size(); ++i)
            if (v.panes[i].entry.nPane != panes[i].first || v.panes[i].entry.strUrl != panes[i].second ||
                v.panes[i].nFrames == 0)
                return false;
        return true;
    }
    static void Draw(CTVWallDlg& c, QPoint a, QPoint b)
    {
        c.OnLButtonDown(a);
        c.OnMouseMove(b);
        c.OnLButtonUp(b);
    }
    static _DEV_INFO* Dev(const std::string& s) { return CTVWallDlg::FindDeviceByName(s); }

    CTestProgramDir m_dir;
    std::unique_ptr<CDevSim> m_pSim;
    std::unique_ptr<CTVWallDlg> m_pCanvas;
};

// As an operator does it on the page: four monitors, two decoders dragged
// onto them, a camera dropped on one, the other's tour started and stopped
// with the page's tour button.
TEST_F(TvWallDecoderTest, DecodersPullExactlyTheStreamsTheWallSends)
{
    StartSim(true, true);
    if (!m_pSim->HasStreams())
        GTEST_SKIP() << "the RTSP script did not get ready here";
    // A camera login an attribute could not hold unescaped.
    const std::string strOdd = "p\"w&<x>'";
    ASSERT_TRUE(m_pSim->SetLogin(CAM2, "op \"1\"", strOdd));
    Dev("cam2")->LoginName = "op \"1\"";
    Dev("cam2")->LoginPsw = strOdd;
    const std::string strCam1 = m_pSim->RtspUrl(CAM1, "/mpeg4");
    const std::string strCam2Sub = m_pSim->RtspUrl(CAM2, "/mpeg4cif");
    const std::string strCam2 = m_pSim->RtspUrl(CAM2, "/mpeg4");
    PatrolList() = {{"mdec",
                     {{"1", "10", {"cam1:MainStream", "cam2:SubStream"}}, {"0", "10", {"cam2:MainStream"}}}}};

    QWidget mainWnd;
    mainWnd.resize(1024, 768);
    auto* pPage = new CTVWallManager(QRect(235, 91, 781, 667), &mainWnd);
    pPage->setGeometry(QRect(235, 91, 781, 667));
    pPage->OnInitDialog();
    TheTvWallHost().SetPage(pPage, nullptr);
    SetTvWallHost(&TheTvWallHost());
    // On an extension screen, with its own toolbar.
    pPage->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    pPage->setGeometry(QRect(0, 0, 1225, 840));
    pPage->show();
    CTVWallDlg& c = *pPage->Canvas();
    ASSERT_EQ(c.width(), 1000);
    ASSERT_EQ(c.height(), 800);
    // 10 x 10 cells of 100 x 80 pixels; four monitors of 2 x 2 cells.
    for (QPoint pt : {QPoint(10, 10), QPoint(260, 10), QPoint(10, 210), QPoint(260, 210)})
        Draw(c, pt, pt + QPoint(130, 100));
    ASSERT_EQ(c.m_lstMonitor.size(), 4u);
    const QPoint ptMon1 = c.mapToGlobal(QPoint(50, 50)), ptMon2 = c.mapToGlobal(QPoint(300, 50));
    TheTvWallHost().TvWallAssignDecoder(ptMon1, Dev("dec"));
    TheTvWallHost().TvWallAssignDecoder(ptMon2, Dev("mdec"));

    TheTvWallHost().TvWallDecodeStreaming(ptMon1, Dev("cam1"));
    ASSERT_TRUE(PumpUntil([&] { return Shows(DEC, 0, {{0, strCam1}}); }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return c.MonitorAt(QPoint(50, 50))->nStatus == TVWALL_DECODING; }));
    const SDecoderView vDec = m_pSim->DecoderView(DEC);
    EXPECT_TRUE(vDec.panes[0].entry.bLoginOk);
    EXPECT_TRUE(vDec.panes[0].entry.bTcp);

    c.OnLButtonDown(QPoint(300, 50));
    c.OnLButtonUp(QPoint(300, 50));
    auto* pTour = pPage->Toolbar()->findChild<QAbstractButton*>("1284");
    ASSERT_TRUE(pTour);
    pTour->click();
    ASSERT_TRUE(PumpUntil([&] { return Shows(MDEC, 0, {{1, strCam1}, {2, strCam2Sub}}); }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return c.MonitorAt(QPoint(300, 50))->nStatus == TVWALL_TOURING; }));
    // The odd login arrived whole and went to the camera it belongs to.
    const SDecoderEntry e = m_pSim->DecoderView(MDEC).panes[1].entry;
    EXPECT_EQ(e.strUser, "op \"1\"");
    EXPECT_EQ(e.strPassword, strOdd);
    EXPECT_TRUE(e.bLoginOk);
    ASSERT_TRUE(m_pSim->StepDecoder(MDEC));
    ASSERT_TRUE(PumpUntil([&] { return Shows(MDEC, 1, {{0, strCam2}}); }, 30000));
    ASSERT_TRUE(m_pSim->StepDecoder(MDEC));
    ASSERT_TRUE(PumpUntil([&] { return Shows(MDEC, 0, {{1, strCam1}, {2, strCam2Sub}}); }, 30000));
    std::vector<std::string> vecPulls;
    for (const SDecoderPull& p : m_pSim->DecoderPulls(MDEC))
        vecPulls.push_back(std::to_string(p.nScheme) + " " + std::to_string(p.nPane) + " " + p.strUrl);
    EXPECT_EQ(vecPulls, (std::vector<std::string>{"0 1 " + strCam1, "0 2 " + strCam2Sub, "1 0 " + strCam2,
                                                  "0 1 " + strCam1, "0 2 " + strCam2Sub}));

    // The tour button again stops it; the other decoder goes on.
    pTour->click();
    ASSERT_TRUE(PumpUntil([&] { return c.MonitorAt(QPoint(300, 50))->nStatus == TVWALL_BOUND; }));
    EXPECT_FALSE(m_pSim->DecoderView(MDEC).bPlaying);
    ASSERT_EQ(WallMessages(MDEC).size(), 2u);
    EXPECT_EQ(WallMessages(MDEC)[1].nCode, 5002);
    EXPECT_EQ(WallMessages(MDEC)[1].nFlag, TV_WALL_MSG_FLAG);
    EXPECT_EQ(WallMessages(DEC).size(), 1u);
    EXPECT_TRUE(m_pSim->DecoderView(DEC).bPlaying);

    SetTvWallHost(nullptr);
    TheTvWallHost().SetPage(nullptr, nullptr);
    delete pPage;
}

// Left to themselves decoders turn their tour's entries over by PlayTime
// and come back to the first.
TEST_F(TvWallDecoderTest, DecoderToursTurnOverByPlayTime)
{
    StartSim(false, false);
    PatrolList() = {{"dec", {{"9", "1", {"cam1:SubStream", "", "cam2:MainStream"}}, {"0", "1", {"cam2:SubStream"}}}}};
    CTVWallDlg& c = CanvasWithDecoder("dec");
    c.OnLButtonDown(QPoint(30, 30));
    c.OnLButtonUp(QPoint(30, 30));
    ASSERT_EQ(c.OnPatrol(), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_pSim->DecoderPulls(DEC).size() >= 5; }, 30000));
    const std::vector<SDecoderPull> v = m_pSim->DecoderPulls(DEC);
    const std::vector<std::pair<int, std::string>> expected = {{1, m_pSim->RtspUrl(CAM1, "/mpeg4cif")},
                                                               {3, m_pSim->RtspUrl(CAM2, "/mpeg4")},
                                                               {0, m_pSim->RtspUrl(CAM2, "/mpeg4cif")},
                                                               {1, m_pSim->RtspUrl(CAM1, "/mpeg4cif")},
                                                               {3, m_pSim->RtspUrl(CAM2, "/mpeg4")}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(v[i].nPane, expected[i].first) << i;
        EXPECT_EQ(v[i].strUrl, expected[i].second) << i;
    }
}

// A command that does not reach a decoder, or that it never answers or
// refuses, leaves the monitor as it was, and the operator is told.
TEST_F(TvWallDecoderTest, DecoderAwaySilentOrRefusingKeepsTheMonitor)
{
    StartSim(false, false);
    struct Case {
        const char* pszName;
        int nDev; // the decoder's device in the simulator
        bool bOffline;
        bool bSilent;
        bool bRefuses; // a camera bound as a decoder answers 5001 with flag 1
    };
    const Case cases[] = {
        {"away", DEC, true, false, false},
        {"silent", DEC, false, true, false},
        {"refuses", CAM1, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        std::string strDecoder = "dec";
        if (k.bRefuses) {
            // The camera's record made a decoder with a connection of its own.
            _DEV_INFO* p = Dev("cam1");
            p->DevType = DEV_TYPE_DECODER;
            p->DevName = "fake-dec";
            p->lTravikId = g_pTravikCtrl->AddDevice(p->IPAddr, p->PtzPort, p->LoginName, p->LoginPsw);
            ASSERT_TRUE(PumpUntil([&] { return g_pTravikCtrl->Control().IsLoggedIn(static_cast<int32_t>(p->lTravikId)); },
                                  20000));
            strDecoder = "fake-dec";
        }
        const long lId = Dev(strDecoder)->lTravikId;
        ASSERT_TRUE(PumpUntil([&] { return g_pTravikCtrl->Control().IsLoggedIn(static_cast<int32_t>(lId)); }, 20000));
        CTVWallDlg& c = CanvasWithDecoder(strDecoder);
        c.m_nAnswerTimeoutMs = 1000;
        if (k.bOffline) {
            ASSERT_TRUE(m_pSim->SetOnline(k.nDev, false));
            ASSERT_TRUE(PumpUntil([&] { return !g_pTravikCtrl->Control().IsLoggedIn(static_cast<int32_t>(lId)); }));
        }
        if (k.bSilent) {
            ASSERT_TRUE(m_pSim->SetSilent(k.nDev, true));
        }
        const size_t nBefore = WallMessages(k.nDev).size();
        const int nResult = c.OnDecodeStreaming(c.mapToGlobal(QPoint(30, 30)), Dev("cam2"));
        EXPECT_EQ(nResult, k.bOffline ? -1 : 0);
        ASSERT_TRUE(PumpUntil([&] { return !c.IsWaiting(c.m_lstMonitor.front().nIndex); }));
        EXPECT_EQ(c.m_lstMonitor.front().nStatus, TVWALL_BOUND);
        EXPECT_EQ(c.m_lstMonitor.front().strDevName, "");
        EXPECT_EQ(c.m_strLastMessage, ResText(1690).arg(QString::fromStdString(strDecoder)));
        EXPECT_EQ(WallMessages(k.nDev).size(), nBefore + (k.bOffline ? 0 : 1));
        EXPECT_FALSE(m_pSim->DecoderView(k.nDev).bPlaying);
        if (k.bOffline) {
            ASSERT_TRUE(m_pSim->SetOnline(k.nDev, true));
        }
        if (k.bSilent) {
            ASSERT_TRUE(m_pSim->SetSilent(k.nDev, false));
        }
        m_pCanvas.reset();
    }
}

} // namespace
