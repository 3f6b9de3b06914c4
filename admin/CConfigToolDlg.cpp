/*
 * Turns clicks on five buttons into changes of the configuration sub-page; a button's index is
 * also its sub-page number. The handlers drop a click on the sub-page that g_nCfgSubPage already
 * names, and those for users and records also check the operator before going on. GoToSubPage then
 * lets the main window or the page do the switching and moves the highlight. OnInitDialog must
 * follow the constructor, since the captions, the pictures and the first placement come from
 * there.
 */
#include "admin/CConfigToolDlg.h"

#include "compat/ModuleDir.h"
#include "controls/CGdipButton.h"
#include "controls/CResMsgDlg.h"
#include "controls/ControlTypes.h"
#include "controls/StringTable.h"
#include "controls/TextFit.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "foundation/AppGlobals.h"
#include "shell/CConfigPage.h"
#include "shell/MainWindowFace.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

constexpr unsigned IDS_NO_RECORD_RIGHT = 285;
constexpr unsigned IDS_NO_USER_RIGHT = 556;

struct SButtonDef {
    int nId;
    unsigned nCaption;
};
// In sub-page order, which is also their order from the left.
constexpr SButtonDef BUTTONS[5] = {{CConfigToolDlg::IDC_BTN_DEVICE, 550},
                                   {CConfigToolDlg::IDC_BTN_USER, 551},
                                   {CConfigToolDlg::IDC_BTN_RECORD, 552},
                                   {CConfigToolDlg::IDC_BTN_REMOTE, 553},
                                   {CConfigToolDlg::IDC_BTN_MAINT, 554}};

} // namespace

CConfigToolDlg::CConfigToolDlg(CConfigPage* pPage, QWidget* pParent) : QDialog(pParent), m_pPage(pPage)
{
    setObjectName(QString::number(IDD));
    // A QDialog is a window of its own by default; this flag makes it an ordinary child inside the
    // page.
    setWindowFlags(Qt::Widget);
    for (int i = 0; i < 5; ++i) {
        auto* pBtn = new CGdipButton(this);
        pBtn->setObjectName(QString::number(BUTTONS[i].nId));
        m_aButton[static_cast<size_t>(i)] = pBtn;
    }
    m_pBtnLinkage = new CGdipButton(this);
    m_pBtnLinkage->setObjectName(QString::number(IDC_BTN_LINKAGE));
    m_pBtnLinkage->hide();
    // The order must match BUTTONS, because index and sub-page number are taken to be the same.
    connect(m_aButton[0], &QPushButton::clicked, this, &CConfigToolDlg::OnBnClickedBtnDevice);
    connect(m_aButton[1], &QPushButton::clicked, this, &CConfigToolDlg::OnBnClickedBtnUser);
    connect(m_aButton[2], &QPushButton::clicked, this, &CConfigToolDlg::OnBnClickedBtnRecord);
    connect(m_aButton[3], &QPushButton::clicked, this, &CConfigToolDlg::OnBnClickedBtnRemoteCfg);
    connect(m_aButton[4], &QPushButton::clicked, this, &CConfigToolDlg::OnBnClickedBtnMaint);
}

int CConfigToolDlg::ButtonWidth()
{
    return g_nLanguage == LANGUAGE_RUSSIAN ? 160 : 100;
}

bool CConfigToolDlg::OnInitDialog()
{
    const unsigned nImage = g_nLanguage == LANGUAGE_RUSSIAN ? IMG_BUTTON_WIDE : IMG_BUTTON;
    for (int i = 0; i < 5; ++i) {
        CGdipButton* pBtn = m_aButton[static_cast<size_t>(i)];
        pBtn->LoadImage(nImage, "PNG");
        pBtn->SetCaption(ResText(BUTTONS[i].nCaption));
        pBtn->SetTextColor(0);
    }
    m_pBtnLinkage->SetCaption(ResText(555));
    // Must be set before the resizeEvent call below, which places nothing while it is 0.
    m_bInited = 1;
    // A cloud session keeps its configuration in the cloud: only the record
    // schemes are the client's own.
    if (g_nLoginType == 1)
        for (int i : {0, 1, 3, 4})
            m_aButton[static_cast<size_t>(i)]->setEnabled(false);
    // The null event asks for placement alone: the base class is skipped, and the buttons get
    // their places even if no real resize follows.
    resizeEvent(nullptr);
    return true;
}

CGdipButton* CConfigToolDlg::Button(int nSubPage) const
{
    // A number outside 0 to 4 gives null, so callers have to check the result.
    return nSubPage >= 0 && nSubPage < 5 ? m_aButton[static_cast<size_t>(nSubPage)] : nullptr;
}

void CConfigToolDlg::SelectButton(int nSubPage)
{
    // Every button is recoloured, so the earlier highlight goes without being remembered. A number
    // outside 0 to 4 leaves none highlighted.
    for (int i = 0; i < 5; ++i)
        m_aButton[static_cast<size_t>(i)]->SetTextColor(i == nSubPage ? CAPTION_HIGHLIGHT : 0);
    update();
}

void CConfigToolDlg::resizeEvent(QResizeEvent* pEvent)
{
    if (pEvent)
        QDialog::resizeEvent(pEvent);
    if (!m_bInited)
        return;
    // At a width of 100 the last button runs from 400 to 500, and at 160 from 640 to 800.
    const int a = ButtonWidth();
    for (int i = 0; i < 5; ++i)
        m_aButton[static_cast<size_t>(i)]->setGeometry(i * a, 5, a, 28);
    // Comes last, so that the buttons already have their final widths.
    FitTexts(this);
}

void CConfigToolDlg::paintEvent(QPaintEvent*)
{
    const std::string strPath = GetModuleDir() + "Images/Pagebk.png";
    // The background is drawn into an image first because the buttons need the same picture behind
    // them; they receive it at the end of this method.
    QImage surface(size(), QImage::Format_ARGB32_Premultiplied);
    surface.fill(palette().window().color());
    QPainter sp(&surface);
    m_gdi.DrawImageFile(strPath, rect(), &sp);
    // The painter has to let go of the image before the image is drawn and handed on.
    sp.end();
    QPainter dc(this);
    dc.drawImage(0, 0, surface);
    dc.end();
    for (CGdipButton* pBtn : m_aButton)
        pBtn->SetBkDC(surface);
}

void CConfigToolDlg::keyPressEvent(QKeyEvent* pEvent)
{
    const int nKey = pEvent->key();
    // QDialog would hide the tool bar on Esc and could press a default button on Enter.
    if (nKey == Qt::Key_Escape || nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CConfigToolDlg::Refuse(unsigned nStringId)
{
    // Without a handler the refusal passes silently; the sub-page stays as it was either way.
    if (m_fnRefuse)
        m_fnRefuse(nStringId);
}

void CConfigToolDlg::GoToSubPage(int nSubPage)
{
    // The main window places and shows the page; without one (tests) the
    // page switches by itself.
    if (nSubPage < 0 || nSubPage > 4)
        return;
    if (MainWindow().IsStarted()) {
        MainWindow().ShowCfgSubPage(nSubPage);
    } else {
        switch (nSubPage) {
        case 0: m_pPage->ShowDevicePage(); break;
        case 1: m_pPage->ShowUserPage(); break;
        case 2: m_pPage->ShowRecordPage(); break;
        case 3: m_pPage->ShowRemoteConfigPage(); break;
        // Can only be 4, as the range was checked on entry.
        default: m_pPage->ShowMaintenancePage(); break;
        }
    }
    // Refused clicks do not get this far, so the old button keeps its highlight.
    SelectButton(nSubPage);
}

void CConfigToolDlg::OnBnClickedBtnDevice()
{
    // The number is not set here: the page stores it in EnterSubPage once the switch happens.
    if (g_nCfgSubPage != 0)
        GoToSubPage(0);
}

void CConfigToolDlg::OnBnClickedBtnUser()
{
    if (g_nCfgSubPage == 1)
        return;
    // User management belongs to the administrator account alone.
    if (g_szCurUser != "admin")
        Refuse(IDS_NO_USER_RIGHT);
    else
        GoToSubPage(1);
}

void CConfigToolDlg::OnBnClickedBtnRecord()
{
    if (g_nCfgSubPage == 2)
        return;
    // Checked at each click, so a change of the rights takes effect without rebuilding the tool
    // bar.
    if (!g_stUserRights.Record)
        Refuse(IDS_NO_RECORD_RIGHT);
    else
        GoToSubPage(2);
}

void CConfigToolDlg::OnBnClickedBtnRemoteCfg()
{
    if (g_nCfgSubPage != 3)
        GoToSubPage(3);
}

void CConfigToolDlg::OnBnClickedBtnMaint()
{
    if (g_nCfgSubPage != 4)
        GoToSubPage(4);
}
