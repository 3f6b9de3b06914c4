/*
 * Loads a configuration plug-in on demand, shows its window inside a caller's widget and lets it
 * see the application's events while that window is up. One static record holds the library
 * handle, the resolved exports, the event filter and the shown flag. A show call closes the old
 * window, loads the library if needed, logs in, shows the new window and then installs the filter.
 * Teardown goes filter, window, library, because the filter and the window both run code inside
 * the library.
 */
#include "sdk/harlix/Harlix.h"

#include "compat/ModuleDir.h"

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>

namespace {

// The plug-in's interface (its header belongs to the plug-in's own
// deliverable; these are the same plain C types).
struct ZoltRect {
    int left;
    int top;
    int right;
    int bottom;
};
struct ZoltMsg {
    void* pTarget;
    void* pEvent;
};
using PfnLoadLanguage = int (*)(int);
using PfnConfigInitVq = long (*)(const char*, int, const char*, const char*);
using PfnShowConfigByVq = int (*)(long, QWidget*, ZoltRect);
using PfnPreTranslate = int (*)(ZoltMsg*);
using PfnCloseDlg = int (*)();

// The plug-in's own codes: 0 Simplified Chinese, 1 Traditional, 2 English.
int PluginLanguage(Language_Code code)
{
    // Codes 1 and 2 change places between the two sides: HX_LANG_OTHER (1) becomes 2 and
    // HX_LANG_TRADITIONAL_CHINESE (2) becomes 1. An unknown code falls to English as well.
    switch (code) {
    case HX_LANG_SIMPLIFIED_CHINESE: return 0;
    case HX_LANG_TRADITIONAL_CHINESE: return 1;
    default: return 2;
    }
}

class CPreTranslateFilter : public QObject {
public:
    explicit CPreTranslateFilter(PfnPreTranslate pfn) : m_pfn(pfn) {}
    bool eventFilter(QObject* pTarget, QEvent* pEvent) override
    {
        ZoltMsg msg{pTarget, pEvent};
        // A non-zero answer makes Qt stop the event here, so its target does not get it; zero lets
        // it travel on.
        return m_pfn && m_pfn(&msg) != 0;
    }

private:
    PfnPreTranslate m_pfn;
};

struct SPlugin {
    // Not null means that the function pointers below are set too, since Load stores the record
    // only when it is complete.
    void* pLib = nullptr;
    PfnLoadLanguage LoadLanguage = nullptr;
    PfnConfigInitVq ConfigInitVq = nullptr;
    PfnShowConfigByVq ShowConfigByVq = nullptr;
    PfnPreTranslate PreTranslate = nullptr;
    PfnCloseDlg CloseDlg = nullptr;
    std::unique_ptr<CPreTranslateFilter> pFilter;
    bool bShown = false;
};

SPlugin s_plugin;
std::string s_strPath;
std::string s_strError;
// Kept outside SPlugin, so the choice outlives an unload and can be made before the first load.
Language_Code s_eLanguage = HX_LANG_SIMPLIFIED_CHINESE;

bool Load()
{
    if (s_plugin.pLib)
        return true;
    const std::string strPath = HX_PluginPath();
    void* pLib = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pLib) {
        const char* psz = dlerror();
        s_strError = psz ? psz : strPath + ": cannot be loaded";
        return false;
    }
    // Filled in a local first: when an export is missing, s_plugin stays empty and the next call
    // tries the load again.
    SPlugin p;
    p.pLib = pLib;
    p.LoadLanguage = reinterpret_cast<PfnLoadLanguage>(dlsym(pLib, "ZOLT_LoadLanguage"));
    p.ConfigInitVq = reinterpret_cast<PfnConfigInitVq>(dlsym(pLib, "ZOLT_ConfigInitVq"));
    p.ShowConfigByVq = reinterpret_cast<PfnShowConfigByVq>(dlsym(pLib, "ZOLT_ShowConfigByVq"));
    p.PreTranslate = reinterpret_cast<PfnPreTranslate>(dlsym(pLib, "DllPreTranslateMessage"));
    p.CloseDlg = reinterpret_cast<PfnCloseDlg>(dlsym(pLib, "ZOLT_CloseDlgByVq"));
    // ZOLT_MoveWindow is only checked for being there; its address is not kept.
    if (!p.LoadLanguage || !p.ConfigInitVq || !p.ShowConfigByVq || !p.PreTranslate || !p.CloseDlg ||
        !dlsym(pLib, "ZOLT_MoveWindow")) {
        s_strError = strPath + ": not the recorder configuration plug-in (an export is missing)";
        dlclose(pLib);
        return false;
    }
    s_strError.clear();
    s_plugin = std::move(p);
    s_plugin.LoadLanguage(PluginLanguage(s_eLanguage));
    return true;
}

void StopFilter()
{
    if (s_plugin.pFilter) {
        // qApp is null once the application object is gone; the filter itself is still deleted
        // then.
        if (qApp)
            qApp->removeEventFilter(s_plugin.pFilter.get());
        s_plugin.pFilter.reset();
    }
}

} // namespace

int HX_LoadLanguage(Language_Code code)
{
    s_eLanguage = code;
    if (s_plugin.pLib)
        s_plugin.LoadLanguage(PluginLanguage(code));
    return 1;
}

int HX_ShowConfigByVq(const char* pszUser, const char* pszAddress, unsigned short nPort, QWidget* pParent,
                      const char* pszPassword)
{
    HX_HideConfigByVq();
    if (!Load())
        return HX_NO_PLUGIN;
    const long nHandle = s_plugin.ConfigInitVq(pszAddress ? pszAddress : "", nPort, pszUser ? pszUser : "",
                                               pszPassword ? pszPassword : "");
    const QRect rc = pParent ? pParent->rect() : QRect();
    // QRect::right() is left + width - 1, so the edges are computed here: left 0 and width 640
    // give right 640, not 639.
    const ZoltRect rect{rc.left(), rc.top(), rc.left() + rc.width(), rc.top() + rc.height()};
    if (s_plugin.ShowConfigByVq(0, pParent, rect) != 1)
        return HX_LOGIN_FAILED;
    s_plugin.bShown = true;
    // The filter goes in even when nHandle is not positive, because the window is up in that case
    // too and needs its events.
    s_plugin.pFilter = std::make_unique<CPreTranslateFilter>(s_plugin.PreTranslate);
    qApp->installEventFilter(s_plugin.pFilter.get());
    return nHandle > 0 ? HX_SHOWN : HX_LOGIN_FAILED;
}

int HX_HideConfigByVq()
{
    StopFilter();
    if (s_plugin.pLib && s_plugin.bShown)
        s_plugin.CloseDlg();
    s_plugin.bShown = false;
    return 1;
}

std::string HX_PluginPath()
{
    if (!s_strPath.empty())
        return s_strPath;
    if (const char* psz = std::getenv("VQ_ZOLT_PLUGIN"); psz && *psz)
        return psz;
    return GetModuleDir() + "libZoltConfig.so";
}

void HX_SetPluginPath(const std::string& strPath)
{
    // Load keeps a library that is already open, so a new path takes effect only after an unload.
    if (strPath != s_strPath)
        HX_Unload();
    s_strPath = strPath;
}

bool HX_IsShown()
{
    return s_plugin.bShown;
}

bool HX_IsLoaded()
{
    return s_plugin.pLib != nullptr;
}

std::string HX_LastError()
{
    return s_strError;
}

void HX_Unload()
{
    HX_HideConfigByVq();
    if (!s_plugin.pLib)
        return;
    // Qt may still hold deferred deletions of the plug-in's objects.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    void* pLib = s_plugin.pLib;
    // Clears the handle and the function pointers before the library is unmapped, so HX_IsLoaded
    // and later calls find nothing of it.
    s_plugin = SPlugin{};
    dlclose(pLib);
}
