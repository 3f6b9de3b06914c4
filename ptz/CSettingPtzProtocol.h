// The custom PTZ protocol page (dialog 332) on the system configuration
// dialog's tab "PTZ": switches the PTZ-protocol library on and off and
// stores the choice in Config/PtzProtocol.xml.
//
// The library is loaded only from the program folder (CKolmarLibrary), one
// second after start-up when the stored choice is on, and again by Save.
// Its 18 auxiliary entries join the PTZ panel's advanced list once, after a
// load that worked. Save confirms only what was loaded and stored, clearing
// the check box stores "off" at once, Cancel does the same and empties the
// selection.
//
// UI thread only.
#pragma once

#include <QDialog>

#include <functional>

class CKolmarLibrary;
class CPTZDlg;
class CResMsgDlg;
class QCheckBox;
class QComboBox;

class CSettingPtzProtocol : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 332, IDC_CHECK = 1363, IDC_COMBO = 1365, IDC_SAVE = 1312, IDC_CANCEL = 1001 };
    enum { TIMER_LOAD = 1001 };
    // New texts of this page.
    enum : unsigned { IDS_LIB_MISSING = 1730, IDS_SAVE_FAILED = 1731, IDS_NO_PROTOCOL = 1732 };

    // lib: the program's protocol library (outlives the page); fnPanel: the
    // PTZ panel when there is one.
    CSettingPtzProtocol(QWidget* pParent, CKolmarLibrary& lib, std::function<CPTZDlg*()> fnPanel);

    bool OnInitDialog();
    void OnBnClickedCheck();
    void OnBnClickedSave();
    void OnBnClickedCancel();
    void OnLoadTimer();

    // The string id last shown (0 none) and whether timer 1001 runs, for
    // tests.
    unsigned LastMessage() const { return m_nLastMsg; }
    bool IsLoadTimerArmed() const { return m_nTimer != 0; }
    CResMsgDlg* MsgBox();

protected:
    void timerEvent(QTimerEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    // The load step: (re)loads the library from the program folder and
    // hands it to the panel. False, with the reason, when it failed.
    bool LoadLibrary(std::string* pError);
    void FreeLibrary(bool bRestorePanelList);
    void Tell(unsigned nId, const QString& strDetail = {});

    CKolmarLibrary& m_lib;
    std::function<CPTZDlg*()> m_fnPanel;
    QCheckBox* m_pCheck = nullptr;
    QComboBox* m_pCombo = nullptr;
    CResMsgDlg* m_pMsg = nullptr;
    int m_nTimer = 0;
    unsigned m_nLastMsg = 0;
};
