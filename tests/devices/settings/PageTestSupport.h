// The device page tests' fixture: a program folder, a main window (not
// shown) with the device services, hosts that record what the page asks of
// other pages, English texts, and helpers that fill fields and press
// buttons by control id.
#pragma once

#include "devices/tree/CDevTree.h"
#include "devices/CDeviceModule.h"
#include "devices/settings/CSettingDevInfoDlg.h"
#include "devices/face/CSettingDevInfoDlgHost.h"
#include "foundation/DevInfo.h"
#include "shell/CQuelvinDlg.h"
#include "support/AllDevFaces.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Records the panel-side calls; removal really releases the connections.
class CPageListHost : public CAllDevFaces {
public:
    bool bAnswerYes = true;
    std::vector<std::string> calls;
    std::vector<std::pair<int, std::string>> reopened;
    std::vector<std::string> asked; // every question, in order
    bool AskYesNo(QWidget*, const std::string& s) override
    {
        asked.push_back(s);
        return bAnswerYes;
    }
    void ShowSystemMessage(QWidget*, const std::string& s) override { calls.push_back("System " + s); }
    void ShowNotice(QWidget*, const std::string& s) override { calls.push_back("Notice " + s); }
    void RefreshDevTrees() override { calls.push_back("RefreshDevTrees"); }
    void StopWatchEverywhere(_DEV_INFO* p) override
    {
        calls.push_back("StopWatch " + p->DevName);
        p->bWatching = 0;
    }
    void DisconnectDevice(_DEV_INFO& r) override;
    void RemoveFromMap(const std::string& s) override { calls.push_back("RemoveFromMap " + s); }
    void RemoveFromTvWall(const std::string& s) override { calls.push_back("RemoveFromTvWall " + s); }
    void NotifyDeviceListChanged() override { calls.push_back("NotifyDeviceListChanged"); }
    void ReportDeviceOffline(const _DEV_INFO& r) override { calls.push_back("ReportOffline " + r.DevName); }
    int AddWatch(int, int nPane, _DEV_INFO* p) override
    {
        reopened.emplace_back(nPane, p->DevName);
        return 0;
    }
    bool Called(const std::string& s) const;
};

class CPagePageHost : public CDevPageHost {
public:
    int nWatchPane = -1;
    bool bDecoderInUse = false;
    int FindWatchPane(const _DEV_INFO& r) const override { return r.bWatching ? nWatchPane : -1; }
    bool IsDecoderInUse(const _DEV_INFO&) const override { return bDecoderInUse; }
};

class PageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Control helpers.
    void Type(int nId, const std::string& strText);
    void Choose(int nId, int nIndex); // a combo entry, as the operator picks it
    void Press(int nId);
    // The text of the page's message box ("" when hidden).
    std::string Message() const;
    void ClearMessage();
    // Fills the device fields of a local device.
    void FillDevice(const std::string& strName, const std::string& strAddr, const std::string& strVideoPort,
                    const std::string& strPtzPort, const std::string& strUser, const std::string& strPassword);
    _DEV_INFO* Find(const std::string& strName);
    size_t DevCount();

    CTestProgramDir m_dir;
    CDeviceModule m_svc;
    CPageListHost m_listHost;
    CPagePageHost m_pageHost;
    std::unique_ptr<CQuelvinDlg> m_pMain;
    std::unique_ptr<CSettingDevInfoDlg> m_pPage;
};
