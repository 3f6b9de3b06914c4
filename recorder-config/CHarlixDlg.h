// The plug-in's one window (dialog 2000): the page tree on the left and the
// configuration pages on the right. It owns the records of the logged-in
// recorder and its channels, the login handle, the current page and the one
// pending configuration request.
//
// The recorder library's callbacks (registered when the object is made,
// before the first login, so no status event after a login is lost) run on
// the library's threads: they copy and post, nothing more. Routing, the
// queue pushes, the timers and every record change happen on the UI thread.
#pragma once

#include "recorder-config/ConfigPages.h"

#include "compat/TimerMap.h"
#include "controls/CResMsgDlg.h"

#include <QWidget>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class CConfigPage;
class CGeneralConfigDlg;

// One recorder or recorder channel.
struct CDevInfo {
    static constexpr size_t MAX_IP = 31;
    static constexpr size_t MAX_USER = 39;
    static constexpr size_t MAX_PASSWORD = 39;

    std::string szIp;
    int nPort = 0;
    std::string szUser;
    std::string szPassword;
    int nLoginHandle = 0;
    int nChannelIndex = 0;
    int nChannelCount = 0;
    int nTransferStatus = 0;
    int nStreamType = 1;
    int nOnline = 0; // 1 online, -1 logged out, 0 unknown
    std::string szChannelOnline; // device: one character per channel, '1' online (at most 63)
    int nKind = 1; // 1 device, 2 channel
};

// A status event of the library, copied on its thread.
struct _STATUS_EVENT_INFO {
    int nHandle = 0;
    int nType = 0;
    std::string data; // a text of at most 2047 bytes, or a record's bytes
};

class CHarlixDlg : public QWidget {
    Q_OBJECT
public:
    enum {
        IDD = 2000,
        IDC_TREE = 2016,
        IDC_PROGRESS = 2127,
        IDC_DESC = 2192,
        TIMER_CFG_REQUEST_TIMEOUT = 1040,
        TIMER_CFG_REQUEST_RETRY = 1060,
        // More channels than this are not kept: the channel flags are 63
        // characters at most.
        MAX_CHANNELS = 63,
        // The 15th tick without an answer ends a request.
        REQUEST_TICKS = 15,
    };

    CHarlixDlg();
    ~CHarlixDlg() override;

    // Logs in and makes the recorder current: the handle (> 0); on failure
    // a value <= 0, and the recorder current before stays current.
    int LoginDevice(const char* pszAddress, int nPort, const char* pszUser, const char* pszPassword);
    // -1 for null, -2 when the login fails; else the new handle.
    int Relogin(CDevInfo* pInfo);

    // Creates the window inside pParent: pages, tree, page 0 selected.
    bool Create(QWidget* pParent);
    bool IsCreated() const { return m_bCreated; }
    void ShowAt(int left, int top, int right, int bottom);
    void ResizeRecordPage(int nNarrow);
    void RequestPageConfig(int nPage);
    // Unregisters the callbacks, logs out and destroys the pages.
    void DestroyWindow();

    // UI-thread state read and written by the pages.
    int m_nLoginHandle = 0;
    CDevInfo* m_pCurDevInfo = nullptr;
    int m_nCurPage = -1;
    int m_nReqCode = 0;
    int m_nReqHandle = 0;
    int64_t m_dwReqStart = 0;
    int m_nReqElapsed = 0;
    int m_nRetryResult = 0;
    CResMsgDlg* m_pMsgDlg = nullptr;
    std::array<CConfigPage*, CONFIG_PAGE_COUNT> m_pPages{};
    std::map<std::string, std::unique_ptr<CDevInfo>> m_mapDevInfo;

    // Tests and the host shorten the request timers with this (ms per tick).
    int TickMs() const { return m_nTickMs; }
    const CTimerMap& Timers() const { return m_timers; }

protected:
    bool event(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    static int SDKStatusEventCallback(int nHandle, int nType, const char* pData, void* pUser);
    static int SDKAuxResponseCallback(int nHandle, int nCode, const char* pszXml, void* pUser);

    void OnStatusEvent(const _STATUS_EVENT_INFO& info);
    void OnAuxReply(std::unique_ptr<CSDKEvent> pEvent);
    void OnTimer(unsigned nId);
    void OnTreeSelChanged(QTreeWidgetItem* pItem);
    // Sends the page's request the way the page asks (get or control); 0 = sent.
    int SendPageRequest(int nPage);
    void KillRequestTimers();
    void ForgetRecorder(const std::string& strIp);
    CDevInfo* FindDevice(int nHandle);

    std::atomic<int> m_nCallbackHandle{0}; // m_nLoginHandle for the library's threads
    bool m_bCreated = false;
    int m_nReqPage = -1; // the page whose request runs
    int m_nTickMs = 1000;
    QTreeWidget* m_treePages = nullptr;
    QLabel* m_staticProgress = nullptr;
    QLabel* m_staticDesc = nullptr;
    CTimerMap m_timers;
};

extern CHarlixDlg* g_pHarlixDlg;
