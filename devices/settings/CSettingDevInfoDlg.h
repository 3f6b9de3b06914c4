// CSettingDevInfoDlg: the device management page of the configuration page
// (dialog 145). It holds the group editor, the input fields of one device
// or platform server account, and the list of devices found by a search.
//
// Its work is split by job:
//   CSettingDevInfoDlg.cpp        construction, controls, showing a group,
//                                 device or account, the source radios and
//                                 the type and visit-mode lists, layout
//   CSettingDevInfoDlgGroups.cpp  add, delete and rename groups
//   CSettingDevInfoDlgAdd.cpp     adding a device or platform account by hand
//   CSettingDevInfoDlgCloud.cpp   adding and replacing cloud devices
//   CSettingDevInfoDlgDelete.cpp  deleting devices and accounts
//   CSettingDevInfoDlgModify.cpp  modifying a device, reopening its panes
//   CSettingDevInfoDlgVss.cpp     platform server accounts
//   CSettingDevInfoDlgSearch.cpp  LAN and ONVIF search into the found list
//   CSettingDevInfoDlgBatchAdd.cpp  batch add of the checked found devices
//   CSettingDevInfoDlgNetwork.cpp  new addresses and factory restore of found
//                                 devices
//
// UI thread only. Changes of g_lstDevInfo hold g_csDevInfo.
#pragma once

#include "foundation/DevInfo.h"

#include "devices/settings/VssInfoFile.h"

#include <QDialog>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGdipButton;
class CReportCtrl;
class CResMsgDlg;
class COstrelCtrl;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QCheckBox;
class QWidget;
struct SSearchModelTexts;

// True for a dotted IPv4 address or a host name of letters, digits, '-' and
// dots, at most 259 characters.
bool IsValidDeviceAddress(const std::string& strAddr);
// True for a decimal port number 1..65535.
bool IsValidPortText(const std::string& strPort);
// True when the text fits a record field of nField bytes whole. A text that
// would be cut is refused rather than stored cut: a cut name or password
// would silently stop matching the device (or the devices of a group).
bool FitsDevField(const std::string& strText, size_t nField);

// The shipped default of the device password setting ("DefaultDevicePassword"
// under REG_KEY_SETTINGS); the P2P and ONVIF sources prefill it.
std::string GetDefaultDevicePassword();

// One row of the list of found devices, owned by the page and freed with
// its row. A LAN row carries the control's record whole; an ONVIF row the
// device service address and the few texts the ONVIF add uses.
struct _SEARCH_ROW_INFO {
    _SEARCH_NET_INFO stNetInfo;
    int nResultIndex = 0; // the result's index within its search
    int bOnvif = 0;
    std::string szOnvifAddr; // device service address (ONVIF rows), char[256]
};

class CSettingDevInfoDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 145 };
    // Control ids (each control's objectName is its id).
    enum {
        IDC_FRAME_DEV = 1107,
        IDC_FRAME_SEARCH = 1110,
        IDC_ST_GROUP_TITLE = 1275,
        IDC_ST_GROUP_NAME = 1097,
        IDC_EDIT_GROUP_NAME = 1099,
        IDC_BTN_GROUP_ADD = 1082,
        IDC_BTN_GROUP_DEL = 1081,
        IDC_BTN_GROUP_MODIFY = 1080,
        IDC_ST_DEV_TITLE = 1276,
        IDC_ST_SOURCE = 1396,
        IDC_RADIO_LOCAL = 1397,
        IDC_RADIO_P2P = 1398,
        IDC_RADIO_ONVIF = 1399,
        IDC_ST_GROUP = 1125,
        IDC_COMBO_GROUP = 1114,
        IDC_ST_DEVNAME = 1126,
        IDC_EDIT_DEVNAME = 1054,
        IDC_ST_PROTOCOL = 1127,
        IDC_COMBO_PROTOCOL = 1117,
        IDC_ST_DEVTYPE = 1285,
        IDC_COMBO_DEVTYPE = 1286,
        IDC_ST_STREAM = 1128,
        IDC_COMBO_STREAM = 1115,
        IDC_ST_VISITMOD = 1129,
        IDC_COMBO_VISITMOD = 1116,
        IDC_ST_ADDR = 1130,
        IDC_EDIT_ADDR = 1049,
        IDC_ST_VIDEOPORT = 1131,
        IDC_EDIT_VIDEOPORT = 1051,
        IDC_ST_PTZPORT = 1132,
        IDC_EDIT_PTZPORT = 1053,
        IDC_ST_LOGIN = 1133,
        IDC_EDIT_LOGIN = 1050,
        IDC_ST_PASSWORD = 1134,
        IDC_EDIT_PASSWORD = 1052,
        IDC_ST_PTZADDR = 1147,
        IDC_EDIT_PTZADDR = 1055,
        IDC_ST_NOTE = 1140,
        IDC_BTN_DEV_ADD = 1121,
        IDC_BTN_DEV_DEL = 1119,
        IDC_BTN_DEV_MODIFY = 1120,
        IDC_BTN_IPC_SEARCH = 1122,
        IDC_BTN_IPC_ADD = 1123,
        IDC_BTN_ONEKEY_ADD = 1509,
        IDC_BTN_BATCH_IP = 1468,
        IDC_BTN_IPC_MODIFY = 1118,
        IDC_BTN_RESTORE = 1148,
        IDC_BTN_AUTO_ADDR = 1146,
        IDC_LIST_SEARCH = 1124,
        IDC_ST_COUNT_LABEL = 1279,
        IDC_ST_COUNT = 1301,
        IDC_CHECK_ALL = 1299,
        IDC_CHECK_INVERT = 1300,
        IDC_ST_SEARCH_PROTO = 1506,
        IDC_CHECK_PRIVATE = 1507,
        IDC_CHECK_ONVIF = 1508,
        IDC_BTN_ONVIF_SEARCH = 1470,
        IDC_BTN_CLOUD_ADD = 1380,
        IDC_SEPARATOR_CLOUD = 1280,
    };
    // Device-type list entries (the index is DevType, 3 and 5 aside).
    enum { TYPE_DVS = 0, TYPE_IPC = 1, TYPE_DECODER = 2, TYPE_VSS = 3, TYPE_NVR = 4, TYPE_NVR_GXL = 5 };
    enum { SOURCE_LOCAL = 0, SOURCE_P2P = 1, SOURCE_ONVIF = 2 };
    enum { IDS_ASK_DELETE_DEVICE = 1590 };
    enum { TIMER_REOPEN = 201, REOPEN_DELAY_MS = 4000 };
    enum { TIMER_SEARCH = 100, SEARCH_POLL_MS = 3000 };

    explicit CSettingDevInfoDlg(QWidget* pParent = nullptr);
    ~CSettingDevInfoDlg() override;

    bool OnInitDialog();

    // --- showing (CSettingDevInfoDlg.cpp)
    void RefreshGroupCombo();
    void PrepareAddDevice(const _DEV_GROUP_INFO* pGroup);
    void ClearDevInfo();
    void DisplayVssInfo(const std::string& strName);
    void DisplayDevInfo(const _DEV_INFO* pDev);
    void OnBnClickedRadioLocal();
    void OnBnClickedRadioP2p();
    void OnBnClickedRadioOnvif();
    void OnCbnSelchangeComboDevType();
    void OnCbnSelchangeComboVisitMode();

    // --- cloud devices (CSettingDevInfoDlgCloud.cpp)
    // Mode 0 adds the device named by the domain text; mode 1 replaces the
    // cloud device of that identifier (only once the service described it
    // again). 0 on success; negative codes as the failures are met.
    int AddCloudDevice(int nMode);

    // --- groups (CSettingDevInfoDlgGroups.cpp)
    void OnBnClickedBtnGroupAdd();
    void OnBnClickedBtnGroupDel();
    void OnBnClickedBtnGroupModify();
    static std::string GetDefaultGroupName();

    // --- add (CSettingDevInfoDlgAdd.cpp)
    void OnBnClickedBtnDevAdd();
    int AddOnvifDevice();

    // --- delete (CSettingDevInfoDlgDelete.cpp)
    void OnBnClickedBtnDevDel();
    void DeleteDevice(const std::string& strDevId, int bShowResult);

    // --- modify (CSettingDevInfoDlgModify.cpp)
    void OnBnClickedBtnDevModify();
    static void RenameSchemeDevice(const _DEV_INFO& dev, const std::string& strOldName);
    // Timer 201: the panes noted by a rebuild show their devices again.
    void ReopenWatches();

    // --- platform server accounts (CSettingDevInfoDlgVss.cpp)
    int SaveVssInfo();

    // --- search (CSettingDevInfoDlgSearch.cpp)
    void OnBnClickedBtnIpcSearch();
    void OnBeginSearch();
    // Also called when the page is left; a stopped search keeps its rows.
    void OnStopSearch();
    bool IsSearching() const { return m_bSearching != 0; }
    // Timer 100: new results of the running searches become rows.
    void PollLanSearch();
    void PollOnvifSearch();
    void ClearSearchResult();
    // The first row of that kind whose address is strIp: its record and
    // position, or false.
    bool FindLanRowByIp(const std::string& strIp, _SEARCH_ROW_INFO** ppRow, int* pnRow) const;
    bool FindOnvifRowByIp(const std::string& strIp, _SEARCH_ROW_INFO** ppRow, int* pnRow) const;
    _SEARCH_ROW_INFO* RowInfo(int nRow) const;
    void OnNMClickListSearch();
    void OnBnClickedCheckAll();
    void OnBnClickedCheckInvert();
    void OnBnClickedBtnOneKeyAdd();
    void OnSearchTimer();

    // --- network changes of found devices (CSettingDevInfoDlgNetwork.cpp)
    void OnBnClickedBtnIpcModify();
    void OnBnClickedBtnRestore();
    void OnBnClickedBtnBatchModifyIp();
    void OnBnClickedBtnAutoGet();
    // Tests prepare the address change dialog (prober, pause).
    std::function<void(class CModifyIPDlg&)> m_fnPrepareModifyDlg;

    // Wires a new record to the media controls as an added device is wired.
    static void WireRecord(_DEV_INFO& d, bool bRegister, bool bTimeSync);

    // --- batch add (CSettingDevInfoDlgBatchAdd.cpp)
    void OnBnClickedBtnIpcAdd();
    static bool FindDevByName(const std::string& strName);
    static bool FindDevByIp(const std::string& strIp);
    // 0 added, -1 no row (or no address), -2 a device has the address.
    int AddOnvifSearchedDevice(const _SEARCH_ROW_INFO* pRow);
    // The addresses of the devices the last batch add took on the factory
    // credentials (the default device password setting).
    std::vector<std::string> m_lstFactoryCredentials;
    CReportCtrl* SearchList() const { return m_pSearchList; }
    COstrelCtrl* SearchCtrl() const { return m_pSearchCtrl; }
    _SEARCH_ROW_INFO* m_pSelRow = nullptr; // the row clicked last
    int m_nSelRow = 0;
    int m_nLanPollPos = 0;
    int m_nOnvifPollPos = 0;
    int m_bSearching = 0;
    std::vector<_SEARCH_ROW_INFO*> m_lstBatchSel; // the rows the last batch add took

    // State the handlers share (read by tests as well).
    _DEV_GROUP_INFO m_stGroupInfo; // the group last prepared
    _DEV_INFO m_stDevInfo; // the device last shown
    int m_nDevSource = SOURCE_LOCAL;
    int m_bInitDone = 0;
    struct SReopen {
        _DEV_INFO dev;
        int nPane = -1;
    };
    std::list<SReopen> m_lstReopenDev;
    CResMsgDlg* m_pMsgDlg = nullptr;

protected:
    void timerEvent(QTimerEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    // The typed inputs of one device, read whole.
    struct SInputs {
        std::string strGroup, strName, strAddr, strLogin, strPassword;
        std::string strVideoPort, strPtzPort;
        int nVideoPort = 0, nPtzPort = 0, nPtzAddr = 0;
        int nType = 0, nVisitMod = 0, nTransport = 0, nStream = 0;
    };
    SInputs ReadInputs() const;
    // Decimal digits at the start of a text, 0 when none (no overflow).
    static int TextToIntSafe(const std::string& s);
    // The password as the record keeps it (the digest with a partner
    // number); strShown is the value shown for the device, kept as it is.
    static std::string StoredPassword(const std::string& strTyped, const std::string& strShown);
    // True when a record (other than those of strExceptDevId) carries the
    // name or the address.
    static bool NameOrAddressTaken(const std::string& strName, const std::string& strAddr,
                                   const std::string& strExceptDevId);
    // A first check shared by add and modify: each text fits its record field.
    bool InputsFitFields(const SInputs& in) const;
    void ShowMsg(unsigned nStringId);
    // Fills a new record from the inputs (add and rebuild share it).
    void FillRecord(_DEV_INFO& d, const SInputs& in) const;
    // Appends an ONVIF camera record with the next PTZ address (0 from the
    // 256th record), wires it and has the ONVIF workers watch it at once.
    // The caller holds g_csDevInfo.
    static _DEV_INFO& AppendOnvifRecord(const _DEV_INFO& d);
    int AddLocalDevice(const SInputs& in);
    void AddVssAccount(const SInputs& in);
    void OnVssLoginDone(const _VSS_INFO& v, const std::string& strWho);
    void DeleteVssAccount();
    // The operator's yes before a device or account is deleted.
    bool AskDelete(const std::string& strName);
    void ModifyRenameRegroup(const SInputs& in);
    void ModifyVssAccount(const SInputs& in);
    void ModifyRebuild(const SInputs& in);
    void AfterDevListChange();
    // Removes every record of the device (only cloud records with
    // bCloudOnly) through the shared teardown; the number removed.
    static int RemoveDeviceRecords(const std::string& strDevId, bool bCloudOnly, bool* pbSchemes);

    QWidget* Ctrl(int nId) const;
    void Enable(std::initializer_list<int> ids, bool bEnable);
    QString Text(int nId) const;
    void SetText(int nId, const QString& strText);
    void SelectGroup(const std::string& strName);
    void FillTransport(bool bGxl, const QString& strKeep);
    void SetAddrLabel(unsigned nStringId);
    void InitSearchList();
    // The search list's column widths for a list w pixels wide.
    enum { SEARCH_COLUMNS = 8 };
    static std::array<int, SEARCH_COLUMNS> SearchColumnWidths(int w);
    void ConnectSearchHalf();
    void ConnectNetworkButtons();
    enum class EBatchRow { Added, Skipped, KnownSerial, Duplicate };
    EBatchRow AddLanSearchedDevice(const _SEARCH_ROW_INFO& row, const SSearchModelTexts& texts, bool* pbDecoder);
    std::string BatchGroupName() const;
    void SetSearchCaption(unsigned nStringId);
    // Frees the record of a row that goes or is replaced, and forgets it
    // wherever the page still points at it.
    void ForgetRow(_SEARCH_ROW_INFO* pRow);
    QLineEdit* AddEdit(int nId, int nMaxLen);
    QComboBox* AddCombo(int nId);
    QLabel* AddLabel(int nId, unsigned nStringId);
    // A picture button with its caption; nImage 0: no picture.
    CGdipButton* AddButton(int nId, unsigned nStringId, unsigned nImage = 0);

    std::map<int, QWidget*> m_mapCtrl;
    CReportCtrl* m_pSearchList = nullptr;
    COstrelCtrl* m_pSearchCtrl = nullptr;
    int m_nReopenTimer = 0;
    int m_nSearchTimer = 0;
    // Platform server logins of the add button run here, so the page keeps
    // painting while a server answers; "address:port" of those under way.
    std::unique_ptr<class CJobThread> m_pVssLogins;
    // Set when the page goes: a platform login under way gives up at once.
    std::shared_ptr<std::atomic<bool>> m_pVssLoginCancel = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> m_vecVssPending;

public:
    // Whether a platform server login of the add button is under way (tests).
    bool IsVssLoginPending() const { return !m_vecVssPending.empty(); }
};
