// CDlgRemoteConfig: the remote-configuration sub-page of the configuration
// page (dialog 340). A device clicked in the device tree is configured by
// the library of its family, shown inside this page: the recorder plug-in
// (HX_*) for recorders of the maker's own protocol family, the camera
// library (CFG_VQ_*) for cameras; other devices get a message saying why
// none opens. At most one configuration of each library is open; a new
// device closes the previous one first, unless it was refused for its
// family or for being offline.
//
// CRemoteConfigModel: the same as a pop-up window (dialog 367) for the
// device of a video pane, one per video manager.
//
// UI thread only.
#pragma once

#include "admin/RemoteConfigRules.h"

#include <QDialog>
#include <QString>

#include <string>

class CResMsgDlg;
struct _DEV_INFO;

// What both windows keep open and how they open it.
class CRemoteConfigHost {
public:
    explicit CRemoteConfigHost(QWidget* pWindow) : m_pWindow(pWindow) {}
    ~CRemoteConfigHost() { Close(); }

    // Closes what is open (the camera's handle: an all-zero rectangle, then
    // CFG_VQ_UnInit; the recorder's window: HX_HideConfigByVq).
    void Close();
    // Opens the recorder's configuration; the message id of a failure (0
    // when the plug-in's window shows).
    QString OpenRecorder(const _DEV_INFO& dev);
    // Opens the camera's configuration over the window's client area; false
    // when the library gave no valid handle (nothing is shown then).
    bool OpenCamera(const _DEV_INFO& dev);

    int Handle() const { return m_nHandle; }
    bool IsRecorderShown() const { return m_bHarlixShown; }

private:
    QWidget* m_pWindow;
    int m_nHandle = -1; // the camera library's handle; valid only above 0
    bool m_bHarlixShown = false;
};

class CDlgRemoteConfig : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 340 };

    explicit CDlgRemoteConfig(QWidget* pParent = nullptr);
    ~CDlgRemoteConfig() override;

    void ShowForDevice(const _DEV_INFO* pDev);
    void CloseSession();

    CRemoteConfigHost& Host() { return m_host; }
    // The text last shown in the message box ("" none), for tests.
    const QString& LastMessage() const { return m_strLastMsg; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void Tell(const QString& strText);

    CRemoteConfigHost m_host;
    CResMsgDlg* m_pMsgDlg = nullptr;
    QString m_strHint;
    QString m_strLastMsg;
};

class CRemoteConfigModel : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 367 };

    // Built once by a video manager; rcSize is the client size of the
    // configuration page's remote-configuration sub-page.
    explicit CRemoteConfigModel(QWidget* pParent = nullptr, const QSize& size = QSize(790, 680));
    ~CRemoteConfigModel() override;

    // Opens the device's configuration; false (with the message shown) when
    // the device gets none. The caller shows the window afterwards.
    bool ShowForDevice(const _DEV_INFO* pDev);
    // Escape or the close box.
    void OnCancel();

    CRemoteConfigHost& Host() { return m_host; }
    const QString& LastMessage() const { return m_strLastMsg; }

protected:
    void reject() override { OnCancel(); }
    void closeEvent(QCloseEvent* pEvent) override;

private:
    CRemoteConfigHost m_host;
    CResMsgDlg* m_pMsgDlg = nullptr;
    QString m_strLastMsg;
};
