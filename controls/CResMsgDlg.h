// The one message box of the client: a small application-modal box (shown
// without blocking the caller) that stays on top,
// sizes itself to its text and either shows a notice (OK alone) or asks for
// a confirmation (OK and Cancel). It never returns an answer: a confirmation
// of type 8 or 9 carries its consequence, which the box performs itself when
// OK is pressed.
//
// Every window that reports to the operator keeps one hidden instance for
// its whole life (parent = that window); other code uses the main window's.
// UI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

class CResMsgDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 209 };
    // Control ids of the client's box and of the plug-in's copy.
    enum {
        IDC_OK = 1000,
        IDC_CANCEL = 1001,
        IDC_TEXT = 1284,
        IDC_PLUGIN_OK = 2324,
        IDC_PLUGIN_CANCEL = 2325,
        IDC_PLUGIN_TEXT = 2326,
    };

    // Confirmation types; any other type is a notice (the system passes 2).
    enum {
        MSG_NOTICE = 2,
        MSG_CONFIRM_FIRST = 5,
        MSG_EXIT_PROGRAM = 8, // OK ends the program
        MSG_STOP_ALL_WATCH = 9, // OK stops all live video
        MSG_CONFIRM_LAST = 9,
    };

    // The plug-in library's copy keeps its own ids and template texts and
    // performs no action for any type.
    enum class EVariant { Client, Plugin };

    explicit CResMsgDlg(QWidget* pParent = nullptr, EVariant eVariant = EVariant::Client);

    // Button texts from the active string table, caption ControlsCaption() (the
    // plug-in's copy keeps its template texts). Run by the constructor.
    bool OnInitDialog();

    // Lays the box out for the text and shows it; the caller goes on at once.
    // A show while the box is visible replaces text, size, buttons and the
    // pending confirmation. nReserved is ignored.
    void ShowMessage(const QString& strText, int nType, int nReserved = 0);
    // The same for an 8-bit (UTF-8) text.
    void ShowMessageA(const std::string& strText, int nType, int nReserved = 0);

    void OnBnClickedOk();
    void OnBnClickedCancel();

    // What OK of types 8 and 9 does. The main window installs them when it
    // starts and clears them (empty function) when it closes; with no action
    // installed OK only hides the box. The action may destroy the box.
    static void SetExitProgramAction(std::function<void()> fn);
    static void SetStopAllWatchAction(std::function<void()> fn);

    // True while a confirmation of type nType (5..9) is pending.
    bool IsAnswerPending(int nType) const;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void LayoutAndShow(const QString& strText, int nType);

    EVariant m_eVariant;
    QLabel* m_pText = nullptr;
    QPushButton* m_pBtnOk = nullptr;
    QPushButton* m_pBtnCancel = nullptr;
    // One answer flag per confirmation type 5..9; cleared at every show.
    std::array<int, 5> m_anAnswer{};
};
