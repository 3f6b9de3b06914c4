// CSysSettingDlg: the system configuration dialog (dialog 334), created
// hidden with the main window and shown for its command 32882. One tab
// control (1366) switches between eight pages: storage path, patrol, PTZ
// protocols, joystick keyboard, display options, time and alarm, broadcast
// and forwarding; the last two tabs exist only after a local login.
//
// The storage path (CSettingSavePath) and the display options
// (CSetSwitchStreamDlg) are this folder's; the others come from their
// subsystems through SetSysSettingPageFactory (shell/SysSettingPages.h), or
// later through SetPage, and stand as placeholders with their titles until
// then.
//
// CSetSwitchStreamDlg (dialog 335) edits the display options in memory:
// main stream when a pane is alone, last frame on video loss, snapshot
// format, the start layout's pane count, the extension screens and the exit
// password. CSettingSavePath (dialog 277) edits the logged-in user's folder
// for manual records and snapshots in the login history; a save puts it in
// use at once and writes UserInfo.xml.
//
// UI thread only.
#pragma once

#include "shell/SysSettingPages.h"

#include <QDialog>
#include <QRect>

#include <array>
#include <string>

class CResMsgDlg;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTabBar;

class CSettingSavePath : public QDialog, public CSysSettingPageHooks {
    Q_OBJECT
public:
    enum { IDD = 277 };
    enum { IDC_LABEL = 1004, IDC_PATH = 1048, IDC_BROWSE = 1189, IDC_SAVE = 1312, IDC_CANCEL = 1001 };
    enum : unsigned {
        IDS_EMPTY = 956,
        IDS_SAVED = 723,
        IDS_TOO_LONG = 1612,
        IDS_NO_LOGIN_ENTRY = 1613,
        IDS_NOT_WRITTEN = 1610,
    };
    static constexpr size_t MAX_PATH_BYTES = 1023;

    explicit CSettingSavePath(QWidget* pParent = nullptr);

    void OnBnClickedBrowse();
    void OnBnClickedSave();
    void OnBnClickedCancel();
    // The logged-in user's stored path (the one in use when the user has
    // no history entry) goes back into the edit; an unsaved edit is dropped.
    void RestoreSavedPath();
    void OnSettingDialogShown() override { RestoreSavedPath(); }

    const std::string& SavedPath() const { return m_strSavePath; }
    // The string id last shown (0 none), for tests.
    unsigned LastMessage() const { return m_nLastMsg; }
    // The folder browser; tests replace it.
    void SetFolderChooser(std::function<QString(QWidget*, const QString&)> fn) { m_fnChoose = std::move(fn); }

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void Tell(unsigned nMsg);

    QLineEdit* m_pPath = nullptr;
    std::string m_strSavePath;
    unsigned m_nLastMsg = 0;
    std::function<QString(QWidget*, const QString&)> m_fnChoose;
};

class CSetSwitchStreamDlg : public QDialog, public CSysSettingPageHooks {
    Q_OBJECT
public:
    enum { IDD = 335 };
    enum {
        IDC_AUTO_SWITCH = 1367,
        IDC_LAST_FRAME = 1372,
        IDC_FMT_LABEL = 1373,
        IDC_FMT_BMP = 1374,
        IDC_FMT_JPG = 1375,
        IDC_FMT_RAW = 1376,
        IDC_DISPLAY_LABEL = 1377,
        IDC_DISPLAY_MODE = 1378,
        IDC_MONITOR_MODE = 1382,
        IDC_EXIT_CONFIRM = 1419,
    };
    // The combo's items: string id and pane count.
    static constexpr std::array<std::pair<unsigned, int>, 12> DISPLAY_MODES = {{{878, 1},
                                                                                  {879, 4},
                                                                                  {894, 6},
                                                                                  {895, 8},
                                                                                  {896, 9},
                                                                                  {960, 10},
                                                                                  {961, 13},
                                                                                  {897, 16},
                                                                                  {898, 25},
                                                                                  {899, 36},
                                                                                  {962, 49},
                                                                                  {963, 64}}};

    explicit CSetSwitchStreamDlg(QWidget* pParent = nullptr);

    // Controls set again from the settings.
    void LoadSettings();
    void OnBnClickedAutoSwitch();
    void OnBnClickedLastFrame();
    void OnBnClickedFormat(int nId);
    void OnCbnSelchangeDisplayMode();
    void OnBnClickedMonitorMode();
    void OnBnClickedExitConfirm();

    void OnSettingDialogShown() override;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    QCheckBox* m_pAutoSwitch = nullptr;
    QCheckBox* m_pLastFrame = nullptr;
    std::array<QRadioButton*, 3> m_aFormat{};
    QComboBox* m_pDisplayMode = nullptr;
    QCheckBox* m_pMonitorMode = nullptr;
    QCheckBox* m_pExitConfirm = nullptr;
};

class CSysSettingDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 334, IDC_TAB = 1366 };
    // Dialog ids of the pages, in tab order (a placeholder carries its id).
    static constexpr std::array<int, SYS_SETTING_TAB_COUNT> PAGE_IDS = {277, 236, 332, 234, 335, 339, 337, 336};
    static constexpr std::array<unsigned, SYS_SETTING_TAB_COUNT> TAB_TEXTS = {1052, 1053, 1054, 1055,
                                                                              1056, 294,  1069, 1059};

    explicit CSysSettingDlg(QWidget* pParent = nullptr);
    ~CSysSettingDlg() override;

    bool OnInitDialog();
    void OnTcnSelchangeTab(int nTab);

    // Replaces the page of a tab (the dialog takes it and deletes the one
    // it replaces).
    void SetPage(ESysSettingTab eTab, QWidget* pPage);
    QWidget* Page(ESysSettingTab eTab) const { return m_aPage[size_t(eTab)]; }
    QTabBar* TabCtrl() const { return m_pTab; }
    // Whether the page of a tab is still the placeholder.
    bool IsPlaceholder(ESysSettingTab eTab) const;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    QWidget* MakePage(int nTab);
    void PlacePage(QWidget* pPage);

    QTabBar* m_pTab = nullptr;
    std::array<QWidget*, SYS_SETTING_TAB_COUNT> m_aPage{};
    QRect m_rcTab;
};
