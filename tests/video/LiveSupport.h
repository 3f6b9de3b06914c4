// Live-video tests' helpers: simulated IP cameras (one RTSP port each, at
// the addresses the panes build), device records with stream slots on a
// process-wide pull client, and an event-loop wait.
#pragma once

#include "devices/tree/CDevTree.h"
#include "devices/conn/CFennickCtrl.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/DevConnections.h"
#include "foundation/DevInfo.h"
#include "foundation/Recover.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoModule.h"

#include <QApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// One of the loopback camera scripts as a child process: started with its
// arguments, its ports read from the "READY p1 [p2 ...]" line it prints, and
// ended by closing its standard input.
class CCameraScript {
public:
    ~CCameraScript() { Stop(); }
    // strScript is relative to the source tree; true once it printed exactly
    // nPorts ports, none of them 0.
    bool Start(const QString& strScript, const QStringList& args, int nPorts)
    {
        const QString script = QString(VQ_SOURCE_DIR_FOR_TESTS) + "/" + strScript;
        m_proc.start("/usr/bin/python3", QStringList{script} + args);
        if (!m_proc.waitForStarted(5000))
            return false;
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < tEnd) {
            m_proc.waitForReadyRead(200);
            while (m_proc.canReadLine()) {
                const QString line = QString::fromUtf8(m_proc.readLine()).trimmed();
                if (line.startsWith("READY ")) {
                    for (const QString& p : line.mid(6).split(' ', Qt::SkipEmptyParts))
                        m_vecPorts.push_back(p.toInt());
                    return static_cast<int>(m_vecPorts.size()) == nPorts &&
                           std::find(m_vecPorts.begin(), m_vecPorts.end(), 0) == m_vecPorts.end();
                }
            }
            if (m_proc.state() != QProcess::Running)
                return false;
        }
        return false;
    }
    void Stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished(2000);
        }
    }
    int Port(int i) const { return m_vecPorts[static_cast<size_t>(i)]; }

private:
    QProcess m_proc;
    std::vector<int> m_vecPorts;
};

// tests/video/ip_cameras.py: N cameras, one port each.
class CIpCameras : public CCameraScript {
public:
    bool Start(int nCameras, const QStringList& extra = {})
    {
        return CCameraScript::Start("tests/video/ip_cameras.py", QStringList{"--cameras", QString::number(nCameras)} + extra,
                                    nCameras);
    }
};

// A camera record on loopback, appended to g_lstDevInfo with its slots.
inline _DEV_INFO& AddCamera(int i, int nPort, const std::string& strRes)
{
    std::lock_guard lock(g_csDevInfo);
    _DEV_INFO d;
    d.DevId = "cam-" + std::to_string(i);
    d.DevName = "Camera " + std::to_string(i);
    d.DevType = DEV_TYPE_CAMERA;
    d.VisitMod = VISIT_RTSP;
    d.IPAddr = "127.0.0.1";
    d.VideoPort = nPort;
    d.Resolution = strRes;
    d.DefRes = strRes;
    d.RtpOverRtsp = 1;
    g_lstDevInfo.push_back(d);
    CreateStreamSlots(g_lstDevInfo.back());
    return g_lstDevInfo.back();
}

inline void ReleaseAllDevices()
{
    std::lock_guard lock(g_csDevInfo);
    for (_DEV_INFO& d : g_lstDevInfo)
        ReleaseStreamSlots(d);
    g_lstDevInfo.clear();
}

// The slot of a device that renders into a surface, or null.
inline CRtspEvents* SlotShownIn(const _DEV_INFO& d, QWidget* pSurface)
{
    for (CRtspEvents* p : {d.pRtspEvent1, d.pRtspEvent2})
        if (p && p->IsRendering() && p->RenderWnd() == pSurface)
            return p;
    return nullptr;
}

inline long Pictures(CRtspEvents* p)
{
    if (!p || !p->Player() || !p->Player()->Player())
        return 0;
    return static_cast<long>(p->Player()->Player()->DecodedPictures(p->RenderId()));
}

inline int OpenStreams(const _DEV_INFO& d)
{
    return (d.pRtspEvent1->StreamId() != 0) + (d.pRtspEvent2->StreamId() != 0);
}

// A program folder, the live-video module as the program installs it, the
// process-wide pull client and the main grid (800 x 600) in a shown window;
// at the end every pane and device is released.
class LiveGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterModule(m_video);
        g_pSelvaneCtrl = new CSelvaneCtrl();
        m_pMain = std::make_unique<QWidget>();
        m_pMain->resize(820, 620);
        NewGrid();
        m_pMain->show();
    }
    void TearDown() override
    {
        if (m_pMgr)
            m_pMgr->RemoveAllWatch();
        m_pMgr.reset();
        ReleaseAllDevices();
        delete g_pSelvaneCtrl;
        g_pSelvaneCtrl = nullptr;
        m_pMain.reset();
        g_lstSurStatusInfo.clear();
        UnregisterModule(m_video);
    }
    // A fresh main grid in place of the old one (a restart of the page).
    void NewGrid()
    {
        m_pMgr.reset();
        m_pMgr = std::make_unique<CVideoManagerDlg>(QRect(0, 0, 800, 600), m_pMain.get(), 0);
        m_pMgr->OnInitDialog();
        m_pMgr->show();
    }

    CTestProgramDir m_dir;
    CVideoModule m_video;
    std::unique_ptr<QWidget> m_pMain;
    std::unique_ptr<CVideoManagerDlg> m_pMgr;
};
