/*
 * Base widget of the configuration pages: a posted event makes it take its replies from the
 * application's queue, and the ones matching the owner's current request go to OnReplyEvent. The
 * owner dialog holds the request code and handle, the current page and the message box.
 */
#include "recorder-config/CConfigPage.h"

#include "recorder-config/CHarlixDlg.h"
#include "recorder-config/ZoltConfigApp.h"
#include "recorder-config/ZoltStrings.h"

#include <QKeyEvent>
#include <QPainter>

CConfigPage::CConfigPage(CHarlixDlg* pOwner, int nPage, int nDialogId, std::set<int> setCodes)
    : QWidget(pOwner), m_pOwner(pOwner), m_nPage(nPage), m_setCodes(std::move(setCodes))
{
    setObjectName(QString::number(nDialogId));
    setAttribute(Qt::WA_StyledBackground, false);
    RegisterPostTarget(this);
}

bool CConfigPage::event(QEvent* pEvent)
{
    // The event carries only a handle; the replies themselves wait in the queue, so one event may
    // drain several.
    if (pEvent->type() == CPostedEvent::EventType()) {
        auto* pPosted = static_cast<CPostedEvent*>(pEvent);
        DrainReplies(pPosted->WParam());
        return true;
    }
    return QWidget::event(pEvent);
}

void CConfigPage::DrainReplies(intptr_t nHandle)
{
    auto vecMine = theApp.m_sdkEventQueue.TakeIf([this](int nCode) { return m_setCodes.count(nCode) != 0; });
    for (auto& pEvent : vecMine) {
        // The code must fit the request, and both the reply's handle and the posted one must equal
        // the owner's.
        const bool bAwaited = Awaits(ReplyCode(pEvent->nCode), m_pOwner->m_nReqCode) &&
                              pEvent->nHandle == m_pOwner->m_nReqHandle && nHandle == m_pOwner->m_nReqHandle;
        if (!bAwaited)
            continue; // a stale answer: freed here
        ++m_nHandled;
        OnReplyEvent(*pEvent);
    }
}

void CConfigPage::ShowStoreResult(int nCode)
{
    // The range test guards the array; outside it, the message appears without a page name.
    const int nPage = m_pOwner->m_nCurPage;
    const QString strName = nPage >= 0 && nPage < CONFIG_PAGE_COUNT ? g_ConfigPages[nPage].strName : QString();
    m_pOwner->m_pMsgDlg->ShowMessage(strName + ZoltText(ReplyFailed(nCode) ? 1132 : 1131), 2);
}

void CConfigPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(230, 229, 227));
}

void CConfigPage::keyPressEvent(QKeyEvent* pEvent)
{
    // Pages swallow Enter and Esc.
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: pEvent->accept(); return;
    default: QWidget::keyPressEvent(pEvent);
    }
}

