/*
 * Takes alarms in, drops those that are filtered, badly dated or unknown to the tables, and
 * spreads the rest to the list, the log queue, the sound timers and the linkage.
 * OnDisplayAlarmInfo serves device records and also reports to the relay platform; OnPlatformAlarm
 * serves relay entries, which it first looks up among the accounts. Both end in AddRow and
 * StartAlarmSound, which starts one of five timers whose ticks arrive in OnTimer. The timers share
 * one sink, so the latest Play or Stop decides what is heard.
 */
#include "alarms/CAlarmListDlg.h"

#include "alarms/AlarmLog.h"
#include "alarms/AlarmSound.h"
#include "alarms/AlarmTables.h"
#include "alarms/CAlmActDlg.h"
#include "compat/UiThread.h"
#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "devices/face/DevFaces.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "sdk/wz/WZ.h"
#include "shell/MainWindowFace.h"

#include <QKeyEvent>
#include <QTimer>

#include <cstring>

CAlarmListDlg::CAlarmListDlg(QWidget* pParent, CAlarmLogWriter* pWriter, IAlarmSoundSink* pSink,
                             std::string strSoundDir)
    : QWidget(pParent), m_szAppDir(std::move(strSoundDir)), m_pWriter(pWriter), m_pSink(pSink)
{
    setObjectName(QString::number(IDD));
    // OnTimer joins the file name straight onto the folder, so the slash has to be there.
    if (!m_szAppDir.empty() && m_szAppDir.back() != '/')
        m_szAppDir += '/';
    m_pList = new CReportCtrl(this);
    m_pList->setObjectName(QString::number(IDC_LIST));
    const int w = 300;
    m_pList->SetColumnHeader(QStringLiteral("%1,%2; %3,%4; %5,%6")
                                 .arg(ResText(400))
                                 .arg(w / 3)
                                 .arg(ResText(401))
                                 .arg(w / 3)
                                 .arg(ResText(402))
                                 .arg(w / 3));
    m_pList->SetGridLines(true);
    // The numbers 100 to 500 name the timers and are not periods: all five tick once a second.
    // Slot i belongs to number (i + 1) * 100, so slot 2 is timer 300.
    for (int i = 0; i < 5; ++i) {
        auto* pTimer = new QTimer(this);
        pTimer->setInterval(1000);
        const int nTimer = (i + 1) * 100;
        connect(pTimer, &QTimer::timeout, this, [this, nTimer] { OnTimer(nTimer); });
        m_aTimer[static_cast<size_t>(i)] = pTimer;
    }
    Layout();
}

CAlarmListDlg::~CAlarmListDlg()
{
    // The sink is not owned and must still be alive here. Without this Stop a looping file would
    // play on after the timers are gone.
    if (m_pSink)
        m_pSink->Stop();
}

void CAlarmListDlg::Layout()
{
    m_pList->setGeometry(rect());
    // The frame is no column space. An inner width of 303 gives three columns of 101; with no
    // width left the columns keep their old size.
    const int w = m_pList->width() - 2 * m_pList->frameWidth();
    for (int c = 0; c < m_pList->GetColumnCount() && w > 0; ++c)
        m_pList->setColumnWidth(c, w / 3);
}

void CAlarmListDlg::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    Layout();
}

void CAlarmListDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter and Esc never close the pane.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter || pEvent->key() == Qt::Key_Escape) {
        pEvent->accept();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}

int CAlarmListDlg::ToggleAlarmLinkage()
{
    m_bAlarmLinkage = m_bAlarmLinkage ? 0 : 1;
    return m_bAlarmLinkage;
}

void CAlarmListDlg::AddRow(const std::string& strName, const std::string& strType, const std::string& strTime)
{
    m_pList->setUpdatesEnabled(false);
    // Room is made before the insert: at 16 rows the bottom one, the oldest, goes, and the new top
    // row brings the list back to 16.
    while (m_pList->GetItemCount() >= MAX_ROWS)
        m_pList->DeleteItem(m_pList->GetItemCount() - 1);
    m_pList->InsertItem(0, QString::fromStdString(strName));
    m_pList->SetItemText(0, 1, QString::fromStdString(strType));
    m_pList->SetItemText(0, 2, QString::fromStdString(strTime));
    m_pList->setUpdatesEnabled(true);
}

void CAlarmListDlg::OnDisplayAlarmInfo(_DEV_INFO* pDev, const _ALARM_INFO* pAlarm)
{
    ASSERT_UI_THREAD();
    if (!pDev || !pAlarm)
        return;
    std::time_t tAlarm = 0;
    std::string strTime;
    // An alarm refused here, by the filter or by the code table leaves no row, log line, sound or
    // report.
    if (pAlarm->year < 1990 || pAlarm->month > 12 || pAlarm->day > 31 ||
        !AlarmLocalTime(*pAlarm, &tAlarm, &strTime)) {
        WriteLog(LOG_TRACE, "OnDisplayAlarmInfo: recv error time alarm");
        return;
    }
    const int nType = pAlarm->type;
    if (g_nFilterAlarm && (nType == 1 || nType == 2))
        return;
    SAlarmCodeText code;
    if (!LookupAlarmCode(pDev->DevType == DEV_TYPE_NVR, nType, pAlarm->value, &code))
        return;
    const std::string strText = LoadResString(code.nStringId);

    if (m_bAlarmLinkage) {
        // The record that came in is the alarmed device (names need not be
        // unique: recorder channels of two recorders may share one).
        if (m_pPopup) {
            m_pPopup->AddAlarm(pDev, strText, strTime);
            // Queued, so the pop-up rises once control is back in the event loop; Qt drops the
            // call if the pop-up is destroyed before that.
            QMetaObject::invokeMethod(m_pPopup, [p = m_pPopup] { p->BringToTop(); }, Qt::QueuedConnection);
        }
        {
            // The lock covers just the flash fields of the shared record and is released before
            // the sound starts. A repeated alarm sets the count back to 0.
            std::lock_guard lock(g_csDevInfo);
            pDev->bAlarmFlash = 1;
            pDev->nAlarmFlashCount = 0;
        }
        StartAlarmSound(code.nSoundIndex);
    } else if (g_nAlarmAudioInfo == 1) {
        StartAlarmSound(code.nSoundIndex);
    }

    AddRow(pDev->DevName, strText, strTime);

    if (m_pWriter)
        m_pWriter->Queue({pDev->DevName, static_cast<int64_t>(tAlarm), nType, strText});

    // The key has the same "mac:address" shape that OnPlatformAlarm takes apart.
    const std::string strKey = MainWindow().LocalMac() + ":" + pDev->IPAddr;
    _WZ_ALARM_INFO wz{};
    // The bytes are copied as they stand, so both structs must also keep the same field order; the
    // assert checks the size alone.
    static_assert(sizeof(wz) == sizeof(*pAlarm));
    std::memcpy(&wz, pAlarm, sizeof wz);
    WZ_ReportAlarmInfo(strKey.c_str(), AlarmReportChannel(*pDev), &wz);
}

void CAlarmListDlg::OnPlatformAlarm(const std::string& strKey, const _ALARM_INFO* pAlarm)
{
    ASSERT_UI_THREAD();
    if (!pAlarm)
        return;
    std::string strMac, strAddr;
    // The first colon splits the key, so "x:y:z" gives "x" and "y:z". A key without a colon
    // matches no entry and is dropped below.
    const size_t nColon = strKey.find(':');
    if (nColon != std::string::npos) {
        strMac = strKey.substr(0, nColon);
        strAddr = strKey.substr(nColon + 1);
    }
    const int nType = pAlarm->type;
    if (g_nFilterAlarm && (nType == 1 || nType == 2))
        return;
    bool bFound = false;
    if (nColon != std::string::npos) {
        // Both halves must match an item of some account. Accounts without an item list are passed
        // over, and the first match ends both loops.
        for (const CVssTreeAccount& acc : DevPlatform().VssAccounts()) {
            if (!acc.pItems)
                continue;
            for (const _WZ_DEVICE_ITEM& it : *acc.pItems) {
                if (strMac == it.szMac && strAddr == it.szAddress) {
                    bFound = true;
                    break;
                }
            }
            if (bFound)
                break;
        }
    }
    if (!bFound)
        return;
    std::time_t tAlarm = 0;
    std::string strTime;
    if (!AlarmLocalTime(*pAlarm, &tAlarm, &strTime))
        return;
    SAlarmCodeText code;
    // Relay entries go by the camera table, whatever device stands behind them.
    if (!LookupAlarmCode(false, nType, pAlarm->value, &code))
        return;
    const std::string strText = LoadResString(code.nStringId);
    AddRow(strKey, strText, strTime);
    if (m_pWriter)
        m_pWriter->Queue({strMac + "_" + strAddr, static_cast<int64_t>(tAlarm), nType, strText});
    if (g_nAlarmAudioInfo == 1 || m_bAlarmLinkage)
        StartAlarmSound(code.nSoundIndex);
    // With linkage on, the entry flashes in the device trees.
    if (m_bAlarmLinkage)
        DevPlatform().StartPlatformAlarmFlash(strMac, strAddr);
}

void CAlarmListDlg::StartAlarmSound(int nSoundIndex)
{
    // Index 7 gives timer 300 and so slot 300 / 100 - 1 = 2. An index such as 25 has no timer and
    // makes no sound.
    const int nTimer = SoundTimerOf(nSoundIndex);
    if (nTimer == 0)
        return;
    QTimer* pTimer = m_aTimer[static_cast<size_t>(nTimer / 100 - 1)];
    // A running timer is only set again; its count goes on.
    pTimer->start();
}

void CAlarmListDlg::EndSoundsAtNextTick()
{
    // A count of 1000 lies beyond SOUND_TICKS, so the next tick takes the stopping branch of
    // OnTimer. Idle timers are left out: a count left at 1000 would end their next alarm on its
    // first tick, before anything played.
    for (size_t i = 0; i < m_aTimer.size(); ++i)
        if (m_aTimer[i]->isActive())
            m_nSoundTicks[i] = 1000;
}

bool CAlarmListDlg::IsSoundTimerRunning(int nTimer) const
{
    if (nTimer < 100 || nTimer > 500 || nTimer % 100 != 0)
        return false;
    return m_aTimer[static_cast<size_t>(nTimer / 100 - 1)]->isActive();
}

void CAlarmListDlg::OnTimer(int nTimer)
{
    if (nTimer < 100 || nTimer > 500 || nTimer % 100 != 0)
        return;
    const size_t i = static_cast<size_t>(nTimer / 100 - 1);
    int& c = m_nSoundTicks[i];
    // Ticks one to ten find counts 0 to 9 and play; the eleventh finds 10 and stops. The count
    // must return to 0 here, or the next alarm on this timer would be silent. The Stop also cuts
    // off a file another timer has started, until that timer's next tick plays it again.
    if (c >= SOUND_TICKS) {
        m_aTimer[i]->stop();
        if (m_pSink)
            m_pSink->Stop();
        c = 0;
        return;
    }
    if (m_pSink)
        m_pSink->Play(m_szAppDir + SoundFileOf(nTimer));
    ++c;
}
