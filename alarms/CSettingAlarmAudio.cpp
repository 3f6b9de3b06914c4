/*
 * Builds a settings page from global variables and writes the operator's choices back to them. The
 * alarm sound radios and the filter box change their globals on the click itself, while the time
 * sync switch and its two numbers wait for OK. OK compares the three time values with the globals,
 * stores them if any differs, and then passes them to the devices that have a control and a
 * positive id. The device list is shared with other threads, so it is read under its lock.
 */
#include "alarms/CSettingAlarmAudio.h"

#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CTravikCtrl.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include <mutex>
#include <utility>
#include <vector>

namespace {

// The parent owns the label. The object name is the control id in decimal, so findChild can reach
// it by number.
QLabel* MakeLabel(QWidget* pParent, int nId, unsigned nString, const QRect& rc)
{
    auto* p = new QLabel(ResText(nString), pParent);
    p->setObjectName(QString::number(nId));
    p->setGeometry(rc);
    return p;
}

} // namespace

// Widgets are filled from the globals before the signals are connected. The handlers hang on
// clicked, which setChecked does not emit, so a handler can set the other radio without starting
// that one's handler.
CSettingAlarmAudio::CSettingAlarmAudio(QWidget* pParent) : QWidget(pParent)
{
    setObjectName(QString::number(IDD));
    m_pAlways = new QRadioButton(ResText(278), this);
    m_pAlways->setObjectName(QString::number(IDC_RADIO_ALWAYS));
    m_pAlways->setGeometry(20, 20, 420, 24);
    m_pLinkage = new QRadioButton(ResText(279), this);
    m_pLinkage->setObjectName(QString::number(IDC_RADIO_LINKAGE));
    m_pLinkage->setGeometry(20, 50, 420, 24);
    // The two radios are switched by hand, as the handlers say.
    m_pAlways->setAutoExclusive(false);
    m_pLinkage->setAutoExclusive(false);
    m_pFilter = new QCheckBox(ResText(1425), this);
    m_pFilter->setObjectName(QString::number(IDC_FILTER));
    m_pFilter->setGeometry(20, 80, 420, 24);

    auto* pGroup = new QGroupBox(ResText(1438), this);
    pGroup->setObjectName("1404");
    pGroup->setGeometry(12, 115, 440, 140);
    // The sync controls are children of the page, not of the group box, so their coordinates are
    // the page's. They are made after the box and therefore lie above it and get the mouse.
    m_pSync = new QCheckBox(ResText(1441), this);
    m_pSync->setObjectName(QString::number(IDC_SYNC));
    m_pSync->setGeometry(24, 140, 300, 24);
    MakeLabel(this, 1401, 1439, QRect(24, 172, 220, 24));
    MakeLabel(this, 1400, 1440, QRect(24, 204, 220, 24));
    m_pDiff = new QLineEdit(this);
    m_pDiff->setObjectName(QString::number(IDC_DIFF));
    m_pDiff->setGeometry(250, 172, 60, 24);
    m_pInterval = new QLineEdit(this);
    m_pInterval->setObjectName(QString::number(IDC_INTERVAL));
    m_pInterval->setGeometry(250, 204, 60, 24);
    MakeLabel(this, 1403, 749, QRect(316, 172, 40, 24));
    MakeLabel(this, 1402, 749, QRect(316, 204, 40, 24));
    auto* pOk = new QPushButton(ResText(850), this);
    pOk->setObjectName(QString::number(IDC_OK));
    pOk->setGeometry(360, 265, 90, 28);
    m_pResult = new QLabel(this);
    m_pResult->setObjectName("1660");
    m_pResult->setGeometry(20, 300, 430, 24);

    // OnInitDialog
    m_pAlways->setChecked(g_nAlarmAudioInfo != 0);
    m_pLinkage->setChecked(g_nAlarmAudioInfo == 0);
    m_pFilter->setChecked(g_nFilterAlarm != 0);
    // Up to three digits, so typed values run from 0 to 999. Empty text is also accepted and reads
    // as 0 in OnOK.
    const auto* pDigits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (QLineEdit* p : {m_pDiff, m_pInterval}) {
        p->setMaxLength(3);
        p->setValidator(pDigits);
    }
    m_pInterval->setText(QString::number(g_nSyncTimeInterval));
    m_pDiff->setText(QString::number(g_nSyncTimeDiff));
    m_pSync->setChecked(g_nSyncTimeEnable != 0);
    m_pDiff->setEnabled(m_pSync->isChecked());
    m_pInterval->setEnabled(m_pSync->isChecked());

    connect(m_pAlways, &QRadioButton::clicked, this, [this] { OnRadioAlways(); });
    connect(m_pLinkage, &QRadioButton::clicked, this, [this] { OnRadioLinkage(); });
    connect(m_pFilter, &QCheckBox::clicked, this, [this] { OnFilter(); });
    connect(m_pSync, &QCheckBox::clicked, this, [this] { OnSync(); });
    connect(pOk, &QPushButton::clicked, this, [this] { OnOK(); });
}

// Enter and Escape stop here. Passed on, they would reach the parent, where a QDialog presses its
// default button or closes.
void CSettingAlarmAudio::keyPressEvent(QKeyEvent* pEvent)
{
    const int k = pEvent->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) {
        pEvent->accept();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}

// Without auto-exclusion a click toggles the radio, so isChecked is already the new state. A click
// on the radio when it is on turns it off, and the choice falls to the other one.
void CSettingAlarmAudio::OnRadioAlways()
{
    if (m_pAlways->isChecked()) {
        g_nAlarmAudioInfo = 1;
        m_pLinkage->setChecked(false);
    } else {
        g_nAlarmAudioInfo = 0;
        m_pLinkage->setChecked(true);
    }
}

void CSettingAlarmAudio::OnRadioLinkage()
{
    // A click on this radio when it is on has just turned it off; setting it again keeps one of
    // the two on.
    m_pLinkage->setChecked(true);
    m_pAlways->setChecked(false);
    g_nAlarmAudioInfo = 0;
}

void CSettingAlarmAudio::OnFilter()
{
    g_nFilterAlarm = m_pFilter->isChecked() ? 1 : 0;
}

// Only opens or locks the two number fields; the switch itself is taken by OnOK.
void CSettingAlarmAudio::OnSync()
{
    m_pDiff->setEnabled(m_pSync->isChecked());
    m_pInterval->setEnabled(m_pSync->isChecked());
}

// With 30 stored and 45 typed in one field, the new values are stored and sent; a second OK finds
// no difference, clears the result text and returns -1. A return of 0 means the values were stored
// but no device qualified.
int CSettingAlarmAudio::OnOK()
{
    const int nEnable = m_pSync->isChecked() ? 1 : 0;
    const int nInterval = m_pInterval->text().toInt();
    const int nDiff = m_pDiff->text().toInt();
    // A new interval or difference is taken as well as a new switch state.
    if (nEnable == g_nSyncTimeEnable && nInterval == g_nSyncTimeInterval && nDiff == g_nSyncTimeDiff) {
        m_pResult->clear();
        return -1;
    }
    g_nSyncTimeEnable = nEnable;
    g_nSyncTimeInterval = nInterval;
    g_nSyncTimeDiff = nDiff;

    // The devices and their controls are taken under the list's lock; the
    // calls go out after it, so no recording thread waits for the network.
    std::vector<std::pair<CTravikCtrl*, long>> vecTargets;
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo) {
            // A device without a control of its own goes through the shared one. It is skipped if
            // that is null too, or if its id is not positive.
            CTravikCtrl* pCtrl = d.pTravikCtrl ? d.pTravikCtrl : g_pTravikCtrl;
            if (pCtrl && d.lTravikId > 0)
                vecTargets.emplace_back(pCtrl, static_cast<long>(d.lTravikId));
        }
    }
    // The difference goes before the interval in this call.
    for (const auto& t : vecTargets)
        t.first->SetTimeSync(t.second, g_nSyncTimeEnable, g_nSyncTimeDiff, g_nSyncTimeInterval);
    WriteLog(LOG_TRACE, "CSettingAlarmAudio::OnOK(): time sync enable=%d diff=%d interval=%d sent to %d devices",
             g_nSyncTimeEnable, g_nSyncTimeDiff, g_nSyncTimeInterval, static_cast<int>(vecTargets.size()));
    m_pResult->setText(QString::fromStdString(LoadResString(1660)).arg(static_cast<int>(vecTargets.size())));
    return static_cast<int>(vecTargets.size());
}
