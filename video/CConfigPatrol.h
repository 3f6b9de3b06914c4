// CConfigPatrol: the tour page (dialog 236) on the "Patrol" tab of the
// system configuration dialog.
//
// Tab 0 edits pane tours: the left list names the 100 panes of the screen
// chosen with the four screen buttons ("Player-N", "PlayerEx1-N", ...). Tab 1
// edits decoder tours: the left list names the decoders (kinds 2 and 5) of
// the device list. The report list shows the points of the selected tour;
// add and modify open CAddPatrolDlg, which writes rows straight into it;
// delete removes a row; save stores the rows as the tour (PatrolInfo.h).
// Nothing reaches the tour list or the file before save; choosing another
// name, screen or tab drops unsaved rows.
//
// UI thread only.
#pragma once

#include "shell/SysSettingPages.h"
#include "video/PatrolInfo.h"

#include <QDialog>
#include <QRect>

#include <array>
#include <functional>
#include <list>
#include <string>

class CReportCtrl;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabBar;

class CConfigPatrol : public QDialog, public CSysSettingPageHooks {
    Q_OBJECT
public:
    enum { IDD = 236 };
    enum {
        IDC_TAB = 1351,
        IDC_LIST_LABEL = 1347,
        IDC_DECODER_LIST = 1313,
        IDC_POINT_LIST = 1314,
        IDC_SCREEN = 1386,
        IDC_SCREEN_EX1 = 1385,
        IDC_SCREEN_EX2 = 1387,
        IDC_SCREEN_EX3 = 1388,
        IDC_ADD = 1144,
        IDC_DELETE = 1145,
        IDC_MODIFY = 1171,
        IDC_SAVE = 1312,
    };
    enum : unsigned { IDS_SAVE_SUCCESS = 888, IDS_SAVE_FAILED = 1620 };

    explicit CConfigPatrol(QWidget* pParent = nullptr);

    bool OnInitDialog();
    int LoadPatrolInfo();
    int SavePatrolInfo();
    void RefreshDecoderList();

    void OnBnClickedAdd();
    void OnBnClickedDelete();
    void OnBnClickedModify();
    void OnBnClickedSave();
    void OnLbnSelchangeDecoderList();
    void OnNMClickPointList();
    void OnTcnSelchangeTab();
    // The screen buttons: "Player-%d", "PlayerEx1-%d", ...
    void OnScreenButton(const char* pszFormat);

    void OnSettingDialogShown() override;

    // ---- read by the tests
    const std::string& DecodeName() const { return m_szDecodeName; }
    CReportCtrl* PointList() const { return m_listPoint; }
    QListWidget* DecoderList() const { return m_listDecoder; }
    QTabBar* TabCtrl() const { return m_tabPatrol; }
    QRect DecoderListRect() const { return m_rcDecoderList; }
    unsigned LastMessage() const { return m_nLastMsg; }
    // How the add-tour dialog is run (tests replace the modal run).
    using DialogRunner = std::function<void(class CAddPatrolDlg&)>;
    void SetDialogRunner(DialogRunner fn) { m_fnRunDialog = std::move(fn); }

    std::list<_PATROL_INFO>& m_lstPatrolInfo; // the process-wide tour list

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void ShowPlayerList();
    void ShowDecoderList();
    void FillNames(const char* pszFormat);
    void FillPlayerPoints();
    void FillDecoderPoints();
    void AppendTourRows();
    int DecoderKind() const;
    void RunDialog(int nKind, bool bModify, int nRow);
    void Tell(unsigned nMsg);

    std::string m_szDecodeName;
    QListWidget* m_listDecoder = nullptr;
    CReportCtrl* m_listPoint = nullptr;
    QTabBar* m_tabPatrol = nullptr;
    QLabel* m_pListLabel = nullptr;
    std::array<QRadioButton*, 4> m_aScreen{};
    QPushButton* m_pDelete = nullptr;
    QPushButton* m_pModify = nullptr;
    QRect m_rcDecoderList;
    unsigned m_nLastMsg = 0;
    DialogRunner m_fnRunDialog;
};
