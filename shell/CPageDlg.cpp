#include "shell/CPageDlg.h"

#include "compat/ModuleDir.h"
#include "controls/CXImageButton.h"
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "shell/Faces.h"
#include "shell/Module.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>

namespace {

constexpr COLORREF CAPTION_BLACK = RGB(0, 0, 0);
// "Move to extension screen 1" to 3.
constexpr unsigned MOVE_TO_SCREEN_TEXT[3] = {948, 949, 957};

struct TabInfo {
    int nId;
    unsigned nCaption; // string id
    unsigned nRefusal; // string id
    int _USER_RIGHTS::*pRight;
    const char* pszMenuLog;
};

constexpr TabInfo TABS[PAGE_COUNT] = {
    {CPageDlg::IDC_TAB_LIVE, 280, 284, &_USER_RIGHTS::SurPTZ, nullptr},
    {CPageDlg::IDC_TAB_RECORD, 281, 285, &_USER_RIGHTS::Record, "CPageDlg: init record button menu, nMonitor=%d"},
    {CPageDlg::IDC_TAB_ALARM, 282, 286, &_USER_RIGHTS::Alarm, "CPageDlg: init alarm button menu, nMonitor=%d"},
    {CPageDlg::IDC_TAB_CONFIG, 283, 287, &_USER_RIGHTS::UserManager, "CPageDlg: init config button menu, nMonitor=%d"},
    {CPageDlg::IDC_TAB_TVWALL, 289, 290, &_USER_RIGHTS::TVWallMap, "CPageDlg: init tvwall button menu, nMonitor=%d"},
    {CPageDlg::IDC_TAB_MAP, 292, 293, &_USER_RIGHTS::TVWallMap, "CPageDlg: init map button menu, nMonitor=%d"},
};

int PageOfTab(int nTabId)
{
    for (int p = 0; p < PAGE_COUNT; ++p)
        if (TABS[p].nId == nTabId)
            return p;
    return -1;
}

bool HasRight(int nPage)
{
    return g_stUserRights.*(TABS[nPage].pRight) != 0;
}

} // namespace

std::array<CPageDlg::ButtonLook, 13> CPageDlg::ComputeLook(int nCurTab)
{
    std::array<ButtonLook, 13> a{};
    const int s = nCurTab;
    for (int j = 0; j <= 6; ++j) {
        ButtonLook& l = a[j];
        if (j == 0)
            l.nPicture = s == 1 ? 1 : 8;
        else if (j == 6)
            l.nPicture = s == 6 ? 9 : 6;
        else if (j == s)
            l.nPicture = 3; // right of the selected tab
        else if (j == s - 1)
            l.nPicture = 7; // left of the selected tab
        else
            l.nPicture = 5;
        l.nHeight = (j == s - 1 || j == s) ? 34 : 31;
        if (s == 3 && j == 4)
            l.nHeight = 33;
        l.rc = QRect(7 + 165 * j, 0, 29, l.nHeight);
    }
    for (int k = 0; k < 6; ++k) {
        ButtonLook& l = a[7 + k];
        l.nPicture = (k + 1 == s) ? 2 : 4;
        l.nHeight = (k + 1 == s) ? 34 : 31;
        l.rc = QRect(36 + 165 * k, 0, 136, l.nHeight);
    }
    return a;
}

CPageDlg::CPageDlg(std::unique_ptr<CPageBarHost> pHost, QWidget* pParent)
    : QWidget(pParent), m_pHost(std::move(pHost))
{
    setObjectName(QString::number(IDD));
    auto makeButton = [this](int nId) {
        auto* pBtn = new CXImageButton(this);
        pBtn->setObjectName(QString::number(nId));
        pBtn->setFocusPolicy(Qt::NoFocus);
        return pBtn;
    };
    for (int j = 0; j < 7; ++j) {
        m_aSeparator[j] = makeButton(SEPARATOR_IDS[j]);
        m_aSeparator[j]->setEnabled(false); // only the tabs react to the mouse
    }
    for (int p = 0; p < PAGE_COUNT; ++p) {
        m_aTab[p] = makeButton(TABS[p].nId);
        m_aTab[p]->installEventFilter(this);
        connect(m_aTab[p], &QPushButton::clicked, this, [this, p] { OnTab(p); });
    }
    // The template's places until the first tab is chosen.
    const auto look = ComputeLook(1);
    for (int i = 0; i < 13; ++i)
        (i < 7 ? m_aSeparator[i] : m_aTab[i - 7])->setGeometry(look[i].rc);
    OnInitDialog();
}

bool CPageDlg::OnInitDialog()
{
    const std::string strDir = GetModuleDir();
    for (int i = 0; i < 9; ++i)
        m_strPicture[i] = strDir + "Images/tab" + std::to_string(i + 1) + ".png";
    auto look = ComputeLook(1);
    for (int j = 0; j < 7; ++j)
        m_aSeparator[j]->SetImage(m_strPicture[look[j].nPicture - 1]);
    for (int p = 0; p < PAGE_COUNT; ++p) {
        m_aTab[p]->SetImage(m_strPicture[look[7 + p].nPicture - 1]);
        m_aTab[p]->SetCaption(ResText(TABS[p].nCaption));
        m_aTab[p]->SetTextColor(p == 0 ? CAPTION_HIGHLIGHT : CAPTION_BLACK);
    }
    m_bInit = 1;
    return true;
}

bool CPageDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(pEvent)->button() == Qt::RightButton) {
        for (CXImageButton* pTab : m_aTab) {
            if (pTab == pWatched) {
                OnTabRightPress(pTab->objectName().toInt());
                return true;
            }
        }
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void CPageDlg::OnBnClickedLive() { OnTab(PAGE_LIVE); }
void CPageDlg::OnBnClickedRecord() { OnTab(PAGE_RECORD); }
void CPageDlg::OnBnClickedAlarm() { OnTab(PAGE_ALARM); }
void CPageDlg::OnBnClickedConfig() { OnTab(PAGE_CONFIG); }
void CPageDlg::OnBnClickedTvWall() { OnTab(PAGE_TVWALL); }
void CPageDlg::OnBnClickedMap() { OnTab(PAGE_MAP); }

void CPageDlg::OnTab(int nPage)
{
    if (!HasRight(nPage)) {
        m_pHost->ShowNotice(TABS[nPage].nRefusal);
        return;
    }
    // A page that sits on an extension screen is shown there already.
    if (nPage != PAGE_LIVE && m_pHost->IsPageOnExtScreen(nPage))
        return;
    if (m_bInit) {
        g_bTreeVideoPages = nPage <= PAGE_ALARM ? 1 : 0;
        m_pHost->ShowPage(nPage);
    }
    m_nCurTab = nPage + 1;
    ApplyLook();
    ShellAlarms().EnableMapListTab(nPage != PAGE_CONFIG && g_nMainPage == PAGE_MAP);
    m_pHost->SetTabSwitched();
}

void CPageDlg::ApplyLook()
{
    auto look = ComputeLook(m_nCurTab);
    for (int i = 0; i < 13; ++i) {
        CXImageButton* pBtn = i < 7 ? m_aSeparator[i] : m_aTab[i - 7];
        pBtn->SetImage(m_strPicture[look[i].nPicture - 1]);
        pBtn->setGeometry(look[i].rc);
    }
    for (int p = 0; p < PAGE_COUNT; ++p)
        m_aTab[p]->SetTextColor(p + 1 == m_nCurTab ? CAPTION_HIGHLIGHT : CAPTION_BLACK);
}

QMenu* CPageDlg::OnTabRightPress(int nTabId, bool bExec)
{
    if (!m_pHost->HasMonitors() || g_nMonitorMode == 0)
        return nullptr;
    const int nPage = PageOfTab(nTabId);
    if (nPage <= PAGE_LIVE || nPage == g_nMainPage || !HasRight(nPage))
        return nullptr;
    m_nMenuTab = nTabId;
    auto* pMenu = new QMenu(this);
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    const int aCmd[3] = {ID_MOVE_TO_SCREEN1, ID_MOVE_TO_SCREEN2, ID_MOVE_TO_SCREEN3};
    for (int i = 0; i < 3; ++i) {
        QAction* pAction = pMenu->addAction(ResText(MOVE_TO_SCREEN_TEXT[i]));
        pAction->setData(aCmd[i]);
        pAction->setCheckable(true);
    }
    // Commands the bar does not handle go to the main window.
    connect(pMenu, &QMenu::triggered, this, [this](QAction* pAction) {
        switch (pAction->data().toInt()) {
        case ID_MOVE_TO_SCREEN1: m_pHost->MoveToScreen(1); break;
        case ID_MOVE_TO_SCREEN2: m_pHost->MoveToScreen(2); break;
        case ID_MOVE_TO_SCREEN3: m_pHost->MoveToScreen(3); break;
        default: break;
        }
    });
    OnInitMenuPopup(pMenu);
    if (bExec)
        pMenu->popup(QCursor::pos());
    return pMenu;
}

void CPageDlg::OnInitMenuPopup(QMenu* pMenu)
{
    const int nPage = PageOfTab(m_nMenuTab);
    const int nMonitor = nPage > PAGE_LIVE ? m_pHost->PageScreen(nPage) : 0;
    if (nPage > PAGE_LIVE)
        WriteLog(LOG_TRACE, TABS[nPage].pszMenuLog, nMonitor);
    const auto lstActions = pMenu->actions();
    for (int i = 0; i < 3 && i < lstActions.size(); ++i) {
        QString strText = ResText(MOVE_TO_SCREEN_TEXT[i]);
        if (!strText.isEmpty())
            lstActions[i]->setText(strText);
        lstActions[i]->setChecked(nMonitor == i + 1);
    }
}

void CPageDlg::SetLayoutMode(bool)
{
    move(0, g_nLayoutHeight * 52 / 768 - 35);
    resize(1030, 34);
}

CPageDlg::~CPageDlg() = default;
