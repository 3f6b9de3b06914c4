// The electronic-map page (dialog 323) with its canvas, and the canvas's two
// small windows: the add-map dialog (319) and the map video window (320), a
// pop-up pane that plays a device clicked on the map.
//
// UI thread only.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class CDeviceListDlg;
class CMapDlg;
class CResMsgDlg;
class CVideoToolbarDlg;
class CVideoWnd;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
struct _DEV_INFO;

class CAddMapDlg : public QDialog {
public:
    enum {
        IDD = 319,
        IDC_EDIT_NAME = 1048,
        IDC_EDIT_PICTURE = 1049,
        IDC_LABEL_NAME = 1357,
        IDC_LABEL_PICTURE = 1356,
        IDC_BTN_BROWSE = 1189,
        IDC_BTN_ADD = 1359,
        IDC_BTN_CANCEL = 1360,
    };
    static constexpr int MAX_NAME = 30;

    explicit CAddMapDlg(CMapDlg* pCanvas);

    void Reset();
    void OnBnClickedBrowse();
    void OnBnClickedAdd();
    // The picture chooser (a file dialog by default): the chosen full path,
    // or "" when cancelled.
    void SetChooser(std::function<QString(QWidget*)> fn) { m_fnChoose = std::move(fn); }
    // The default chooser's dialog: one "*.jpg" file, read-only, in the
    // language and locale of the interface.
    static std::unique_ptr<QFileDialog> CreateFileDialog(QWidget* pParent);
    CResMsgDlg* MsgBox() const { return m_pMsgDlg; }

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    CMapDlg* m_pCanvas;
    CResMsgDlg* m_pMsgDlg = nullptr;
    QLineEdit* m_pEditName = nullptr;
    QLineEdit* m_pEditPicture = nullptr;
    std::function<QString(QWidget*)> m_fnChoose;
};

class CMapVideodlg : public QWidget {
public:
    enum { IDD = 320 };
    static constexpr int WIDTH = 352, HEIGHT = 288;

    explicit CMapVideodlg(QWidget* pOwner);
    ~CMapVideodlg() override;

    void PlayDevice(const _DEV_INFO* pDev);
    void SetSpeakStatus(const std::string& strName, int nValue);
    void ToggleFullScreen();
    // A double click in the pane: full screen in or out. The second click of
    // the double click that opened the window (the window opens under the
    // cursor) is not one.
    void OnPaneDoubleClick();
    void OnClose();
    // Whether the pane asked for talk and waits for the device's answer.
    bool PaneAskedTalk() const;
    CVideoWnd* VideoWnd() const { return m_pVideoWnd; }
    bool IsFullScreen() const { return m_bFullScreen != 0; }
    // Where full screen goes (the main window, or the page on an extension
    // monitor); the primary screen when null.
    void SetFullScreenHost(std::function<QRect()> fn) { m_fnHostRect = std::move(fn); }

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    void FitPane(const QRect& rc);

    QElapsedTimer m_tShown;
    CVideoWnd* m_pVideoWnd = nullptr;
    int m_bFullScreen = 0;
    QRect m_rcPane;
    QRect m_rcWindow;
    std::function<QRect()> m_fnHostRect;
};

class CMapManagerDlg : public QWidget {
public:
    enum { IDD = 323 };

    // rcPage: the page's place in the main window.
    CMapManagerDlg(const QRect& rcPage, QWidget* pParent, std::string strMapDir = {});
    ~CMapManagerDlg() override;

    void SetPageShown(int bOwnPanels);
    void ResizeForScreen(bool bFullScreen);
    void Layout(bool bSwitchToMapList = true);
    void SetScreen(int nScreen) { m_nScreen = nScreen; }

    CMapDlg* Canvas() const { return m_pCanvas; }
    CDeviceListDlg* Panel() const { return m_pPanel; }
    CVideoToolbarDlg* Toolbar() const { return m_pToolbar; }
    QRect PageRect() const { return m_rcPage; }
    int OwnPanels() const { return m_bOwnPanels; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void moveEvent(QMoveEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    CMapDlg* m_pCanvas = nullptr;
    CDeviceListDlg* m_pPanel = nullptr;
    CVideoToolbarDlg* m_pToolbar = nullptr;
    bool m_bInitialized = false;
    int m_bOwnPanels = 0;
    int m_nScreen = 0;
    QRect m_rcPage;
};
