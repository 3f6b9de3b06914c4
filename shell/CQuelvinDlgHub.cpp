// CQuelvinDlg: the message hub. Workers, event sinks and library callbacks
// post to the main window; every message arrives here on the UI thread as
// a CPostedEvent that owns its payload, so a payload is freed whether the
// message is handled, ignored, or dropped with the window.
#include "shell/CQuelvinDlg.h"

#include "compat/Post.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTimerEvent>

#include <cstring>

bool CQuelvinDlg::event(QEvent* pEvent)
{
    if (pEvent->type() == CPostedEvent::EventType()) {
        OnPostedMessage(*static_cast<CPostedEvent*>(pEvent));
        return true;
    }
    return QDialog::event(pEvent);
}

void CQuelvinDlg::timerEvent(QTimerEvent* pEvent)
{
    if (!m_timers.HandleTimerEvent(pEvent))
        QDialog::timerEvent(pEvent);
}

bool CQuelvinDlg::OnPostedMessage(CPostedEvent& ev)
{
    const unsigned nMsg = ev.Message();
    switch (nMsg) {
    case WM_CLOSE:
        OnClose();
        return true;
    case WM_DEVICE_ALARM: {
        // Taken as an ordinary event (not before dispatch), so an alarm that
        // arrives while a modal box runs its own loop is still handled.
        const CDeviceAlarmMsg* pMsg = ev.Payload<CDeviceAlarmMsg>();
        if (pMsg) {
            const _ALARM_SOURCE& src = pMsg->stSource;
            std::lock_guard lock(g_csDevInfo);
            _DEV_INFO* pFound = nullptr;
            for (_DEV_INFO& d : g_lstDevInfo) {
                bool bMatch = false;
                switch (src.kind) {
                case ALARM_SOURCE_TRAVIK: bMatch = d.lTravikId == src.TravikId; break;
                case ALARM_SOURCE_STREAM: bMatch = d.DevId == src.DevId; break;
                case ALARM_SOURCE_ONVIF: bMatch = d.OnvifDev == 1 && d.IPAddr == src.address; break;
                default: break;
                }
                if (bMatch) {
                    pFound = &d;
                    break;
                }
            }
            if (pFound)
                OnDeviceAlarm(pFound, &pMsg->stAlarm);
        }
        // Matched or not, the alarm button starts (or keeps) blinking.
        if (!m_bClosing)
            m_timers.SetTimer(TIMER_ALARM_BUTTON, 1000);
        return true;
    }
    case WM_AUDIO_PARAM_CHANGED: {
        if (!ShellVideo().IsMainVideoTalking())
            return true;
        std::string strDevName;
        {
            std::lock_guard lock(g_csDevInfo);
            for (const _DEV_INFO& d : g_lstDevInfo) {
                if (d.lStreamId1 == ev.WParam() || d.lStreamId2 == ev.WParam()) {
                    strDevName = d.DevName;
                    break;
                }
            }
        }
        if (!strDevName.empty() && ShellVideo().StopSpeak(strDevName) == 0)
            ShowNotice(276);
        return true;
    }
    case WM_ONVIF_ONLINE_CHANGED:
        OnOnvifCapabilities(ev.Payload<COnvifOnlineMsg>(), static_cast<int>(ev.LParam()));
        return true;
    case WM_CLOUD_DEV_STATUS:
        RefreshDevTrees();
        return true;
    case WM_DEVLIST_REFRESH:
        UpdateDevStatusAll();
        return true;
    case WM_START_THREAD_END:
        StopWorker(EShellWorker::WatchdogStart);
        return true;
    default:
        break;
    }
    // Handlers of the subsystems, by the modules' registration table.
    return DispatchModuleMessage(ev);
}

void CQuelvinDlg::OnDeviceAlarm(_DEV_INFO* pDev, const _ALARM_INFO* pAlarm)
{
    if (m_bClosing || !pDev || !pAlarm)
        return;
    ShellAlarms().DisplayAlarm(pDev, pAlarm);
    const int nType = pAlarm->type;
    if ((nType == ALARM_MOTION || nType == ALARM_INPUT_HIGH_TO_LOW || nType == ALARM_INPUT_LOW_TO_HIGH) &&
        Worker(EShellWorker::RecScheme)) {
        // The recording engine starts alarm recording from these; a
        // recorder's alarm marks the recorder and all its channels.
        std::lock_guard lock(g_csDevInfo);
        const std::string strDevId = pDev->DevId;
        for (_DEV_INFO& d : g_lstDevInfo) {
            if (d.DevId != strDevId)
                continue;
            if (nType == ALARM_MOTION)
                d.nMotionAlarm = nType;
            else
                d.nInputAlarm = nType;
        }
    }
}

int CQuelvinDlg::OnOnvifCapabilities(const COnvifOnlineMsg* pMsg, int nSource)
{
    if (!pMsg)
        return -1;
    bool bChanged = false;
    {
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo) {
            if (d.OnvifDev != 1 || d.OnvifSerAddr != pMsg->strSerAddr)
                continue;
            // Only the information thread may end the unknown state.
            if (d.Online != pMsg->nOnline && !(d.Online == -1 && nSource != 1)) {
                d.Online = pMsg->nOnline;
                bChanged = true;
            }
            break;
        }
    }
    if (bChanged)
        UpdateDevStatusAll();
    return 0;
}

int CQuelvinDlg::AddConnectStatus(const _RCV_STATUS* pNote)
{
    if (!pNote)
        return -1;
    int nStatus = 0;
    // The slot is looked up now, by DevId: a device removed since the note
    // was made gives no report.
    if (!ShellDevices().GetStreamConnectStatus(pNote->DevId, pNote->nSlot, &nStatus))
        return 0;
    auto pItem = std::make_unique<_CONNECT_STATUS>();
    pItem->DevId = pNote->DevId;
    pItem->nStatus = nStatus;
    pItem->nP2PType = pNote->nP2PType;
    std::lock_guard lock(g_csConnectStatus);
    g_lstConnectStatus.push_back(std::move(pItem));
    return 0;
}

int CQuelvinDlg::FlushRcvStatus(const char* pszDevId)
{
    if (!pszDevId)
        return -1;
    const std::string strDevId = pszDevId;
    TakeRcvStatus(
        g_lstRcvStatus, [&](const _RCV_STATUS& n) { return n.DevId == strDevId; },
        [this](const _RCV_STATUS& n) { AddConnectStatus(&n); });
    return 0;
}

void CQuelvinDlg::SweepRcvStatus(uint32_t dwNow)
{
    TakeRcvStatus(
        g_lstRcvStatus, [dwNow](const _RCV_STATUS& n) { return dwNow - n.dwTick >= RCV_STATUS_REPORT_AGE_MS; },
        [this](const _RCV_STATUS& n) { AddConnectStatus(&n); });
}

void CQuelvinDlg::SetScrollNotice(const std::string& strText)
{
    g_strDispInfo = strText;
    m_timers.SetTimer(TIMER_NOTICE, 200);
}

void CQuelvinDlg::SetTabSwitched()
{
    m_bTabSwitched = 1;
}

bool CQuelvinDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::KeyPress) {
        auto* pWidget = qobject_cast<QWidget*>(pWatched);
        if (pWidget && pWidget->window() == this && PreTranslateKey(pWidget, static_cast<QKeyEvent*>(pEvent)))
            return true;
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CQuelvinDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (!PreTranslateKey(this, pEvent))
        QDialog::keyPressEvent(pEvent);
}

bool CQuelvinDlg::PreTranslateKey(QWidget* pTarget, QKeyEvent* pKey)
{
    switch (pKey->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // No button of the borderless window reacts to the keyboard, and the
        // window never ends by Enter; text fields of the pages still get
        // their blanks and Enter.
        return pTarget == this || qobject_cast<QAbstractButton*>(pTarget) != nullptr;
    case Qt::Key_Escape:
        ShellVideo().OnEscapeKey(this);
        return true;
    case Qt::Key_F4:
        return (pKey->modifiers() & Qt::AltModifier) != 0;
    default:
        return false;
    }
}
