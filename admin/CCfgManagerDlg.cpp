/*
 * Builds the configuration panes once, all hidden, and then switches between them by sub-page
 * number, 0 for devices up to 4 for maintenance. The methods that show a sub-page go first through
 * EnterSubPage, which stores the number in g_nCfgSubPage and ends the work of the sub-page left,
 * and then through HideAllBut, which settles what is visible. OnInitDialog has to run first,
 * because the child pointers are null until then and m_bInited holds back layout and switching.
 * Sizes come from m_rcPage on screen 0 and from the widget itself on another screen.
 */
#include "admin/CCfgManagerDlg.h"

#include "admin/CConfigToolDlg.h"
#include "admin/CDlgRemoteConfig.h"
#include "admin/CSettingUserInfoDlg.h"
#include "admin/CUserListDlg.h"
#include "admin/CSettingMaintDlg.h"
#include "compat/ModuleDir.h"
#include "controls/CGdipButton.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDeviceListDlg.h"
#include "devices/settings/CSettingDevInfoDlg.h"
#include "devices/face/CSettingDevInfoDlgHost.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "shell/CEmptyPage.h"
#include "shell/Faces.h"
#include "shell/MainWindowFace.h"
#include "shell/MainLayout.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {

// The built-in scheme that the default-record button switches.
constexpr unsigned IDS_DEFAULT_STRATEGY = 260;
constexpr unsigned IDS_START_RECORD = 252;
constexpr unsigned IDS_STOP_RECORD = 253;
constexpr unsigned IDS_RECORD_DETAILS = 254;
constexpr unsigned IMG_BUTTON = 190;

// Titles of the empty panes that stand for sub-pages of other subsystems.
constexpr unsigned IDS_RECORD_CONFIG = 552;

// A title id of 0 gives an untitled pane.
QWidget* EmptyPane(int nTemplate, unsigned nTitle, QWidget* pParent)
{
    auto* p = new CEmptyPage(nTemplate, nTitle ? ResText(nTitle) : QString(), pParent);
    p->hide();
    return p;
}

} // namespace

CCfgManagerDlg::CCfgManagerDlg(const QRect& rcPage, QWidget* pParent) : CConfigPage(pParent), m_rcPage(rcPage)
{
    // Dialog and control ids serve as object names, so a child can be found by its number with
    // findChild.
    setObjectName(QString::number(IDD));
    setWindowFlags(Qt::Widget);
}

CCfgManagerDlg::~CCfgManagerDlg()
{
    // The children go with the page (Qt parents); nothing runs on them
    // after this point.
    m_bInited = 0;
}

bool CCfgManagerDlg::OnInitDialog()
{
    // The page is passed twice: as the target of the tool bar's clicks and as the Qt parent that
    // deletes it.
    m_pConfigTool = new CConfigToolDlg(this, this);
    // Refusals show in the device page's message box.
    m_pConfigTool->SetRefusal([this](unsigned nStringId) {
        // Looked up when a refusal comes, since m_pDevInfo is still null at the time this handler
        // is set.
        if (m_pDevInfo && m_pDevInfo->m_pMsgDlg)
            m_pDevInfo->m_pMsgDlg->ShowMessage(ResText(nStringId), 2);
    });
    m_pConfigTool->OnInitDialog();
    m_pConfigTool->SelectButton(0);
    m_pConfigTool->show();

    m_pDevList = new CDeviceListDlg(this); // sets itself up
    if (QWidget* pMapList = m_pDevList->findChild<QWidget*>(QString::number(CDeviceListDlg::IDC_BTN_MAPLIST)))
        pMapList->setEnabled(false);
    m_pDevList->hide();

    auto* pUserList = new CUserListDlg(this);
    auto* pUserInfo = new CSettingUserInfoDlg(this);
    // The list and the editor refer to each other, so both must exist before either is told.
    pUserList->SetEditor(pUserInfo);
    pUserInfo->SetUserList(pUserList);
    pUserList->hide();
    pUserInfo->hide();
    m_pUserList = pUserList;
    m_pDevInfo = new CSettingDevInfoDlg(this); // sets itself up
    m_pDevInfo->hide();
    m_pUserInfo = pUserInfo;
    // The empty pane goes in first so that m_pRecord is never null for LayoutIn. If the recording
    // side supplies a page, SetPane deletes the empty one; it does no layout yet, because
    // m_bInited is still 0 and the buttons below do not exist.
    m_pRecord = EmptyPane(IDD_RECORD, IDS_RECORD_CONFIG, this);
    if (QWidget* pRecord = ShellRecord().CreateRecordSettingsPage(this))
        SetPane(EPane::Record, pRecord);
    m_pRemoteConfig = new CDlgRemoteConfig(this);
    m_pRemoteConfig->hide();
    m_pMaint = new CSettingMaintDlg(this); // sets itself up
    m_pMaint->hide();

    m_pBtnDefaultRec = new CGdipButton(this);
    m_pBtnDefaultRec->setObjectName(QString::number(IDC_BTN_DEFAULT_REC));
    m_pBtnDefaultRec->SetFitFace(true); // the picture is wider than the button
    m_pBtnDefaultRec->LoadImage(IMG_BUTTON, "PNG");
    // A missing scheme (-1) counts as off here, so the caption offers to start recording.
    SetRecordButtonOn(DefaultSchemeState() == 1);
    connect(m_pBtnDefaultRec, &QPushButton::clicked, this, &CCfgManagerDlg::OnBnClickedBtnDefaultRec);

    m_pBtnRecDetail = new CGdipButton(this);
    m_pBtnRecDetail->setObjectName(QString::number(IDC_BTN_REC_DETAIL));
    m_pBtnRecDetail->SetFitFace(true);
    m_pBtnRecDetail->LoadImage(IMG_BUTTON, "PNG");
    m_pBtnRecDetail->SetCaption(ResText(IDS_RECORD_DETAILS));
    connect(m_pBtnRecDetail, &QPushButton::clicked, this, &CCfgManagerDlg::OnBnClickedBtnRecDetail);
    m_pBtnDefaultRec->hide();
    m_pBtnRecDetail->hide();

    // Set only now, because LayoutIn uses the children without checking them, and set before
    // Layout, which returns at once while this is 0.
    m_bInited = 1;
    Layout();
    return true;
}

// ---- layout -------------------------------------------------------------------

void CCfgManagerDlg::LayoutIn(int W, int H, int nRecordTop)
{
    m_pConfigTool->setGeometry(0, 0, W, TOOLBAR_HEIGHT);
    m_pDevList->setGeometry(0, TOOLBAR_HEIGHT, LIST_WIDTH, H - TOOLBAR_HEIGHT);
    m_pUserList->setGeometry(0, TOOLBAR_HEIGHT, LIST_WIDTH, H - TOOLBAR_HEIGHT);
    // The two record buttons as wide as their captions (the default-record
    // button as its longer one), side by side.
    auto width = [this](std::initializer_list<unsigned> ids) {
        // At least 77 pixels, else the longest caption plus 14: a caption of 90 pixels gives 104,
        // one of 50 stays at 77.
        int n = 77;
        for (unsigned nId : ids)
            n = std::max(n, fontMetrics().horizontalAdvance(ResText(nId)) + 14);
        return n;
    };
    const int nDefault = width({IDS_START_RECORD, IDS_STOP_RECORD});
    m_pBtnDefaultRec->setGeometry(230, 45, nDefault, 28);
    m_pBtnRecDetail->setGeometry(232 + nDefault, 45, width({IDS_RECORD_DETAILS}), 28);
    // The height does not depend on nRecordTop: with a top of 80 the pane ends 10 pixels above the
    // bottom of the page, with 90 exactly at it.
    m_pRecord->setGeometry(PANE_LEFT, nRecordTop, W - PANE_LEFT, H - 90);
    for (QWidget* p : {static_cast<QWidget*>(m_pDevInfo), m_pUserInfo, m_pMaint, m_pRemoteConfig})
        p->setGeometry(PANE_LEFT, TOOLBAR_HEIGHT, W - PANE_LEFT, H - TOOLBAR_HEIGHT);
    // The area right of the list and below the tool bar, kept for OnBnClickedBtnRecDetail.
    m_rcPages = RectFromEdges(PANE_LEFT, TOOLBAR_HEIGHT, W, H);
}

void CCfgManagerDlg::Layout()
{
    if (!m_bInited)
        return;
    LayoutIn(m_rcPage.width(), m_rcPage.height(), 80);
}

void CCfgManagerDlg::resizeEvent(QResizeEvent* pEvent)
{
    // Qt may send a resize before OnInitDialog has made the children, hence the check that
    // follows.
    CConfigPage::resizeEvent(pEvent);
    if (!m_bInited)
        return;
    // On the main screen the page keeps the rectangle the main window gave
    // it; on an extension monitor it fills whatever it was given there, the
    // record details a little lower.
    if (m_nScreen == 0)
        Layout();
    else
        LayoutIn(width(), height(), 90);
}

void CCfgManagerDlg::ResizeForScreen(bool bFullScreen)
{
    // The top edge scales with the layout height: 768 gives 52 - 1 = 51, and 1080 gives 73 - 1 =
    // 72.
    const int nTop = g_nLayoutHeight * 52 / 768 - 1;
    m_rcPage = bFullScreen ? RectFromEdges(10, nTop, g_nScreenWidth - 8, g_nScreenHeight - 10)
                           : RectFromEdges(10, nTop, 1016, 758);
    // A page on an extension monitor stays where it is.
    if (m_nScreen == 0) {
        setGeometry(m_rcPage);
        // Needed besides setGeometry, which causes no resize event when the size stays the same.
        Layout();
    }
}

void CCfgManagerDlg::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    const std::string strPath = GetModuleDir() + "Images/Pagebk.jpg";
    dc.fillRect(rect(), palette().window());
    m_gdi.DrawImageFile(strPath, rect(), &dc);
}

void CCfgManagerDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Esc and Enter never close the page.
    const int nKey = pEvent->key();
    if (nKey == Qt::Key_Escape || nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
        pEvent->accept();
        return;
    }
    CConfigPage::keyPressEvent(pEvent);
}

// ---- sub-pages ----------------------------------------------------------------

QWidget* CCfgManagerDlg::Pane(EPane ePane) const
{
    switch (ePane) {
    case EPane::UserList: return m_pUserList;
    case EPane::UserInfo: return m_pUserInfo;
    case EPane::Record: return m_pRecord;
    case EPane::RemoteConfig: return m_pRemoteConfig;
    case EPane::Maintenance: return m_pMaint;
    }
    return nullptr;
}

void CCfgManagerDlg::SetPane(EPane ePane, QWidget* pPane)
{
    // Points at the member itself, so that one piece of code below can swap any of the five panes.
    // A null pane is ignored, and so is the pane already in place, which would otherwise be
    // deleted and then used.
    QWidget** pp = nullptr;
    switch (ePane) {
    case EPane::UserList: pp = &m_pUserList; break;
    case EPane::UserInfo: pp = &m_pUserInfo; break;
    case EPane::Record: pp = &m_pRecord; break;
    case EPane::RemoteConfig: pp = &m_pRemoteConfig; break;
    case EPane::Maintenance: pp = &m_pMaint; break;
    }
    if (!pp || !pPane || *pp == pPane)
        return;
    // Read before the old pane is deleted, so that the new one can take over its visibility.
    const bool bShown = *pp && (*pp)->isVisible();
    // The old pane dies at once; a pointer obtained earlier from Pane() is no longer valid after
    // this.
    delete *pp;
    *pp = pPane;
    pPane->setParent(this);
    // Has to follow setParent, which hides the widget it moves.
    pPane->setVisible(bShown);
    if (m_bInited)
        Layout();
}

void CCfgManagerDlg::HideAllBut(std::initializer_list<QWidget*> keep)
{
    // The tool bar is not in this list, so switching sub-pages leaves it visible.
    const QWidget* aAll[] = {m_pBtnDefaultRec, m_pBtnRecDetail, m_pDevList, m_pDevInfo, m_pUserList,
                             m_pUserInfo,     m_pRecord,       m_pRemoteConfig, m_pMaint};
    for (const QWidget* p : aAll) {
        if (!p || std::find(keep.begin(), keep.end(), p) != keep.end())
            continue;
        const_cast<QWidget*>(p)->hide();
    }
    // Panes to keep were skipped above, so one that is already visible is not hidden and shown
    // again.
    for (QWidget* p : keep)
        if (p)
            p->show();
}

// On false *pPrevious is left unwritten, so callers must return without reading it. Going from 0
// to 3 stops the device search and going from 3 to 1 closes the remote session, while entering the
// current sub-page again ends nothing.
bool CCfgManagerDlg::EnterSubPage(int nSubPage, int* pPrevious)
{
    if (!m_bInited)
        return false;
    *pPrevious = g_nCfgSubPage;
    g_nCfgSubPage = nSubPage;
    // Leaving the devices sub-page stops its device search; leaving remote
    // configuration ends that session.
    if (*pPrevious == 0 && nSubPage != 0)
        StopDeviceSearch();
    if (*pPrevious == 3 && nSubPage != 3)
        CloseRemoteSession();
    return true;
}

void CCfgManagerDlg::ShowDevicePage()
{
    int nPrevious;
    if (!EnterSubPage(0, &nPrevious))
        return;
    HideAllBut({m_pDevList, m_pDevInfo});
    m_pConfigTool->SelectButton(0);
    // Coming from 3 or 4, which use the same device list, or entering 0 again leaves the list as
    // it stands.
    if (nPrevious == 1 || nPrevious == 2 || nPrevious == -1)
        m_pDevList->OnBnClickedBtnOriginal();
}

void CCfgManagerDlg::ShowUserPage()
{
    int nPrevious;
    if (!EnterSubPage(1, &nPrevious))
        return;
    HideAllBut({m_pUserList, m_pUserInfo});
}

void CCfgManagerDlg::ShowRecordPage()
{
    int nPrevious;
    if (!EnterSubPage(2, &nPrevious))
        return;
    HideAllBut({m_pDevList});
    // Comes before the state is read below, so that a scheme created here already counts and the
    // button is enabled.
    DevPageHost().CreateDefaultScheme();
    // Without the default scheme the button would switch nothing.
    m_pBtnDefaultRec->setEnabled(DefaultSchemeState() >= 0);
    m_pDevList->ShowRecSchemeTree();
    DevRecordPage().FillDeviceTree();
    // The details wait for OnBnClickedBtnRecDetail.
    m_pRecord->hide();
    m_pBtnDefaultRec->show();
    m_pBtnRecDetail->show();
    update(QRect(0, TOOLBAR_HEIGHT, LIST_WIDTH, height()));
}

void CCfgManagerDlg::ShowRemoteConfigPage()
{
    int nPrevious;
    if (!EnterSubPage(3, &nPrevious))
        return;
    HideAllBut({m_pDevList, m_pRemoteConfig});
    // The users sub-page hides the device list and the records sub-page puts the scheme tree in
    // it, so the device tree is refreshed after either.
    if (nPrevious == 1 || nPrevious == 2)
        m_pDevList->RefreshTree();
}

void CCfgManagerDlg::ShowMaintenancePage()
{
    int nPrevious;
    if (!EnterSubPage(4, &nPrevious))
        return;
    HideAllBut({m_pDevList, m_pMaint});
    if (nPrevious == 1 || nPrevious == 2)
        m_pDevList->RefreshTree();
}

void CCfgManagerDlg::ShowRemoteConfigDevice(const _DEV_INFO* pDev)
{
    // SetPane may have put a pane of another type here; the cast then gives null and the click has
    // no effect.
    if (auto* p = qobject_cast<CDlgRemoteConfig*>(m_pRemoteConfig))
        p->ShowForDevice(pDev);
}

void CCfgManagerDlg::CloseRemoteSession()
{
    if (auto* p = qobject_cast<CDlgRemoteConfig*>(m_pRemoteConfig))
        p->CloseSession();
}

void CCfgManagerDlg::ShowMaintenanceDevice(const _DEV_INFO* pDev)
{
    if (auto* p = qobject_cast<CSettingMaintDlg*>(m_pMaint))
        p->ShowDevice(pDev);
}

void CCfgManagerDlg::StopDeviceSearch()
{
    if (m_pDevInfo)
        m_pDevInfo->OnStopSearch();
}

// ---- what the trees hand to the device settings page -----------------------

void CCfgManagerDlg::PrepareAddDevice(const _DEV_GROUP_INFO* pGroup)
{
    // Null until OnInitDialog has run. This call and the ones below that pass data on to the
    // device page do nothing before then.
    if (m_pDevInfo)
        m_pDevInfo->PrepareAddDevice(pGroup);
}

void CCfgManagerDlg::DisplayDevInfo(const _DEV_INFO* pDev)
{
    if (m_pDevInfo)
        m_pDevInfo->DisplayDevInfo(pDev);
}

void CCfgManagerDlg::DisplayVssInfo(const std::string& strName)
{
    if (m_pDevInfo)
        m_pDevInfo->DisplayVssInfo(strName);
}

void CCfgManagerDlg::ClearDevInfo()
{
    if (m_pDevInfo)
        m_pDevInfo->ClearDevInfo();
}

// ---- record buttons -----------------------------------------------------------

void CCfgManagerDlg::SetRecordButtonOn(bool bOn)
{
    // The caption names what the next click will do: stop while the scheme is on, start while it
    // is off. No scheme changes here, so this may also be called just to mirror a state.
    if (!m_pBtnDefaultRec)
        return;
    m_pBtnDefaultRec->SetCaption(ResText(bOn ? IDS_STOP_RECORD : IDS_START_RECORD));
    m_pBtnDefaultRec->update();
}

int CCfgManagerDlg::DefaultSchemeState()
{
    // Held while the list is walked, because the recording engine uses the same schemes. The
    // default scheme is recognised by its name alone, which must equal the text of string 260
    // exactly.
    std::lock_guard lock(g_csDevInfo);
    const std::string strDefault = ResText(IDS_DEFAULT_STRATEGY).toStdString();
    for (const auto& pScheme : g_lstRecSchemeInfo)
        if (pScheme && pScheme->SchemeName == strDefault)
            return pScheme->OnOff == 1 ? 1 : 0;
    return -1;
}

void CCfgManagerDlg::OnBnClickedBtnDefaultRec()
{
    // Only the schemes' on/off values in memory change; the recording
    // engine acts on them in its next pass and they are saved at exit.
    bool bAllOn = true;
    // With the default scheme off and the others on, a click switches it on and bAllOn stays true;
    // the next click switches it off and makes bAllOn false.
    bool bFound = false;
    bool bDefaultOn = false;
    const _REC_SCHEME_INFO* pDefault = nullptr;
    {
        std::lock_guard lock(g_csDevInfo);
        const std::string strDefault = ResText(IDS_DEFAULT_STRATEGY).toStdString();
        for (const auto& pScheme : g_lstRecSchemeInfo) {
            if (!pScheme)
                continue;
            // Only the first scheme with the default name is switched; a second one of that name
            // keeps its value.
            if (!bFound && pScheme->SchemeName == strDefault) {
                pScheme->OnOff = pScheme->OnOff == 1 ? 0 : 1;
                bFound = true;
                bDefaultOn = pScheme->OnOff == 1;
                pDefault = pScheme.get();
            }
            // Tested after the switch above, so the default scheme counts with its new value.
            if (pScheme->OnOff == 0)
                bAllOn = false;
        }
    }
    if (bFound) {
        WriteLog(LOG_TRACE, "CCfgManagerDlg::OnBnClickedBtnDefaultRec(): default scheme %s.",
                 bDefaultOn ? "on" : "off");
        SetRecordButtonOn(bDefaultOn);
        DevRecordPage().ShowRecordScheme(pDefault);
    }
    // Runs even when no default scheme was found, since bAllOn speaks for the whole list.
    if (MainWindow().IsStarted())
        MainWindow().SetRecordAll(bAllOn);
}

void CCfgManagerDlg::OnBnClickedBtnRecDetail()
{
    // The top comes to 40 + 40 = 80, clear of the record buttons, which end at 45 + 28 = 73.
    m_pRecord->setGeometry(m_rcPages.left(), m_rcPages.top() + 40, m_rcPages.width(), m_rcPages.height() - 50);
    m_pRecord->show();
    // Brings the details in front of any sibling that overlaps them.
    m_pRecord->raise();
}
