#include "sdk/vqremoteconfig/VQRemoteConfig.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <map>
#include <optional>

namespace {

struct SConfig {
    QPointer<QFrame> pWindow;
};

std::map<int, SConfig> s_mapOpen;
std::vector<std::string> s_lstLog;
std::optional<int> s_nFailNext;
int s_nNextHandle = 1;

std::string Or(const char* psz)
{
    return psz ? psz : "";
}

} // namespace

int CFG_VQ_Init(const char* pszAddress, int nPort, const char* pszUser, const char* pszPassword,
                const char* pszLanguage, QWidget* pParent)
{
    const std::string strAddress = Or(pszAddress);
    const std::string strUser = Or(pszUser);
    const std::string strLanguage = Or(pszLanguage);
    int nHandle;
    if (s_nFailNext) {
        nHandle = *s_nFailNext;
        s_nFailNext.reset();
    } else {
        nHandle = s_nNextHandle++;
        auto* pWindow = new QFrame(pParent);
        pWindow->setObjectName("VQRemoteConfig");
        pWindow->setFrameShape(QFrame::StyledPanel);
        pWindow->setAutoFillBackground(true);
        auto* pLayout = new QVBoxLayout(pWindow);
        auto* pText = new QLabel(pWindow);
        pText->setObjectName("VQRemoteConfigText");
        pText->setText(QString("Camera configuration\n\nAddress: %1\nPort: %2\nUser: %3\nPassword: %4\nLanguage: %5")
                           .arg(QString::fromStdString(strAddress))
                           .arg(nPort)
                           .arg(QString::fromStdString(strUser))
                           .arg(pszPassword && *pszPassword ? "given" : "none")
                           .arg(QString::fromStdString(strLanguage)));
        pText->setAlignment(Qt::AlignCenter);
        pLayout->addWidget(pText);
        pWindow->hide();
        s_mapOpen[nHandle].pWindow = pWindow;
    }
    s_lstLog.push_back("Init " + strAddress + " " + std::to_string(nPort) + " " + strUser + " " + strLanguage +
                       " -> " + std::to_string(nHandle));
    return nHandle;
}

int CFG_VQ_ShowModelessDlg(int nHandle, CFG_RECT rc)
{
    s_lstLog.push_back("Show " + std::to_string(nHandle) + " " + std::to_string(rc.left) + "," +
                       std::to_string(rc.top) + "," + std::to_string(rc.right) + "," + std::to_string(rc.bottom));
    auto it = s_mapOpen.find(nHandle);
    if (it == s_mapOpen.end() || !it->second.pWindow)
        return 0;
    QFrame* pWindow = it->second.pWindow;
    if (rc.right <= rc.left || rc.bottom <= rc.top) {
        pWindow->hide();
        return 1;
    }
    QWidget* pParent = pWindow->parentWidget();
    const QPoint pt = pParent ? pParent->mapFromGlobal(QPoint(rc.left, rc.top)) : QPoint(rc.left, rc.top);
    pWindow->setGeometry(pt.x(), pt.y(), rc.right - rc.left, rc.bottom - rc.top);
    pWindow->show();
    pWindow->raise();
    return 1;
}

int CFG_VQ_UnInit(int nHandle)
{
    s_lstLog.push_back("UnInit " + std::to_string(nHandle));
    auto it = s_mapOpen.find(nHandle);
    if (it == s_mapOpen.end())
        return 0;
    delete it->second.pWindow.data();
    s_mapOpen.erase(it);
    return 1;
}

std::vector<std::string> CFG_VQ_CallLog()
{
    return s_lstLog;
}

void CFG_VQ_ClearCallLog()
{
    s_lstLog.clear();
    if (s_mapOpen.empty())
        s_nNextHandle = 1;
}

void CFG_VQ_FailNextInit(int nResult)
{
    s_nFailNext = nResult;
}

int CFG_VQ_OpenCount()
{
    return int(s_mapOpen.size());
}

QWidget* CFG_VQ_Window(int nHandle)
{
    auto it = s_mapOpen.find(nHandle);
    return it == s_mapOpen.end() ? nullptr : it->second.pWindow.data();
}
