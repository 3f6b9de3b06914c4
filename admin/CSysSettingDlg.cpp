#include "admin/CSysSettingDlg.h"

#include "compat/ModuleDir.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/face/DevFaces.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "shell/CEmptyPage.h"
#include "shell/CQuelvinDlg.h"
#include "shell/Faces.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>

#include <algorithm>
#include <tuple>

#include <cstring>

namespace {

constexpr unsigned IDS_SYS_CONFIG = 1050;

bool SwallowedKey(QKeyEvent* pEvent)
{
    const int nKey = pEvent->key();
    // QDialog closes on Escape and presses its default button on Enter. A true result means the
    // key is used up and must not be passed on to QDialog.
    if (nKey == Qt::Key_Escape || nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
        pEvent->accept();
        return true;
    }
    return false;
}

QLabel* Label(QWidget* pParent, int nId, unsigned nText)
{
    auto* p = new QLabel(ResText(nText), pParent);
    p->setObjectName(QString::number(nId));
    return p;
}

// Finds the history entry of the logged-in user, or null if there is none. The result points into
// g_lstLoginInfo, so it is looked up anew for each use and not kept.
_LOGIN_INFO* CurrentLoginEntry()
{
    for (_LOGIN_INFO& info : g_lstLoginInfo)
        if (info.UserName == g_szCurUser)
            return &info;
    return nullptr;
}

// Every stream slot renders into its pane: the last-frame option reaches
// every pane of every grid through them.
void ApplyShowLastFrameEverywhere()
{
    // The lock is held for the whole walk, because both the device list and the slot pointers in
    // it are read here.
    std::lock_guard lock(g_csDevInfo);
    for (_DEV_INFO& dev : g_lstDevInfo) {
        // A device has two stream slots, and either may be null.
        for (CRtspEvents* pSlot : {dev.pRtspEvent1, dev.pRtspEvent2})
            if (pSlot)
                pSlot->UpdateKeepLastFrame();
    }
}

} // namespace

// ---- storage path -------------------------------------------------------------

CSettingSavePath::CSettingSavePath(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QString::number(IDD));
    setWindowFlags(Qt::Widget);
    setWindowTitle(ResText(950));
    Label(this, IDC_LABEL, 951)->setGeometry(20, 20, 400, 22);
    m_pPath = new QLineEdit(this);
    m_pPath->setObjectName(QString::number(IDC_PATH));
    m_pPath->setGeometry(20, 50, 420, 24);
    const std::tuple<int, unsigned, void (CSettingSavePath::*)()> aButtons[] = {
        {IDC_BROWSE, 952, &CSettingSavePath::OnBnClickedBrowse},
        {IDC_SAVE, 953, &CSettingSavePath::OnBnClickedSave},
        {IDC_CANCEL, 954, &CSettingSavePath::OnBnClickedCancel},
    };
    int x = 450;
    for (const auto& [nId, nText, pfn] : aButtons) {
        auto* p = new QPushButton(ResText(nText), this);
        p->setObjectName(QString::number(nId));
        // Keeps Enter in the path field from pressing one of these buttons.
        p->setAutoDefault(false);
        // Browse stands to the right of the path field; Save and Cancel share the row below it at
        // x = 20 and 110.
        p->setGeometry(nId == IDC_BROWSE ? x : (nId == IDC_SAVE ? 20 : 110), nId == IDC_BROWSE ? 49 : 90, 80, 26);
        connect(p, &QPushButton::clicked, this, [this, pfn = pfn] { (this->*pfn)(); });
    }
    // While no folder is set, the program folder's two folders are used.
    m_pPath->setPlaceholderText(QString::fromStdString(GetModuleDir() + "Picture  |  " + GetModuleDir() + "Video"));
    RestoreSavedPath();
    // The folder dialog is called through a function object. Browse treats an empty object like a
    // cancelled choice.
    m_fnChoose = [](QWidget* pParent, const QString& strTitle) {
        return QFileDialog::getExistingDirectory(pParent, strTitle, QString(), QFileDialog::ShowDirsOnly);
    };
    resize(560, 140);
}

void CSettingSavePath::Tell(unsigned nMsg)
{
    // Recorded first, so the id is kept even when no main window exists to show the message.
    m_nLastMsg = nMsg;
    if (g_pMainDlg && g_pMainDlg->MessageBox())
        g_pMainDlg->MessageBox()->ShowMessage(ResText(nMsg), CResMsgDlg::MSG_NOTICE);
}

void CSettingSavePath::OnBnClickedBrowse()
{
    const QString strFolder = m_fnChoose ? m_fnChoose(this, ResText(955)) : QString();
    // An empty result means the choice was cancelled, and the typed path stays. A chosen folder
    // only fills the field; nothing is stored before Save.
    if (!strFolder.isEmpty())
        m_pPath->setText(strFolder);
}

void CSettingSavePath::OnBnClickedSave()
{
    // Spaces at both ends are dropped, so a field with only spaces counts as empty.
    const std::string strPath = m_pPath->text().trimmed().toStdString();
    if (strPath.empty()) {
        Tell(IDS_EMPTY);
        return;
    }
    // The login history keeps 1,023 bytes; a longer path would be cut.
    if (strPath.size() > MAX_PATH_BYTES) {
        Tell(IDS_TOO_LONG);
        return;
    }
    // Remembered before the entry is looked up. Without an entry the page then still shows this
    // path when it is opened again, though the global folder stays unchanged.
    m_strSavePath = strPath;
    _LOGIN_INFO* pEntry = CurrentLoginEntry();
    if (!pEntry) {
        WriteLog(LOG_ERROR, "CSettingSavePath::OnBnClickedSave(): %s has no login history entry",
                 g_szCurUser.c_str());
        Tell(IDS_NO_LOGIN_ENTRY);
        return;
    }
    pEntry->SavePath = strPath;
    // The global is set before the playback page is told that the folder changed, as that call
    // carries no path itself.
    g_strSavePath = strPath;
    ShellPlayback().SnapshotFolderChanged();
    WriteLog(LOG_TRACE, "CSettingSavePath::OnBnClickedSave(): %s", strPath.c_str());
    // Written at once (the file is replaced whole), not only at the end of
    // the program.
    Tell(SaveUserInfo() ? IDS_SAVED : IDS_NOT_WRITTEN);
}

void CSettingSavePath::OnBnClickedCancel()
{
    // Empties the field only. Entry, global and m_strSavePath keep their values, so the stored
    // path returns with the next RestoreSavedPath().
    m_pPath->clear();
}

void CSettingSavePath::RestoreSavedPath()
{
    // The page is made once with the main window; the user (and the entry)
    // may change later, so the entry is read each time.
    if (const _LOGIN_INFO* p = CurrentLoginEntry())
        m_strSavePath = p->SavePath;
    m_pPath->setText(QString::fromStdString(m_strSavePath));
}

void CSettingSavePath::keyPressEvent(QKeyEvent* pEvent)
{
    if (!SwallowedKey(pEvent))
        QDialog::keyPressEvent(pEvent);
}

// ---- display options ----------------------------------------------------------

CSetSwitchStreamDlg::CSetSwitchStreamDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QString::number(IDD));
    setWindowFlags(Qt::Widget);
    auto check = [this](int nId, const QString& strText, int y) {
        auto* p = new QCheckBox(strText, this);
        p->setObjectName(QString::number(nId));
        p->setGeometry(20, y, 460, 22);
        return p;
    };
    m_pAutoSwitch = check(IDC_AUTO_SWITCH, ResText(1051), 20);
    m_pLastFrame = check(IDC_LAST_FRAME, ResText(1412), 50);
    Label(this, IDC_FMT_LABEL, 1413)->setGeometry(20, 82, 160, 22);
    auto* pGroup = new QButtonGroup(this);
    const std::pair<int, QString> aFormats[] = {{IDC_FMT_BMP, ".BMP"}, {IDC_FMT_JPG, ".JPG"}, {IDC_FMT_RAW, ResText(1414)}};
    for (size_t i = 0; i < m_aFormat.size(); ++i) {
        m_aFormat[i] = new QRadioButton(aFormats[i].second, this);
        m_aFormat[i]->setObjectName(QString::number(aFormats[i].first));
        m_aFormat[i]->setGeometry(185 + int(i) * 90, 82, 88, 22);
        // The button's control id is also its id in the group, so OnBnClickedFormat receives the
        // IDC_ value directly.
        pGroup->addButton(m_aFormat[i], aFormats[i].first);
    }
    Label(this, IDC_DISPLAY_LABEL, 1416)->setGeometry(20, 114, 200, 22);
    m_pDisplayMode = new QComboBox(this);
    m_pDisplayMode->setObjectName(QString::number(IDC_DISPLAY_MODE));
    m_pDisplayMode->setGeometry(225, 112, 120, 24);
    // The pane count is stored as the item's data. Loading and saving go by that number, so the
    // order and language of the texts do not matter.
    for (const auto& [nText, nPanes] : DISPLAY_MODES)
        m_pDisplayMode->addItem(ResText(nText), nPanes);
    m_pMonitorMode = check(IDC_MONITOR_MODE, ResText(1422), 146);
    m_pExitConfirm = check(IDC_EXIT_CONFIRM, ResText(1465), 176);
    // Loading cannot trigger the handlers: they are connected afterwards, and to signals that only
    // a user's action sends, not a change made by code.
    LoadSettings();

    connect(m_pAutoSwitch, &QCheckBox::clicked, this, [this] { OnBnClickedAutoSwitch(); });
    connect(m_pLastFrame, &QCheckBox::clicked, this, [this] { OnBnClickedLastFrame(); });
    connect(pGroup, &QButtonGroup::idClicked, this, [this](int nId) { OnBnClickedFormat(nId); });
    connect(m_pDisplayMode, &QComboBox::activated, this, [this] { OnCbnSelchangeDisplayMode(); });
    connect(m_pMonitorMode, &QCheckBox::clicked, this, [this] { OnBnClickedMonitorMode(); });
    connect(m_pExitConfirm, &QCheckBox::clicked, this, [this] { OnBnClickedExitConfirm(); });
    resize(560, 220);
}

void CSetSwitchStreamDlg::LoadSettings()
{
    m_pAutoSwitch->setChecked(g_nAutoSwitchStream != 0);
    m_pLastFrame->setChecked(g_nShowLastFrame != 0);
    // 0 is raw and 1 is JPG; any other value shows as BMP, which OnBnClickedFormat writes as 2.
    const int nFormat = g_nCapturePicFmt == 0 ? IDC_FMT_RAW : g_nCapturePicFmt == 1 ? IDC_FMT_JPG : IDC_FMT_BMP;
    // The group is exclusive, so unticking the marked button has no effect; the mark moves when
    // the matching button is ticked.
    for (QRadioButton* p : m_aFormat)
        p->setChecked(p->objectName().toInt() == nFormat);
    // A stored count that the combo does not offer is shown as 4 panes. The global itself changes
    // only when the user picks an entry.
    int nIndex = m_pDisplayMode->findData(g_nDefDisplayMode);
    if (nIndex < 0)
        nIndex = m_pDisplayMode->findData(4);
    m_pDisplayMode->setCurrentIndex(nIndex);
    m_pMonitorMode->setChecked(g_nMonitorMode != 0);
    m_pExitConfirm->setChecked(g_nExitConfirm != 0);
}

void CSetSwitchStreamDlg::OnBnClickedAutoSwitch()
{
    // Like the other options, this sets the global for the running program; the handler itself
    // does not write the settings file.
    g_nAutoSwitchStream = m_pAutoSwitch->isChecked() ? 1 : 0;
}

void CSetSwitchStreamDlg::OnBnClickedLastFrame()
{
    g_nShowLastFrame = m_pLastFrame->isChecked() ? 1 : 0;
    // Must follow the assignment, since the slots are told to update without being given the new
    // value.
    ApplyShowLastFrameEverywhere();
}

void CSetSwitchStreamDlg::OnBnClickedFormat(int nId)
{
    g_nCapturePicFmt = nId == IDC_FMT_BMP ? 2 : nId == IDC_FMT_JPG ? 1 : 0;
}

void CSetSwitchStreamDlg::OnCbnSelchangeDisplayMode()
{
    const QVariant v = m_pDisplayMode->currentData();
    g_nDefDisplayMode = v.isValid() ? v.toInt() : 4;
}

void CSetSwitchStreamDlg::OnBnClickedMonitorMode()
{
    // Turning the mode on just shows the extra windows. Turning it off hides each one, stops its
    // panes and brings its page back. Without a main window only the flag changes.
    g_nMonitorMode = m_pMonitorMode->isChecked() ? 1 : 0;
    if (!g_pMainDlg)
        return;
    // The loop runs over its own copy of the list, so a change to the main window's list by the
    // calls below does not disturb it. The window pointers inside are still the live ones.
    const std::vector<_MONITOR_INFO> lstMonitors = g_pMainDlg->Monitors();
    for (size_t i = 0; i < lstMonitors.size(); ++i) {
        const _MONITOR_INFO& mon = lstMonitors[i];
        if (g_nMonitorMode) {
            if (mon.pVideoMgr)
                mon.pVideoMgr->show();
            continue;
        }
        if (mon.pVideoMgr)
            mon.pVideoMgr->hide();
        // Screens are counted from 1 here: the entry at index 0 is stopped as screen 1, the next
        // as screen 2.
        DevGrid().StopAllPanes(int(i) + 1);
        // Page 0 means that no page is out on this screen, so there is nothing to bring back.
        if (mon.nPage)
            g_pMainDlg->RestorePageFromScreen(mon.nPage);
    }
}

void CSetSwitchStreamDlg::OnBnClickedExitConfirm()
{
    g_nExitConfirm = m_pExitConfirm->isChecked() ? 1 : 0;
}

void CSetSwitchStreamDlg::OnSettingDialogShown()
{
    // The global may have changed since the constructor read it, so the box is set again from it.
    m_pExitConfirm->setChecked(g_nExitConfirm != 0);
}

void CSetSwitchStreamDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    // Repeated for the page itself, because a change of tab hides and shows the page while the
    // dialog stays open.
    m_pExitConfirm->setChecked(g_nExitConfirm != 0);
}

void CSetSwitchStreamDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (!SwallowedKey(pEvent))
        QDialog::keyPressEvent(pEvent);
}

// ---- the dialog ---------------------------------------------------------------

CSysSettingDlg::CSysSettingDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QString::number(IDD));
    // The title bar carries a title and a close button. The close button matters, as keyPressEvent
    // takes Escape away.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_pTab = new QTabBar(this);
    m_pTab->setObjectName(QString::number(IDC_TAB));
    m_pTab->setExpanding(false);
    // The starting size; OnInitDialog widens the dialog if the tab titles need more.
    resize(640, 480);
}

CSysSettingDlg::~CSysSettingDlg() = default; // the pages are children

// Gives the page for a tab and never null. If no factory is registered, or the factory returns
// null, an empty page with the tab's id and title takes the place.
QWidget* CSysSettingDlg::MakePage(int nTab)
{
    const auto eTab = static_cast<ESysSettingTab>(nTab);
    if (eTab == ESysSettingTab::SavePath)
        return new CSettingSavePath(this);
    if (eTab == ESysSettingTab::SwitchStream)
        return new CSetSwitchStreamDlg(this);
    if (const SysSettingPageFactory& fn = GetSysSettingPageFactory(eTab))
        if (QWidget* p = fn(this))
            return p;
    return new CEmptyPage(PAGE_IDS[size_t(nTab)], ResText(TAB_TEXTS[size_t(nTab)]), this);
}

// Makes the page a child of the dialog and fits it below the tab bar. It uses m_rcTab, which must
// be set first. Changing the parent hides a widget, so the caller decides afterwards whether it is
// shown.
void CSysSettingDlg::PlacePage(QWidget* pPage)
{
    pPage->setParent(this);
    // A page of height 140 is stretched to 440 in a dialog of 480, while a taller page keeps its
    // own height.
    const int nHeight = std::max(pPage->height(), height() - 40);
    pPage->setGeometry(10, 30, m_rcTab.width() - 20, nHeight);
}

bool CSysSettingDlg::OnInitDialog()
{
    setWindowTitle(ResText(IDS_SYS_CONFIG).trimmed());
    // Only login type 0 gets the full set of tabs. The other types see the first six, yet all
    // pages are created for them as well.
    const int nTabs = g_nLoginType == 0 ? SYS_SETTING_TAB_COUNT : 6;
    // The old tabs go first, so a second call does not add them twice.
    while (m_pTab->count())
        m_pTab->removeTab(0);
    for (int i = 0; i < nTabs; ++i)
        m_pTab->addTab(ResText(TAB_TEXTS[size_t(i)]));
    // As wide as the tab bar, so no tab hides behind the bar's scroll
    // buttons in a language with longer titles; the pages follow.
    if (m_pTab->sizeHint().width() > width())
        resize(m_pTab->sizeHint().width(), height());
    m_pTab->setGeometry(0, 0, width(), 28);
    // Set before the loop, because PlacePage takes the page width from it.
    m_rcTab = rect();
    // Created in the order save path, patrol, PTZ, keyboard, display,
    // forwarding, broadcast, alarm/time.
    for (int nTab : {0, 1, 2, 3, 4, 7, 6, 5}) {
        // A page that exists, whether from an earlier call or from SetPage, is kept along with its
        // state.
        if (m_aPage[size_t(nTab)])
            continue;
        m_aPage[size_t(nTab)] = MakePage(nTab);
        PlacePage(m_aPage[size_t(nTab)]);
        m_aPage[size_t(nTab)]->hide();
    }
    m_pTab->setCurrentIndex(0);
    // The unique connection keeps a repeated call from running the slot several times per change.
    connect(m_pTab, &QTabBar::currentChanged, this, &CSysSettingDlg::OnTcnSelchangeTab, Qt::UniqueConnection);
    // Called directly, because the first tab is usually current already and setCurrentIndex(0)
    // then sends no signal.
    OnTcnSelchangeTab(0);
    if (const QScreen* pScreen = QGuiApplication::primaryScreen())
        move(pScreen->availableGeometry().center() - rect().center());
    return true;
}

// Shows the page of the given tab and hides the others. An index without a page, such as the -1 of
// an emptied tab bar, hides them all.
void CSysSettingDlg::OnTcnSelchangeTab(int nTab)
{
    for (int i = 0; i < SYS_SETTING_TAB_COUNT; ++i) {
        QWidget* p = m_aPage[size_t(i)];
        if (!p)
            continue;
        if (i != nTab) {
            p->hide();
            continue;
        }
        // The stored folder is read again on each visit, so text that was typed but not saved is
        // lost when the user returns to the tab.
        if (auto* pSave = qobject_cast<CSettingSavePath*>(p))
            pSave->RestoreSavedPath();
        // Called before show(), so the page can bring its contents up to date while still hidden.
        if (auto* pHooks = dynamic_cast<CSysSettingPageHooks*>(p))
            pHooks->OnTabSelected();
        p->show();
        p->raise();
    }
}

// Exchanges the page of a tab. The dialog takes over the new page and deletes the old one, so
// pointers to the old page end here. An index out of range, a null page or the page already in
// place changes nothing.
void CSysSettingDlg::SetPage(ESysSettingTab eTab, QWidget* pPage)
{
    const auto n = size_t(eTab);
    if (n >= m_aPage.size() || !pPage || m_aPage[n] == pPage)
        return;
    // Read before the delete, so the new page can take over the old one's visibility.
    const bool bShown = m_aPage[n] && m_aPage[n]->isVisible();
    delete m_aPage[n];
    m_aPage[n] = pPage;
    PlacePage(pPage);
    pPage->setVisible(bShown);
}

bool CSysSettingDlg::IsPlaceholder(ESysSettingTab eTab) const
{
    // A tab whose page has not been created yet also gives false, since the cast of null is null.
    return qobject_cast<CEmptyPage*>(m_aPage[size_t(eTab)]) != nullptr;
}

void CSysSettingDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    // Every page with hooks is told, not just the selected one. Slots without a page need no
    // check, as the cast of null gives null.
    for (QWidget* p : m_aPage)
        if (auto* pHooks = dynamic_cast<CSysSettingPageHooks*>(p))
            pHooks->OnSettingDialogShown();
}

void CSysSettingDlg::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    // The constructor creates the tab bar before it calls resize(), so the pointer is valid here.
    m_pTab->setGeometry(0, 0, width(), 28);
    m_rcTab = rect();
    // Hidden pages are sized too, so they fit when their tab is chosen. At 640 by 480 a page gets
    // 620 by 440.
    for (QWidget* p : m_aPage)
        if (p)
            p->setGeometry(10, 30, width() - 20, height() - 40);
}

void CSysSettingDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (!SwallowedKey(pEvent))
        QDialog::keyPressEvent(pEvent);
}
