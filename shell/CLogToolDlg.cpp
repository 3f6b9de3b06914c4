#include "shell/CLogToolDlg.h"

#include <QPushButton>

CLogToolDlg::CLogToolDlg(QWidget* pParent) : QWidget(pParent)
{
    setObjectName(QString::number(IDD));
    struct {
        int nId;
        const char* pszText;
        int x;
    } buttons[] = {
        {IDC_DEBUG_LOG, "\xE8\xB0\x83\xE8\xAF\x95\xE6\x97\xA5\xE5\xBF\x97", 6}, // debug log
        {IDC_OPERATION_LOG, "\xE6\x93\x8D\xE4\xBD\x9C\xE6\x97\xA5\xE5\xBF\x97", 81}, // operation log
        {IDC_REMOTE_LOG, "\xE8\xBF\x9C\xE7\xA8\x8B\xE6\x97\xA5\xE5\xBF\x97", 156}, // remote log
    };
    for (const auto& b : buttons) {
        auto* p = new QPushButton(QString::fromUtf8(b.pszText), this);
        p->setObjectName(QString::number(b.nId));
        p->setGeometry(b.x, 6, 75, 22);
    }
    hide();
}
