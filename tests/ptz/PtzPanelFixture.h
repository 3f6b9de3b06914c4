// The PTZ panel's test scene: devsim's camera (auxiliary channel) in pane 0,
// its ONVIF camera in pane 1, a platform channel in pane 2, and the panel
// made by the PTZ module. Shared by the panel's and the task pages' tests.
#pragma once

#include "video/LiveSupport.h"

#include "compat/Post.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/CDeviceModule.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "devices/face/DevMessages.h"
#include "ptz/CPTZDlg.h"
#include "ptz/CPtzModule.h"
#include "sdk/onvif/Onvif.h"
#include "shell/MainWindowFace.h"
#include "tools/devsim/DevSim.h"
#include "tools/onvifsim/COnvifDeviceSim.h"
#include "video/CVideoWnd.h"
#include "video/VideoHost.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>

namespace {

// The platform side as far as the live video's face reaches: the codes the
// panel hands to a pane that shows a platform channel.
class CPlatformCalls : public CPlatformPaneHostFace, public CPtzPlatformHostFace {
public:
    int PlatformPtzDirection(CVideoWnd&, int nCode, int n1, int n2) override
    {
        // The pane is not recorded, only the code and both numbers: code 3 with 5 and 5 is kept as
        // "dir 3 5 5".
        vecCalls.push_back("dir " + std::to_string(nCode) + " " + std::to_string(n1) + " " + std::to_string(n2));
        return 1;
    }
    int PlatformPtzAdvance(CVideoWnd& w, int nCode) override
    {
        // The call is recorded just for a pane marked as watching a platform channel, yet the
        // answer is 1 either way, so a test has to look at vecCalls and not at the result.
        if (w.m_bPltWatching)
            vecCalls.push_back("adv " + std::to_string(nCode));
        return 1;
    }
    int PlatformPtzPreset(CVideoWnd&, int nAction, const std::string& strText) override
    {
        vecCalls.push_back("preset " + std::to_string(nAction) + " " + strText);
        return 1;
    }
    std::vector<std::string> vecCalls;
};

// The pan-tilt velocity of an onvifsim move record; (9, 9) for another.
inline std::pair<float, float> Velocity(const std::string& strCall)
{
    float x = 9, y = 9;
    // Both numbers must be read. "ContinuousMove 0.5" stores x but counts one conversion, so the
    // pair is still (9, 9).
    if (std::sscanf(strCall.c_str(), "ContinuousMove %f %f", &x, &y) != 2)
        return {9.0f, 9.0f};
    // Negative zero compares equal to 0 and is replaced by plain 0, so a failure message does not
    // show -0.
    return {x == 0 ? 0.0f : x, y == 0 ? 0.0f : y};
}

// A custom protocol library's export: writes "LIB <word> <n1> <n2>".
inline int FakeProtocol(int, const char* pszWord, int n1, int n2, char* pszBuffer)
{
    // The caller's buffer needs room for 256 characters; a longer text is cut there and still
    // terminated.
    std::snprintf(pszBuffer, 256, "LIB %s %d %d", pszWord, n1, n2);
    return 0;
}

// SetUp makes the modules and the panel without any device. A test then runs a simulator with
// Options() and hands it to StartScene, where false means the scene is incomplete.
class PtzPanelTest : public LiveGridTest {
protected:
    void SetUp() override
    {
        LoadStringTable(1);
        LiveGridTest::SetUp();
        // A borrowed pointer: m_pMgr keeps the ownership, so TearDown clears the entry before the
        // base class cleans up.
        CVideoManagerDlg::s_aScreens[0] = m_pMgr.get();
        RegisterModule(m_devices);
        g_pTravikCtrl = new CTravikCtrl();
        g_pTravikEvents = new CTravikEvents();
        // The sink is attached before StartScene registers the camera, so it is in place when the
        // login begins.
        g_pTravikCtrl->Advise(g_pTravikEvents);
        RegisterModule(m_ptz);
        // One object serves as both hosts, so calls through either face land in the same vecCalls
        // in the order they were made.
        SetPlatformPaneHost(&m_platform);
        SetPtzPlatformHost(&m_platform);
        m_pPanel.reset(static_cast<CPTZDlg*>(m_ptz.CreatePtzPanel(m_pMain.get())));
    }
    void TearDown() override
    {
        // The panel goes first, while its parent window, the hosts and the modules still exist.
        // The hosts are then cleared because they point to a member of this fixture.
        m_pPanel.reset();
        SetPlatformPaneHost(nullptr);
        SetPtzPlatformHost(nullptr);
        UnregisterModule(m_ptz);
        if (m_pMgr)
            m_pMgr->RemoveAllWatch();
        ReleaseMediaControls();
        // The condition never holds, so this handles pending events until the limit of 20 runs
        // out, before the device module is unregistered.
        PumpUntil([] { return false; }, 20);
        UnregisterModule(m_devices);
        CVideoManagerDlg::s_aScreens[0] = nullptr;
        LiveGridTest::TearDown();
    }
    static SDevSimOptions Options()
    {
        SDevSimOptions opt;
        opt.nCameras = 1;
        opt.nOnvifCameras = 1;
        opt.nSearchPort = -1;
        opt.bRtsp = true;
        return opt;
    }
    // devsim's camera in pane 0 (auxiliary channel) and its ONVIF camera in
    // pane 1; pane 2 plays a platform channel.
    bool StartScene(CDevSim& sim)
    {
        {
            std::lock_guard lock(g_csDevInfo);
            _DEV_INFO d;
            d.DevId = "SIM0";
            d.DevName = "Gate";
            d.DevType = DEV_TYPE_CAMERA;
            d.VisitMod = VISIT_RTSP;
            d.IPAddr = sim.IpAddr(0);
            d.PtzPort = sim.XmlPort(0);
            d.VideoPort = sim.VideoPort(0);
            d.LoginName = d.LoginPsw = "admin";
            d.RtpOverRtsp = 1;
            d.Online = 1;
            // The list takes a copy, so the calls below get the list's own record and not the
            // local one, which ends with this block.
            g_lstDevInfo.push_back(d);
            m_lCam = RegisterDevice(g_lstDevInfo.back(), false);
            CreateStreamSlots(g_lstDevInfo.back());
        }
        _OVF_DEV_INFO info;
        // Asked between the two locked blocks, so that g_csDevInfo is not held while the simulator
        // answers.
        if (OVF_GetDevInfo(sim.OnvifDeviceAddr(0).c_str(), "admin", "admin", &info) != OVF_OK)
            return false;
        {
            std::lock_guard lock(g_csDevInfo);
            _DEV_INFO d;
            d.DevId = "ONVIF0";
            d.DevName = "Yard";
            d.DevType = DEV_TYPE_CAMERA;
            d.OnvifDev = 1;
            d.OnvifSerAddr = sim.OnvifDeviceAddr(0);
            d.stOvfDevInfo = info;
            d.LoginName = d.LoginPsw = "admin";
            d.Online = 1;
            g_lstDevInfo.push_back(d);
            CreateStreamSlots(g_lstDevInfo.back());
        }
        // A failed registration leaves no positive id and returns at once instead of waiting for a
        // login.
        if (m_lCam <= 0 || !PumpUntil([&] { return sim.LoggedInSessions(0) == 1; }, 20000))
            return false;
        m_pMgr->SetDisplayMode(4, 0, 0);
        if (m_pMgr->AddWatch(0, Find("Gate"), 0, 0, 0, 0, 0) != 0 || m_pMgr->AddWatch(1, Find("Yard"), 0, 0, 0, 0, 0) != 0)
            return false;
        // Set by hand, as no platform stream runs here; PlatformPtzAdvance above tests this flag.
        m_pMgr->Wnd(2)->m_bPltWatching = 1;
        m_pMgr->SelectWnd(0);
        m_pPanel->show();
        return PumpUntil([&] { return m_pMgr->Wnd(0)->m_bWatching && m_pMgr->Wnd(1)->m_bWatching; }, 20000);
    }
    static _DEV_INFO* Find(const std::string& strName)
    {
        // The lock covers the search alone; the returned pointer is good only while the entry
        // stays in the list.
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.DevName == strName)
                return &d;
        return nullptr;
    }
    // The PTZ texts devsim's camera received, oldest first, without the
    // preset-list requests.
    static std::vector<std::string> Texts(CDevSim& sim)
    {
        std::vector<std::string> v;
        for (const travik::SMessage& m : sim.Received(0))
            if (m.strType == travik::MSG_PTZ && m.strBody.find("GetPresetList") == std::string::npos)
                v.push_back(m.strBody);
        return v;
    }
    // Controls are found by their id in decimal as object name; an unknown id gives null, which
    // Press and Release do not check.
    QWidget* Ctl(int nId) const { return m_pPanel->findChild<QWidget*>(QString::number(nId)); }
    QComboBox* Combo(int nId) const { return m_pPanel->findChild<QComboBox*>(QString::number(nId)); }
    void Press(int nId) { QTest::mousePress(Ctl(nId), Qt::LeftButton); }
    void Release(int nId) { QTest::mouseRelease(Ctl(nId), Qt::LeftButton); }
    static QStringList Items(QComboBox* p)
    {
        QStringList l;
        for (int i = 0; i < p->count(); ++i)
            l << p->itemText(i);
        return l;
    }
    QString Message()
    {
        CResMsgDlg* p = m_pPanel->MsgBox();
        auto* pText = p->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT));
        // A hidden box counts as no message, so the text of an earlier one is not returned.
        return pText && p->isVisible() ? pText->text() : QString();
    }
    void CallPreset(const QString& strText)
    {
        m_pPanel->MsgBox()->hide();
        // The text is typed rather than picked, so entries that are not in the list can be tried
        // too.
        Combo(CPTZDlg::IDC_CALL_LIST)->setEditText(strText);
        static_cast<QAbstractButton*>(Ctl(CPTZDlg::IDC_CALL_BTN))->click();
    }
    // Waits until devsim has n texts.
    static bool WaitTexts(CDevSim& sim, size_t n)
    {
        // Texts counts from the simulator's start, so n is the running total, not the number of
        // new texts.
        return PumpUntil([&] { return Texts(sim).size() >= n; }, 20000);
    }

    CDeviceModule m_devices;
    CPtzModule m_ptz;
    CPlatformCalls m_platform;
    std::unique_ptr<CPTZDlg> m_pPanel;
    long m_lCam = 0;
};

} // namespace
