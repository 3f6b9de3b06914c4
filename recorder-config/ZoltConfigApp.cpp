// The six exported functions of the plug-in and its application object.
#include "recorder-config/ZoltConfigApp.h"

#include "recorder-config/CHarlixDlg.h"
#include "recorder-config/ZoltConfig.h"
#include "recorder-config/ZoltStrings.h"
#include "recorder-config/ZoltTrace.h"
#include "sdk/pondel/PondelNet.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <new>

#define ZOLT_EXPORT extern "C" __attribute__((visibility("default")))

CZoltConfigApp theApp;
CHarlixDlg* g_pConfigDlg = nullptr;

namespace {

// The recorder library's trace lines join the plug-in's.
const bool s_bTraceLinked = [] {
    pondel::SetTraceSink([](const std::string& strLine) { ZoltTrace(strLine); });
    return true;
}();

} // namespace

CZoltConfigApp::~CZoltConfigApp()
{
    m_transferTask = {};
    m_sdkEventQueue.Clear();
    pondel::SetTraceSink({});
    // Every session of the recorder library ends and its threads are
    // joined before the library's code goes away.
    pondel::Shutdown();
}

ZOLT_EXPORT int ZOLT_LoadLanguage(int nCode)
{
    ZoltTrace("ZOLT_LoadLanguage......\n");
    ZoltLoadLanguage(nCode);
    return 1;
}

ZOLT_EXPORT long ZOLT_ConfigInitVq(const char* pszAddress, int nPort, const char* pszUser, const char* pszPassword)
{
    ZoltTrace("ZOLT_ConfigInitVq......\n");
    if (!g_pConfigDlg) {
        g_pConfigDlg = new (std::nothrow) CHarlixDlg;
        if (!g_pConfigDlg)
            return -1000;
    }
    return g_pConfigDlg->LoginDevice(pszAddress, nPort, pszUser, pszPassword);
}

ZOLT_EXPORT int ZOLT_ShowConfigByVq(long nReserved, QWidget* pParent, ZOLT_RECT rect)
{
    ZoltTrace("ZOLT_ShowConfigByVq......\n");
    if (!g_pConfigDlg)
        return 0;
    g_pConfigDlg->Create(pParent);
    g_pConfigDlg->ShowAt(rect.left, rect.top, rect.right, rect.bottom);
    return 1;
}

ZOLT_EXPORT int ZOLT_MoveWindow(int nNarrow)
{
    if (g_pConfigDlg)
        g_pConfigDlg->ResizeRecordPage(nNarrow);
    return 1;
}

// Enter and Esc inside the configuration window belong to its pages (which
// swallow them); the host must not act on them (a host dialog would close).
ZOLT_EXPORT int DllPreTranslateMessage(ZOLT_MSG* pMsg)
{
    if (!pMsg || !pMsg->pTarget || !pMsg->pEvent || !g_pConfigDlg || !g_pConfigDlg->IsCreated())
        return 0;
    auto* pEvent = static_cast<QEvent*>(pMsg->pEvent);
    if (pEvent->type() != QEvent::KeyPress && pEvent->type() != QEvent::ShortcutOverride)
        return 0;
    auto* pObject = static_cast<QObject*>(pMsg->pTarget);
    if (!pObject->isWidgetType())
        return 0;
    auto* pWidget = static_cast<QWidget*>(pObject);
    if (pWidget != g_pConfigDlg && !g_pConfigDlg->isAncestorOf(pWidget))
        return 0;
    const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
    if (nKey != Qt::Key_Return && nKey != Qt::Key_Enter && nKey != Qt::Key_Escape)
        return 0;
    return 1;
}

ZOLT_EXPORT int ZOLT_CloseDlgByVq(void)
{
    ZoltTrace("ZOLT_CloseDlgByVq......\n");
    if (!g_pConfigDlg)
        return 0;
    g_pConfigDlg->DestroyWindow();
    delete g_pConfigDlg;
    g_pConfigDlg = nullptr;
    return 1;
}
