#include "controls/CResMsgDlg.h"

#include "controls/StringTable.h"
#include "controls/SystemMessageBox.h"
#include "controls/TextFit.h"
#include "controls/ControlsHost.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

std::function<void()>& ExitProgramAction()
{
    static std::function<void()> s_fn;
    return s_fn;
}

std::function<void()>& StopAllWatchAction()
{
    static std::function<void()> s_fn;
    return s_fn;
}

enum { STR_OK = 850, STR_CANCEL = 851 };

// OK and Cancel take 110 pixels; with the 70 of the margins the box is at
// least 130 wide.
constexpr int MIN_TEXT_WIDTH = 60;

// The box on the screen, whichever window owns it.
QPointer<CResMsgDlg> s_pShown;

} // namespace

CResMsgDlg::CResMsgDlg(QWidget* pParent, EVariant eVariant)
    : QDialog(pParent, MESSAGE_BOX_WINDOW_FLAGS | Qt::WindowStaysOnTopHint),
      m_eVariant(eVariant)
{
    bool bPlugin = eVariant == EVariant::Plugin;
    setObjectName(QString::number(IDD));
    // The box holds the application until it is answered: an operator
    // cannot go on past a result, and boxes of several windows cannot pile
    // up (a new box takes the place of the one shown).
    setWindowModality(Qt::ApplicationModal);

    m_pText = new QLabel(this);
    m_pText->setObjectName(QString::number(bPlugin ? IDC_PLUGIN_TEXT : IDC_TEXT));
    m_pText->setTextFormat(Qt::PlainText); // texts carry device and file names: never markup
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pText->setWordWrap(false);

    m_pBtnOk = new QPushButton(QStringLiteral("确定"), this);
    m_pBtnOk->setObjectName(QString::number(bPlugin ? IDC_PLUGIN_OK : IDC_OK));
    m_pBtnCancel = new QPushButton(QStringLiteral("取消"), this);
    m_pBtnCancel->setObjectName(QString::number(bPlugin ? IDC_PLUGIN_CANCEL : IDC_CANCEL));
    // Enter must not press OK: only a click on OK runs a confirmation.
    for (QPushButton* p : {m_pBtnOk, m_pBtnCancel}) {
        p->setAutoDefault(false);
        p->setDefault(false);
    }
    setWindowTitle(QStringLiteral("ZOLT.0远程配置"));
    resize(492, 160); // the template's 328 x 99 dialog units; replaced at every show

    connect(m_pBtnOk, &QPushButton::clicked, this, &CResMsgDlg::OnBnClickedOk);
    connect(m_pBtnCancel, &QPushButton::clicked, this, &CResMsgDlg::OnBnClickedCancel);
    OnInitDialog();
}

bool CResMsgDlg::OnInitDialog()
{
    if (m_eVariant == EVariant::Plugin)
        return true;
    m_pBtnOk->setText(ResText(STR_OK));
    m_pBtnCancel->setText(ResText(STR_CANCEL));
    setWindowTitle(QString::fromStdString(ControlsCaption()));
    return true;
}

void CResMsgDlg::ShowMessage(const QString& strText, int nType, int nReserved)
{
    LayoutAndShow(strText, nType);
}

void CResMsgDlg::ShowMessageA(const std::string& strText, int nType, int nReserved)
{
    LayoutAndShow(QString::fromStdString(strText), nType);
}

void CResMsgDlg::LayoutAndShow(const QString& strText, int nType)
{
    m_anAnswer.fill(0);

    // Every line is measured by its real extent: an average character width
    // cuts wide (CJK) lines short. A last line without a line feed counts
    // too, so no line of the text falls outside the box.
    QFontMetrics fm(m_pText->font());
    int w = 0;
    int h = 0;
    if (!strText.contains(QLatin1Char('\n'))) {
        w = fm.horizontalAdvance(strText);
        h = fm.height();
    } else {
        const QStringList lstLines = strText.split(QLatin1Char('\n'));
        for (int i = 0; i < lstLines.size(); ++i) {
            QString strLine = lstLines[i];
            if (strLine.endsWith(QLatin1Char('\r')))
                strLine.chop(1);
            w = std::max(w, fm.horizontalAdvance(strLine));
            if (i + 1 < lstLines.size() || !strLine.isEmpty())
                h += fm.height();
        }
    }

    // A short text still leaves room for both buttons side by side.
    w = std::max(w, MIN_TEXT_WIDTH);

    hide();
    // Sizes are of the client area: the Windows client's outer height less
    // its caption bar.
    const int nWidth = w + 70;
    const int nHeight = h + 60;
    setFixedSize(nWidth, nHeight);

    m_pText->setGeometry(10, 10, w + 50, h + 10);
    m_pText->setText(strText);
    m_pText->show();

    const int c = nWidth / 2;
    const int y = h + 25;
    if (nType >= MSG_CONFIRM_FIRST && nType <= MSG_CONFIRM_LAST) {
        m_anAnswer[nType - MSG_CONFIRM_FIRST] = 1;
        m_pBtnOk->setGeometry(c - 55, y, 50, 23);
        m_pBtnCancel->setGeometry(c + 5, y, 50, 23);
        m_pBtnCancel->show();
    } else {
        m_pBtnCancel->hide();
        m_pBtnOk->setGeometry(c - 30, y, 60, 23);
    }
    m_pBtnOk->show();
    // The Windows client's 50 pixels hold "Cancel" only in a smaller font.
    FitText(m_pBtnOk);
    FitText(m_pBtnCancel);

    // Centre over the owner, or over the screen when there is none.
    QRect rcOver;
    // An owner that is a page inside a window has its place in its parent's
    // coordinates: it is measured on the screen.
    if (QWidget* pOwner = parentWidget(); pOwner && pOwner->isVisible())
        rcOver = pOwner->isWindow() ? pOwner->frameGeometry() : QRect(pOwner->mapToGlobal(QPoint(0, 0)), pOwner->size());
    else if (QScreen* pScreen = QGuiApplication::primaryScreen())
        rcOver = pScreen->availableGeometry();
    if (rcOver.isValid())
        move(rcOver.center() - QPoint(nWidth / 2, nHeight / 2));

    if (s_pShown && s_pShown != this && s_pShown->isVisible())
        s_pShown->hide();
    s_pShown = this;
    show();
    raise();
    activateWindow();
}

void CResMsgDlg::OnBnClickedOk()
{
    hide();
    if (m_eVariant == EVariant::Plugin)
        return;
    const bool bExit = m_anAnswer[MSG_EXIT_PROGRAM - MSG_CONFIRM_FIRST] != 0;
    const bool bStopAll = m_anAnswer[MSG_STOP_ALL_WATCH - MSG_CONFIRM_FIRST] != 0;
    m_anAnswer.fill(0); // answered: a second OK does nothing more
    // Copies: an action may destroy this box or replace the actions.
    if (bExit) {
        if (auto fn = ExitProgramAction())
            fn();
    }
    if (bStopAll) {
        if (auto fn = StopAllWatchAction())
            fn();
    }
}

void CResMsgDlg::OnBnClickedCancel()
{
    hide();
}

void CResMsgDlg::SetExitProgramAction(std::function<void()> fn)
{
    ExitProgramAction() = std::move(fn);
}

void CResMsgDlg::SetStopAllWatchAction(std::function<void()> fn)
{
    StopAllWatchAction() = std::move(fn);
}

bool CResMsgDlg::IsAnswerPending(int nType) const
{
    if (nType < MSG_CONFIRM_FIRST || nType > MSG_CONFIRM_LAST)
        return false;
    return m_anAnswer[nType - MSG_CONFIRM_FIRST] != 0;
}

void CResMsgDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter and Esc only hide the box, without a confirmation's action.
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        hide();
        pEvent->accept();
        return;
    default:
        QDialog::keyPressEvent(pEvent);
    }
}
