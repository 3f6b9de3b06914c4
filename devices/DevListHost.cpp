/*
 * Hands out the installed host or, when none is set, a static default one, so callers need no null
 * check. The default dialogs are modal Qt message boxes.
 */
#include "devices/DevListHost.h"

#include "foundation/DevInfo.h"

#include <QMessageBox>

namespace {
CDevListHost g_defaultHost;
CDevListHost* g_pHost = nullptr;
} // namespace

CDevListHost& DevListHost()
{
    return g_pHost ? *g_pHost : g_defaultHost;
}

void SetDevListHost(CDevListHost* pHost)
{
    g_pHost = pHost;
}

bool CDevListHost::AskYesNo(QWidget* pParent, const std::string& strText)
{
    // Closing the box without choosing Yes counts as No.
    return QMessageBox::question(pParent, QString::fromStdString(g_strTitle), QString::fromStdString(strText),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void CDevListHost::ShowSystemMessage(QWidget* pParent, const std::string& strText)
{
    QMessageBox::information(pParent, QString::fromStdString(g_strTitle), QString::fromStdString(strText));
}
