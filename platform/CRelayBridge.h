// The bridge to the relay library as the program installs it: the main
// window's handlers of the relay messages (device lists, states, accounts,
// served and invited live video, PTZ and presets), the platform server
// logins with their retry queue, the platform streams of the video panes
// and their renderers.
//
// Faces: CShellPlatformFace (saved platform devices, alarm flashing),
// CDevPlatformFace (the device tree's platform channels), and
// CPlatformPaneHostFace (a pane's platform stream). Workers: PlatformLogin
// (CVq2Login) and RelayLoginRetry (CRelayLoginRetry). Close steps:
// SaveRemoteDevInfo, CloseRelaySessions, LogoutPlatformAccounts.
//
// Threads: everything runs on the UI thread except OnWzGetUserId and
// OnWzRealData (relay library threads) and the two workers; they reach the
// rest only through the user-id snapshot, the renderer they are handed and
// the relogin queue (each with its own lock).
#pragma once

#include "devices/face/DevFaces.h"
#include "devices/settings/VssInfoFile.h"
#include "shell/Faces.h"
#include "shell/Module.h"
#include "video/VideoHost.h"
#include "platform/CReloginQueue.h"
#include "sdk/wz/WZ.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CPlatformStreamRender;
class CRelaySlotSession;
class CRtspEvents;
class CVideoManagerDlg;
class CVideoWnd;
class QObject;
struct _AUDIO_PARAM;
struct _VIDEO_PARAM;

// One account's device list with the client-side members of each entry.
struct CPlatformDevList {
    struct CExtra {
        int nBlink = 0; // ticks of the alarm blink shown so far
        int nAlarm = 0; // set while the entry's alarm blinks
        int nBlinkState = 0; // the phase shown (1: the bell)
        CPlatformStreamRender* pRender = nullptr; // the pane's, not owned here
    };
    std::vector<_WZ_DEVICE_ITEM> vecItems;
    std::vector<CExtra> vecExtra; // one per item
};

class CRelayBridge : public CShellModule,
                     public CShellPlatformFace,
                     public CDevPlatformFace,
                     public CPlatformPaneHostFace,
                     public CPtzPlatformHostFace {
public:
    // How long a served stream may stay silent before its request is
    // answered with a failure.
    static constexpr int ANSWER_TIMEOUT_MS = 10000;
    void SetAnswerTimeout(int nMs) { m_nAnswerTimeoutMs = nMs; }

    CRelayBridge();
    ~CRelayBridge() override;

    // ---- the module
    const char* Name() const override { return "relay"; }
    void Install() override;
    void Uninstall() override;
    std::vector<CMessageRange> Messages() const override;
    void OnMessage(CPostedEvent& ev) override;
    std::vector<EShellWorker> Workers() const override;
    std::unique_ptr<CThread> CreateWorker(EShellWorker eKind, QWidget* pMainWnd) override;
    std::vector<ECloseStep> CloseSteps() const override;
    void RunCloseStep(ECloseStep eStep, QWidget* pMainWnd) override;
    void AttachMainWindow(QWidget* pMainWnd) override;
    void DetachMainWindow(QWidget* pMainWnd) override;

    // ---- device lists, states, accounts
    int OnWzCheckCascadeLogin(const char* pszUser, const char* pszPassword);
    int OnWzGetDeviceList(int nSession);
    int OnWzDeviceList(_WZ_DEVICE_LIST* pList, int nLoginId);
    int OnWzDeviceState(_WZ_DEVICE_STATE* pState, int nState);
    int OnWzAccountLost(int nLoginId);
    int OnWzAlarm(char* pszKey, _WZ_ALARM_INFO* pAlarm);
    int OnWzRefreshDeviceList(int nLoginId);
    static int OnWzGetUserId(const char* pszKey, int, int, void* pUser);
    // Entry filter of a merge: true when the item is left out.
    bool IsKnownPlatformEntry(const std::string& strAddress, const std::string& strMac, int nExcludeLogin,
                              bool bInner) const;
    int StopVq2Watch(const _WZ_DEVICE_ITEM& entry);

    // ---- served live video (node side)
    int OnWzVideoRequest(_WZ_VIDEO_REQ* pReq, int nSession);
    int OnWzCloseVideo(_WZ_VIDEO_REQ* pReq, int nSession);
    int OnWzOpenVideo(_WZ_OPEN_VIDEO* pOpen);
    // 1 when a session was attached (the request is then answered by the
    // stream), 0 when refused (the caller answers the failure).
    int StartRelaySession(_DEV_INFO* pDev, const _WZ_VIDEO_REQ& req, int nSession);
    void CloseAllRelaySessions();
    static int OnWzRealData(int, const char*, int, int nKind, const unsigned char* pData, int nLen,
                            const _WZ_REPLAY_FRAME_INFO* pInfo, void* pUser);
    // Served requests not answered yet (tests).
    int PendingAnswers() const;

    // ---- PTZ and presets (node side), preset lists (client side)
    int OnWzPtzDirection(_WZ_PTZ_REQ* pReq);
    int OnWzGetPresets(_WZ_PRESET_REQ* pReq);
    int OnWzPresetCommand(_WZ_PRESET_REQ* pReq);
    int OnWzPtzAdvance(_WZ_PTZ_ADVANCE_REQ* pReq);
    int OnWzPresetList(_WZ_PRESET_REQ* pReq);
    void SendPtzAdvance(_DEV_INFO* pDev, int nCode);

    // ---- accounts
    int OnVq2LoginResult(std::unique_ptr<_VSS_INFO> pInfo, int nFlag);
    int OnVq2LoginFailed(std::unique_ptr<_VSS_INFO> pInfo);
    int AddRelogin(const _VSS_INFO* p) { return m_relogin.Add(p); }
    int RemoveRelogin(const _VSS_INFO* p) { return m_relogin.Remove(p); }
    CReloginQueue& ReloginQueue() { return m_relogin; }
    int SaveRemoteDevInfo();
    // The clock of the retry thread (tests).
    void SetRetryClock(std::function<int64_t()> fnClock, int nPeriodMs);

    // ---- pane operations (4.104)
    int AddPlatformWatch(CVideoWnd* pWnd, int nLoginId, size_t nIndex, int nStream, int nChannel,
                         const _VIDEO_PARAM* pVideo, const _AUDIO_PARAM* pAudio);
    int StopPlatformWatch(CVideoWnd* pWnd);
    void ResetPlatformWatchInfo(CVideoWnd* pWnd);
    int SwitchPlatformStream(CVideoWnd* pWnd, int nStream);
    int FindPlatformLoginId(const std::string& strMac) const;
    const _WZ_DEVICE_ITEM* PaneEntry(const CVideoWnd* pWnd) const;
    CPlatformStreamRender* PaneRenderer(const CVideoWnd* pWnd) const;

    // CShellPlatformFace
    void InviteRemoteDevice(const std::string& strParentIp, int nParentPort, const std::string& strMyIp,
                            const std::string& strMac, const std::string& strDevName) override;
    void FlashPlatformAlarms() override;

    // CDevPlatformFace
    std::vector<CVssTreeAccount> VssAccounts() const override;
    void StopPlatformPane(const _WZ_DEVICE_ITEM& e) override;
    void StartPlatformAlarmFlash(const std::string& strMac, const std::string& strAddress) override;
    void InviteDeviceVideo(int nLoginId, const std::string& strKey, int nStreamKind, int nChannel,
                           bool bToExt) override;
    bool AutoSwitchStreamApplies() const override;
    void NotifyDeviceListChanged() override;
    void ReportDeviceOffline(const _DEV_INFO& dev) override;
    void ForgetAccount(const _VSS_INFO& v) override;

    // CPlatformPaneHostFace
    bool HasPlatformRenderer(const CVideoWnd& w) const override;
    int PlatformSnapShot(CVideoWnd& w, const std::string& strPrefix) override;
    int PlatformSetSound(CVideoWnd& w, bool bOn) override;
    int PlatformApplyStretch(CVideoWnd& w) override;
    int PlatformApplyShowLastFrame(CVideoWnd& w) override;
    void PlatformSetZoomMode(CVideoWnd& w, int nMode) override;
    void PlatformInvitePreset(CVideoWnd& w) override;
    // CPtzPlatformHostFace: the PTZ panel's preset call on a platform pane.
    int PlatformPtzPreset(CVideoWnd& w, int nAction, const std::string& strText) override;
    int PlatformPtzDirection(CVideoWnd& w, int nDirection, int nSpeed1, int nSpeed2) override;
    int PlatformPtzAdvance(CVideoWnd& w, int nCommand) override;
    void PlatformStopWatch(CVideoWnd& w) override;
    void PlatformResize(CVideoWnd& w) override;
    int PlatformSwitchStream(CVideoWnd& w, int nStream) override;

    // The list of an account (null when none yet), and a lookup of the
    // account by login id (tests and the handlers).
    CPlatformDevList* ListOf(int nLoginId) const;
    _VSS_INFO* Account(int nLoginId);
    // The workstation MAC used for keys; tests set their own.
    void SetLocalMac(const std::string& strMac) { m_strLocalMac = strMac; }
    std::string LocalMac() const;
    // Where the next invited video goes (an extension screen's request).
    void SetInviteForExtScreen(bool b) { m_bInviteForExtScreen = b; }

    static CRelayBridge* Instance() { return s_pInstance; }

private:
    struct CPaneState {
        QPointer<CVideoWnd> pWnd;
        _WZ_DEVICE_ITEM stPltChannel{};
        std::unique_ptr<CPlatformStreamRender> pRender;
    };
    struct CPendingAnswer {
        CRtspEvents* pSlot = nullptr;
        CRelaySlotSession* pSession = nullptr;
        int nPeer = 0;
        int nRequester = 0;
        int nSession = 0;
        int64_t nDeadline = 0;
    };

    void PublishUserIdSnapshot();
    void RefreshTrees();
    CPaneState* PaneState(const CVideoWnd* pWnd) const;
    // Ends the pane's relay stream registration (waiting for a frame call
    // in progress), then closes and deletes its renderer.
    void DestroyPaneRenderer(CPaneState& st);
    std::vector<CVideoManagerDlg*> Screens() const;
    _DEV_INFO* FindNodeDevice(const std::string& strAddress, int nChannel, bool bForPtz);
    void CloseMatchingSlots(_DEV_INFO& dev, int nStream, int nPeer, int nRequester);
    void CheckAnswerTimeouts();
    void EmptyAccountList(_VSS_INFO& v, bool bReportOffline);
    std::vector<std::pair<std::string, int>> TopLevelMacs() const;

    static CRelayBridge* s_pInstance;
    std::string m_strLocalMac;
    bool m_bInviteForExtScreen = false;
    std::map<int, std::unique_ptr<CPlatformDevList>> m_mapLists; // by login id
    std::map<const CVideoWnd*, std::unique_ptr<CPaneState>> m_mapPanes;
    std::vector<CPendingAnswer> m_vecPending;
    std::unique_ptr<QObject> m_pTimerHost; // answer time-outs
    CReloginQueue m_relogin;
    std::function<int64_t()> m_fnRetryClock;
    int m_nRetryPeriodMs = 60000;
    int m_nAnswerTimeoutMs = ANSWER_TIMEOUT_MS;

    // The user-id snapshot: (MAC of a top-level entry, login id), replaced
    // whole on the UI thread, read by the library's thread.
    mutable std::mutex m_mtxSnapshot;
    std::shared_ptr<const std::vector<std::pair<std::string, int>>> m_pSnapshot;
};
