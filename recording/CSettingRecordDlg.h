// CSettingRecordDlg: the record settings page (dialog 146) of the
// configuration page's records sub-page. The operator edits a record scheme
// here: its storage folders, policy, trigger, record options, up to seven
// weekly time spans and its devices, and adds, modifies or deletes it
// (recording/RecSchemeEdit.h does the checks and the changes).
//
// The list of schemes is the configuration page's device list panel in its
// record-strategy view; a click there shows a scheme here.
//
// Tree items carry the device's (DevName, DevId) key, never a pointer into
// g_lstDevInfo, and are resolved under g_csDevInfo when used. The page
// remembers the scheme it shows by name.
//
// Who may use it: the configuration page is reached with the user-management
// right and its records sub-page with the record right; the page's scheme
// buttons check the record right again.
//
// UI thread only.
#pragma once

#include "compat/Post.h"
#include "controls/CGdiManger.h"
#include "recording/RecSchemeEdit.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CGdipButton;
class CResMsgDlg;
class CTimerMap;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
struct CRecContext;

class CSettingRecordDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 146 };
    static constexpr unsigned WM_RECSET_REFRESH = WM_USER + 2009;
    // From the writer thread: a queued save of RecInfo.xml failed.
    static constexpr unsigned WM_RECINFO_SAVE_FAILED = WM_USER + 2010;
    static constexpr unsigned TIMER_REFRESH = 100;
    enum {
        IDC_EDIT_NAME = 1048,
        IDC_EDIT_SAVEDAYS = 1049,
        IDC_EDIT_PATH1 = 1050,
        IDC_EDIT_PATH2 = 1051,
        IDC_EDIT_PATH3 = 1052,
        IDC_EDIT_DETTIME = 1055,
        IDC_COMBO_STORAGE = 1114,
        IDC_COMBO_ONOFF = 1115,
        IDC_COMBO_STREAM = 1116,
        IDC_COMBO_TRIGGER = 1118,
        IDC_TREE_SCHEME_DEV = 1142,
        IDC_TREE_ALL_DEV = 1143,
        IDC_BTN_ADD_DEV = 1144,
        IDC_BTN_REMOVE_DEV = 1145,
        IDC_BTN_MODIFY = 1171,
        IDC_BTN_ADD_SCHEME = 1172,
        IDC_BTN_BROWSE1 = 1184,
        IDC_BTN_BROWSE2 = 1185,
        IDC_BTN_BROWSE3 = 1186,
        IDC_BTN_DEL_SCHEME = 1187,
        IDC_LABEL_DETTIME = 1188,
        IDC_CHECK_AUDIO = 1202,
        IDC_NOTE = 1284,
        IDC_COMBO_PREREC = 1286,
        IDC_COMBO_FILETIME = 1296,
        IDC_COMBO_RECTYPE = 1504,
    };
    static constexpr std::array<int, 7> SPAN_CHECKS = {1006, 1011, 1146, 1147, 1148, 1093, 1149};
    static constexpr std::array<int, 7> SPAN_DAYS = {1117, 1204, 1205, 1206, 1207, 1208, 1209};
    static constexpr std::array<int, 7> SPAN_STARTS = {1150, 1152, 1154, 1156, 1158, 1160, 1162};
    static constexpr std::array<int, 7> SPAN_ENDS = {1151, 1153, 1155, 1157, 1159, 1161, 1163};

    // The folder chooser: returns the chosen folder, "" when cancelled.
    using FolderChooser = std::function<QString(QWidget* pOwner, const QString& strTitle)>;

    CSettingRecordDlg(CRecContext& ctx, QWidget* pParent);
    ~CSettingRecordDlg() override;

    bool OnInitDialog();

    // Shows a scheme of g_lstRecSchemeInfo (nothing for one not in it).
    void ShowScheme(const _REC_SCHEME_INFO* pScheme);
    void ShowSchemeByName(const std::string& strName);
    void FillDeviceTree();

    // The default scheme (made once per run when devices exist).
    int CreateDefaultScheme();
    void AddDevToDefaultScheme(const _DEV_INFO& dev);
    bool DefaultCreated() const { return m_bDefaultCreated; }

    // --- handlers
    void OnBnClickedBtnBrowse(int nPath); // 0..2
    void OnBnClickedBtnAddDev();
    void OnBnClickedBtnRemoveDev();
    void OnBnClickedBtnAddScheme();
    void OnBnClickedBtnModify();
    void OnBnClickedBtnDelScheme();
    void OnNMClickTree(QTreeWidget* pTree, QTreeWidgetItem* pItem);
    void OnCbnSelchangeComboTrigger();
    int OnRecSetRefresh();
    // What an edit does when its queued save fails: the operator is told.
    FnRecSaveFailed SaveFailedReport();
    // Posts WM_RECSET_REFRESH to the page when it is visible (the main
    // window's device-panel refresh).
    void PostRefreshIfVisible();

    // --- for tests and the module
    void SetFolderChooser(FolderChooser fn) { m_fnChooseFolder = std::move(fn); }
    const std::string& CurSchemeName() const { return m_strCurScheme; }
    CResMsgDlg* MessageBox() const { return m_pMsgDlg; }
    QTreeWidget* SchemeTree() const { return m_pSchemeTree; }
    QTreeWidget* AllDevTree() const { return m_pAllTree; }
    SRecSchemeForm ReadForm() const;
    // The key of a device item.
    static SRecDevKey ItemKey(const QTreeWidgetItem* pItem);

protected:
    bool event(QEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;

private:
    void BuildControls();
    void ResetTimeControls();
    void ShowFileTime(int nSeconds);
    void ShowMessage(const std::string& strText);
    QTreeWidgetItem* AddDevItem(QTreeWidgetItem* pRoot, const _DEV_INFO& dev);
    void RefreshTreeImages(QTreeWidget* pTree);
    // The record-strategy views of the device list panels are rebuilt.
    void RebuildSchemeViews();
    void FollowDefaultScheme(const std::string& strName, int nOnOff);
    bool MayEdit();

    CRecContext& m_ctx;
    CResMsgDlg* m_pMsgDlg = nullptr;
    std::string m_strCurScheme; // "" until a scheme is shown or added
    bool m_bInit = false;
    bool m_bDefaultCreated = false;
    // Refreshes of the recording marks: the engine asks for one with every
    // record that starts or stops, so a burst of them is run as one.
    int64_t m_nLastRefreshMs = -1; // steady clock, -1 before the first
    bool m_bRefreshDue = false; // one is scheduled
    CGdiManger m_GdiManager;
    std::unique_ptr<CTimerMap> m_pTimers;
    FolderChooser m_fnChooseFolder;

    QLineEdit* m_pName = nullptr;
    QLineEdit* m_pSaveDays = nullptr;
    std::array<QLineEdit*, 3> m_aPaths{};
    QComboBox* m_pStorage = nullptr;
    QComboBox* m_pTrigger = nullptr;
    QComboBox* m_pOnOff = nullptr;
    QComboBox* m_pFileTime = nullptr;
    QComboBox* m_pPreRec = nullptr;
    QComboBox* m_pStream = nullptr;
    QComboBox* m_pRecType = nullptr;
    QLineEdit* m_pDetTime = nullptr;
    QLabel* m_pDetLabel = nullptr;
    QCheckBox* m_pAudio = nullptr;
    std::array<QCheckBox*, 7> m_aSpanCheck{};
    std::array<QComboBox*, 7> m_aSpanDay{};
    std::array<QTimeEdit*, 7> m_aSpanStart{};
    std::array<QTimeEdit*, 7> m_aSpanEnd{};
    QTreeWidget* m_pSchemeTree = nullptr;
    QTreeWidget* m_pAllTree = nullptr;
    CGdipButton* m_pBtnDel = nullptr;
};
