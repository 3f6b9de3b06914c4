/*
 * Opens a device's remote configuration in one of two windows, the sub-page of the configuration
 * page or the pop-up of a video grid. Both ask DecideRemoteConfig what the device allows, show a
 * message if the answer carries one, and otherwise have their own CRemoteConfigHost open the
 * recorder plug-in or the camera dialog. The host remembers what it opened, a handle for a camera
 * and a flag for a recorder, so Close has to run before the next device is opened.
 */
#include "admin/CDlgRemoteConfig.h"

#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "sdk/harlix/Harlix.h"
#include "sdk/vqremoteconfig/VQRemoteConfig.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

namespace {

constexpr unsigned IDS_CONNECT_DEVICE = 1095;
constexpr unsigned IDS_REMOTE_CONFIG = 553;
constexpr unsigned IDS_NO_PLUGIN = 1614;
const QColor PAGE_COLOUR(230, 229, 227);

CFG_RECT ScreenRect(const QWidget* p)
{
    // Gives edges in screen coordinates, not a size: a 600 x 400 widget at (100, 50) yields {100,
    // 50, 700, 450}.
    const QPoint pt = p->mapToGlobal(QPoint(0, 0));
    return {pt.x(), pt.y(), pt.x() + p->width(), pt.y() + p->height()};
}

} // namespace

// ---- what both windows open -------------------------------------------------

void CRemoteConfigHost::Close()
{
    // Only a handle above 0 is open. Both marks are reset below, so a second Close does nothing.
    if (m_nHandle > 0) {
        CFG_VQ_ShowModelessDlg(m_nHandle, CFG_RECT{});
        // Last use of the handle, so the call that still needs it comes before.
        CFG_VQ_UnInit(m_nHandle);
    }
    m_nHandle = -1;
    if (m_bHarlixShown) {
        HX_HideConfigByVq();
        m_bHarlixShown = false;
    }
}

QString CRemoteConfigHost::OpenRecorder(const _DEV_INFO& dev)
{
    // An empty string returned from this method means that the plug-in was found, even if the
    // login was refused; the one result that gives an error text is HX_NO_PLUGIN.
    const int nResult = HX_ShowConfigByVq(dev.LoginName.c_str(), dev.IPAddr.c_str(),
                                          static_cast<unsigned short>(RecorderConfigPort()), m_pWindow,
                                          dev.LoginPsw.c_str());
    if (nResult == HX_NO_PLUGIN) {
        WriteLog(LOG_ERROR, "CRemoteConfigHost::OpenRecorder(): %s", HX_LastError().c_str());
        return ResText(IDS_NO_PLUGIN) + QString::fromStdString(HX_LastError());
    }
    // A refused login leaves the plug-in's window with its own notice.
    m_bHarlixShown = true;
    WriteLog(LOG_TRACE, "CRemoteConfigHost::OpenRecorder(): %s %s", dev.DevName.c_str(),
             nResult == HX_SHOWN ? "logged in" : "login refused");
    return {};
}

bool CRemoteConfigHost::OpenCamera(const _DEV_INFO& dev)
{
    int nPort = 0;
    const std::string strAddress = CameraConfigAddress(dev, &nPort);
    const int nHandle = CFG_VQ_Init(strAddress.c_str(), nPort, dev.LoginName.c_str(), dev.LoginPsw.c_str(),
                                    CameraConfigLanguage(g_nLanguage), m_pWindow);
    // Zero and negative values both mean failure; -1 is stored so that Close skips the handle.
    if (nHandle <= 0) {
        WriteLog(LOG_ERROR, "CRemoteConfigHost::OpenCamera(): %s: no configuration (%d)", dev.DevName.c_str(),
                 nHandle);
        m_nHandle = -1;
        return false;
    }
    m_nHandle = nHandle;
    CFG_VQ_ShowModelessDlg(m_nHandle, ScreenRect(m_pWindow));
    return true;
}

// ---- the sub-page -----------------------------------------------------------

CDlgRemoteConfig::CDlgRemoteConfig(QWidget* pParent) : QDialog(pParent), m_host(this)
{
    setObjectName(QString::number(IDD));
    setWindowFlags(Qt::Widget);
    m_pMsgDlg = new CResMsgDlg(this);
    m_strHint = ResText(IDS_CONNECT_DEVICE);
    // Loaded once here, before OpenRecorder can show the plug-in's window.
    HX_LoadLanguage(static_cast<Language_Code>(RecorderConfigLanguage(g_nLanguage)));
}

CDlgRemoteConfig::~CDlgRemoteConfig()
{
    // Ends the session while this window still exists, because what was opened works with it.
    m_host.Close();
}

void CDlgRemoteConfig::Tell(const QString& strText)
{
    m_strLastMsg = strText;
    m_pMsgDlg->ShowMessage(strText, CResMsgDlg::MSG_NOTICE);
}

void CDlgRemoteConfig::ShowForDevice(const _DEV_INFO* pDev)
{
    const ERemoteConfig e = DecideRemoteConfig(pDev);
    // Returns before Close, so an open configuration stays as it is.
    if (e == ERemoteConfig::Nothing)
        return;
    // Some outcomes leave the configuration of the previous device open; the others close it even
    // if a refusal follows.
    if (!KeepsOpenConfig(e))
        m_host.Close();
    // A message id of 0 means that there is nothing to refuse and the device can be opened.
    if (const unsigned nMsg = RemoteConfigMessage(e)) {
        Tell(ResText(nMsg));
        return;
    }
    if (e == ERemoteConfig::Recorder) {
        const QString strError = m_host.OpenRecorder(*pDev);
        if (!strError.isEmpty())
            Tell(strError);
        return;
    }
    m_host.OpenCamera(*pDev);
}

void CDlgRemoteConfig::CloseSession()
{
    m_host.Close();
}

void CDlgRemoteConfig::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.fillRect(rect(), PAGE_COLOUR);
    dc.setPen(Qt::black);
    // The hint is centred in the left two thirds of the page: at a width of 900 it is centred
    // around x = 300.
    dc.drawText(QRect(0, 20, width() * 2 / 3, 30), Qt::AlignHCenter | Qt::AlignTop, m_strHint);
}

void CDlgRemoteConfig::keyPressEvent(QKeyEvent* pEvent)
{
    const int nKey = pEvent->key();
    if (nKey == Qt::Key_Escape || nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

// ---- the pop-up ---------------------------------------------------------------

CRemoteConfigModel::CRemoteConfigModel(QWidget* pParent, const QSize& size) : QDialog(pParent), m_host(this)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(ResText(IDS_REMOTE_CONFIG));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, PAGE_COLOUR);
    setPalette(pal);
    setAutoFillBackground(true);
    resize(size);
    m_pMsgDlg = new CResMsgDlg(this);
}

CRemoteConfigModel::~CRemoteConfigModel()
{
    m_host.Close();
}

bool CRemoteConfigModel::ShowForDevice(const _DEV_INFO* pDev)
{
    // The pane's command refuses as the sub-page does.
    const ERemoteConfig e = DecideRemoteConfig(pDev);
    if (e == ERemoteConfig::Nothing)
        return false;
    // The pop-up does not ask KeepsOpenConfig as the sub-page does, so a refusal here also ends
    // the configuration that was open.
    m_host.Close();
    if (const unsigned nMsg = RemoteConfigMessage(e)) {
        m_strLastMsg = ResText(nMsg);
        m_pMsgDlg->ShowMessage(m_strLastMsg, CResMsgDlg::MSG_NOTICE);
        return false;
    }
    if (e == ERemoteConfig::Recorder) {
        const QString strError = m_host.OpenRecorder(*pDev);
        if (!strError.isEmpty()) {
            m_strLastMsg = strError;
            m_pMsgDlg->ShowMessage(strError, CResMsgDlg::MSG_NOTICE);
            return false;
        }
        return true;
    }
    // On false CAdminModule returns without showing the pop-up.
    return m_host.OpenCamera(*pDev);
}

void CRemoteConfigModel::OnCancel()
{
    m_host.Close();
    // Hidden and not deleted, so that the same pop-up can serve the grid's next device.
    hide();
}

void CRemoteConfigModel::closeEvent(QCloseEvent* pEvent)
{
    OnCancel();
    // OnCancel has already hidden the window; ignoring the event keeps Qt from closing it as well.
    pEvent->ignore();
}
