// The device-connection tests' fixture: a program folder, a main window
// (not shown) as g_pMainDlg with the device services installed, a window
// that records what is posted to it, and a wait that keeps the event loop
// turning.
#pragma once

#include "compat/Post.h"
#include "devices/tree/CDevTree.h"
#include "devices/CDeviceModule.h"
#include "devices/conn/DevConnections.h"
#include "foundation/DevInfo.h"
#include "shell/CQuelvinDlg.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

inline void PumpFor(int nMs)
{
    PumpUntil([] { return false; }, nMs);
}

// One posted message as a window received it.
struct SPosted {
    unsigned nMsg = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
    std::string strText; // a std::string payload
    bool bAnswer = false; // a CAuxAnswer payload
    long lAnswerMsg = 0;
};

// A window that keeps every message posted to it.
class CCatchWnd : public QObject {
public:
    CCatchWnd() { RegisterPostTarget(this); }
    std::vector<SPosted> msgs;
    bool event(QEvent* pEvent) override;
    size_t Count(unsigned nMsg) const;
};

// The device module with the window-side calls recorded.
class CConnServices : public CDeviceModule, public CShellAlarmFace {
public:
    void Install() override
    {
        CDeviceModule::Install();
        SetShellAlarms(this);
    }
    void Uninstall() override
    {
        SetShellAlarms(nullptr);
        CDeviceModule::Uninstall();
    }
    struct SAlarm {
        std::string strDevId;
        _ALARM_INFO alarm;
    };
    std::vector<SAlarm> alarms;
    int nStatusRefresh = 0;
    int nTreeRefresh = 0;
    void DisplayAlarm(_DEV_INFO* pDev, const _ALARM_INFO* pAlarm) override
    {
        alarms.push_back({pDev->DevId, *pAlarm});
    }
    void UpdateDevStatusAll() override { ++nStatusRefresh; }
    void RefreshDevTrees() override { ++nTreeRefresh; }
};

class ConnTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A record appended to g_lstDevInfo; the reference stays valid until
    // the list drops it.
    _DEV_INFO& AddRecord(const std::string& strDevId, const std::string& strName, int nType, int nChannel = 0);
    _DEV_INFO* Find(const std::string& strDevId, int nChannel = 0);

    CTestProgramDir m_dir;
    CConnServices m_svc;
    std::unique_ptr<CQuelvinDlg> m_pDlg;
};
