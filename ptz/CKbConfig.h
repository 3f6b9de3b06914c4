// The keyboard settings page (dialog 234) on the system configuration
// dialog's tab "Joystick": switches the serial PTZ keyboard on or off,
// chooses its port and line settings, and whether it steers the selected
// pane's device or every watching pane's device (g_nKbConfigMode).
//
// The page reads KeyboardParams.txt by key when it is made (at start-up,
// before the main window decides whether to start the keyboard) and leaves
// the file's switch in g_nKbSwitch. Save writes the file atomically (the
// port as the number it parsed) and restarts or stops the keyboard; a
// keyboard switched on while none runs is started at once.
//
// UI thread only.
#pragma once

#include <QDialog>

#include <functional>

class CPTZKeyboardCtrl;
class CResMsgDlg;
class QComboBox;
class QLineEdit;
class QRadioButton;

// The keyboard's on/off as KeyboardParams.txt said at start-up.
extern int g_nKbSwitch;

class CKbConfig : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 234 };
    enum {
        IDC_SWITCH = 1114, IDC_PORT = 1048, IDC_BAUD = 1115, IDC_DATA_BITS = 1050, IDC_STOP_BITS = 1052,
        IDC_PARITY = 1054, IDC_FLOW = 1116, IDC_FOCUS = 1380, IDC_ALL = 1381, IDC_SAVE = 1312,
    };
    enum : unsigned { IDS_SAVE_FAILED = 1733 };

    // fnKeyboard: the running keyboard object or null; fnCreate makes and
    // starts one when the operator switches the keyboard on (may be empty).
    CKbConfig(QWidget* pParent, std::function<CPTZKeyboardCtrl*()> fnKeyboard,
              std::function<CPTZKeyboardCtrl*()> fnCreate);

    bool OnInitDialog();
    void OnCbnSelchangeSwitch();
    void OnBnClickedSave();

    unsigned LastMessage() const { return m_nLastMsg; }
    CResMsgDlg* MsgBox();

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void EnableSettings(bool bEnable);
    void Tell(unsigned nId);

    std::function<CPTZKeyboardCtrl*()> m_fnKeyboard;
    std::function<CPTZKeyboardCtrl*()> m_fnCreate;
    QComboBox* m_pSwitch = nullptr;
    QLineEdit* m_pPort = nullptr;
    QComboBox* m_pBaud = nullptr;
    QComboBox* m_pDataBits = nullptr;
    QComboBox* m_pStopBits = nullptr;
    QComboBox* m_pParity = nullptr;
    QComboBox* m_pFlow = nullptr;
    QRadioButton* m_pFocus = nullptr;
    QRadioButton* m_pAll = nullptr;
    CResMsgDlg* m_pMsg = nullptr;
    unsigned m_nLastMsg = 0;
};
