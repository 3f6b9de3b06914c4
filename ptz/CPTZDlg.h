// The PTZ panel (dialog 136): steers the pan-tilt-zoom head, lens and
// camera functions of the device in the selected video pane.
//
// Each of the 15 PTZ buttons acts on the raw press and release of the left
// button (an event filter over the panel and its children). A press goes to
// the device by one of three paths: ONVIF (continuous move and zoom, on the
// device's serial ONVIF worker), the relay platform (direction codes through
// the video manager) or an XML command text through the pane's auxiliary
// channel (or the text a custom protocol library makes of the word). The
// device a press went to is remembered, and its stop follows whatever ends
// the press: the release (wherever it lands), focus loss, hiding, Esc, the
// toolbar's release, or the selected pane changing.
//
// Preset-list answers arrive as WM_PTZ_RESPONSE (CPtzResponseMsg); the
// panel parses them once into its lists, combos and pages. UI thread only.
#pragma once

#include "ptz/COnvifPtzWorkers.h"
#include "ptz/PtzCommands.h"

#include "foundation/DevInfo.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CGdipButton;
class CPTZHomingDlg;
class CPTZPatrolDlg;
class CPTZPresetDlg;
class CPTZScanDlg;
struct CPtzResponseMsg;
class CResMsgDlg;
class CVideoManagerDlg;
class CVideoWnd;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;

// The custom PTZ protocol library's export: PTZ address, word, two
// integers, 256-byte output buffer.
using PtzProtocolDataFn = int (*)(int nPtzAddr, const char* pszWord, int n1, int n2, char* pszBuffer);

class CPTZDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 136 };
    // A command text for a device without the message connection it would
    // go by (a camera reached only by ONVIF).
    enum : unsigned { IDS_NO_COMMAND_PATH = 1734 };
    enum {
        IDC_UP = 1034, IDC_LEFT = 1035, IDC_RIGHT = 1036, IDC_DOWN = 1037,
        IDC_IRIS_OPEN = 1038, IDC_IRIS_CLOSE = 1039, IDC_FOCUS_FAR = 1040, IDC_ZOOM_IN = 1041,
        IDC_FOCUS_NEAR = 1042, IDC_ZOOM_OUT = 1043, IDC_PAN_SPEED = 1044, IDC_TILT_SPEED = 1045,
        IDC_ST_PAN = 1046, IDC_ST_TILT = 1047, IDC_ADD_EDIT = 1048, IDC_ADD_BTN = 1049,
        IDC_CALL_LIST = 1050, IDC_CALL_BTN = 1051, IDC_DELETE_LIST = 1052, IDC_DELETE_BTN = 1053,
        IDC_ADVANCE_LIST = 1054, IDC_ADVANCE_BTN = 1055, IDC_ST_ADD = 1056, IDC_ST_CALL = 1057,
        IDC_ST_DELETE = 1058, IDC_ST_ADVANCE = 1059, IDC_UP_LEFT = 1060, IDC_UP_RIGHT = 1061,
        IDC_DOWN_LEFT = 1062, IDC_DOWN_RIGHT = 1063, IDC_TAB = 1366, IDC_AUTO = 1424,
    };

    explicit CPTZDlg(QWidget* pParent);
    ~CPTZDlg() override;

    // -1 when the point (global) lies on no PTZ button, else 0.
    int OnMousePTZ(int bDown, const QPoint& ptGlobal);
    // Ends a running move (the toolbar's release, focus loss, hide, Esc,
    // pane change): the stop goes to the device the press went to.
    void StopMousePTZ();
    void FillAdvanceCombo();
    void ClearPresetList();
    // Reads an ONVIF device's presets on its worker; the list arrives later.
    void GetOnvifPresets(const _DEV_INFO& dev);

    // Call and advanced rows.
    void OnBnClickedBtnCallPreset();
    void OnBnClickedBtnAdvancePtz();
    // The entry check over the delete list (subsystem 9 calls it too).
    int CheckPresetString(const std::string& strText) const;
    static bool IsDigitString(const std::string& strText) { return ptz::IsDigitString(strText); }

    // The custom protocol library (the protocol page sets them).
    void SetProtocolLibrary(void* hInst, PtzProtocolDataFn fn)
    {
        m_hPtzDllInst = hInst;
        m_pfnProtocol = fn;
    }

    // State for the task pages and tests.
    const std::vector<std::string>& PresetList() const { return m_lstPreset; }
    const std::vector<_PTZ_TIME_TASK>& HomingTasks() const { return m_lstHomingTask; }
    const std::vector<_PTZ_TIME_TASK>& OrbitTasks() const { return m_lstOrbitTask; }
    const std::vector<_PTZ_TIME_TASK>& ScanTasks() const { return m_lstScanTask; }
    bool IsMoving() const { return m_bMoving != 0; }
    int LastCallIndex() const { return m_nLastCallIndex; }
    CResMsgDlg* MsgBox();
    COnvifPtzWorkers& OnvifWorkers() { return m_workers; }
    // Registers the panel with the event sinks that post preset answers.
    void AttachPosters();


    // ---- for the task pages and the protocol page
    // Where a command goes: the selected pane and, when it shows a local
    // device, that device's keys and ONVIF data (copied under the lock).
    struct STarget {
        QPointer<CVideoWnd> pWnd;
        QPointer<CVideoManagerDlg> pMgr;
        bool bDevice = false;
        bool bPlatform = false;
        std::string strDevId, strDevName;
        int nOnvif = 0;
        int nPtzAddr = 0;
        _OVF_DEV_INFO stOvf;
        std::string strUser, strPsw;
        std::string OnvifKey() const { return strDevId + "/" + strDevName; }
    };
    static STarget SelectedTarget();
    static CVideoManagerDlg* ActiveManager();

    // The protocol library's text of a word ("" when the export is missing,
    // logged with pszWhere).
    std::string LibraryText(int nPtzAddr, const std::string& strWord, int n1, int n2, const char* pszWhere) const;
    bool HasProtocolLibrary() const { return m_hPtzDllInst != nullptr; }
    // Runs an ONVIF preset call on the device's worker; when it gives 0 (or
    // always, bAlways) the presets are read again there and the list and
    // the preset page are refilled on the UI thread.
    using OnvifPresetCall = std::function<int(const _OVF_DEV_INFO&, const char* pszUser, const char* pszPsw)>;
    void OnvifPresetJob(const STarget& t, OnvifPresetCall fnCall, bool bRefresh, bool bAlways);
    CPTZPresetDlg* PresetPage() const { return m_pPresetPage; }
    CPTZHomingDlg* HomingPage() const { return m_pHomingPage; }
    CPTZPatrolDlg* PatrolPage() const { return m_pPatrolPage; }
    CPTZScanDlg* ScanPage() const { return m_pScanPage; }
    // The advanced-function list: the protocol library's 18 entries are
    // added once (40..57) and taken away again with FillAdvanceCombo.
    void AddProtocolEntries();
    int AdvanceCount() const;
    QString AdvanceText(int nIndex) const;

    // Messages of the panel's own (WM_USER + n).
    static constexpr unsigned WM_PTZ_ONVIF_PRESETS = 0x0400 + 5501;

protected:
    bool event(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void reject() override;
    void childEvent(QChildEvent* pEvent) override;

private:
    void InitControls();
    void WatchChildren(QObject* p);
    int Speed(QComboBox* p) const;
    void Press(const ptz::SPtzButton& b, int nPan, int nTilt);
    void Release(const ptz::SPtzButton& b, int nPan, int nTilt);
    void SendStop(const STarget& t, const ptz::SPtzButton* pButton);
    void OnvifMove(const STarget& t, int nCode, float fPan, float fTilt);
    void OnvifStop(const STarget& t, bool bZoom);
    // nPtzAuto of the device, read and written under the device-list lock.
    int DeviceAuto(const STarget& t, int nNew = -1);
    void OnPtzResponse(const CPtzResponseMsg& msg);
    void FillCombos(const std::vector<std::string>& vecItems);
    void RefillPages();
    static std::vector<std::string> ReadOnvifPresets(const _OVF_DEV_INFO& info, const std::string& strUser,
                                                     const std::string& strPsw, const std::string& strKey);
    void OnSelectedPaneChanged();
    void ShowMsg(unsigned nId);

    std::vector<std::string> m_lstPreset;
    std::vector<_PTZ_TIME_TASK> m_lstHomingTask, m_lstOrbitTask, m_lstScanTask;

    QComboBox* m_pPanSpeed = nullptr;
    QComboBox* m_pTiltSpeed = nullptr;
    QComboBox* m_pCallList = nullptr;
    QComboBox* m_pDeleteList = nullptr;
    QComboBox* m_pAdvance = nullptr;
    QLineEdit* m_pAddEdit = nullptr;
    QTabWidget* m_pTab = nullptr;
    std::vector<CGdipButton*> m_vecButtons;
    CResMsgDlg* m_pMsg = nullptr;

    int m_bMoving = 0;
    int m_nLastCallIndex = -1;
    int m_bShowTop = 0;
    // The press that is running: its button and the device it went to.
    const ptz::SPtzButton* m_pPressed = nullptr;
    STarget m_pressTarget;
    int m_nPressPan = 0, m_nPressTilt = 0;
    QPointer<CVideoWnd> m_pLastSelected;

    void* m_hPtzDllInst = nullptr;
    PtzProtocolDataFn m_pfnProtocol = nullptr;
    COnvifPtzWorkers m_workers;
    CPTZPresetDlg* m_pPresetPage = nullptr;
    CPTZHomingDlg* m_pHomingPage = nullptr;
    CPTZPatrolDlg* m_pPatrolPage = nullptr;
    CPTZScanDlg* m_pScanPage = nullptr;
    int m_nPaneTimer = 0;

    friend class CPtzModule;
    void timerEvent(QTimerEvent* pEvent) override;
};
