// The pages of the system configuration dialog that other subsystems
// bring (patrol, PTZ protocols, keyboard, alarm and time, broadcast,
// forwarding). A subsystem installs its page with one call,
// SetSysSettingPageFactory, from its module's Install(); the dialog asks
// for every page when it is created and shows a placeholder with the tab's
// title for a page that no one installed.
//
// A page may also derive from CSysSettingPageHooks to hear when the dialog
// is shown and when its tab is selected.
//
// UI thread only.
#pragma once

#include <functional>

class QWidget;

// The tabs, in the dialog's order.
enum class ESysSettingTab : int {
    SavePath = 0,
    Patrol = 1,
    PtzProtocol = 2,
    Keyboard = 3,
    SwitchStream = 4,
    AlarmAudio = 5,
    Broadcast = 6,
    Forward = 7,
};
inline constexpr int SYS_SETTING_TAB_COUNT = 8;

// Makes the page of a tab; pParent is the dialog.
using SysSettingPageFactory = std::function<QWidget*(QWidget* pParent)>;

// Installs (or, with an empty function, removes) the page of a tab.
void SetSysSettingPageFactory(ESysSettingTab eTab, SysSettingPageFactory fn);
const SysSettingPageFactory& GetSysSettingPageFactory(ESysSettingTab eTab);

class CSysSettingPageHooks {
public:
    virtual ~CSysSettingPageHooks() = default;
    // The dialog is being shown.
    virtual void OnSettingDialogShown() {}
    // The page's tab is selected (just before the page shows).
    virtual void OnTabSelected() {}
};
