/*
 * Keeps a page factory per dialog tab in a fixed array, so that storing overwrites a slot and
 * looking up returns a reference into it.
 */
#include "shell/SysSettingPages.h"

#include <array>

namespace {
std::array<SysSettingPageFactory, SYS_SETTING_TAB_COUNT>& Factories()
{
    static std::array<SysSettingPageFactory, SYS_SETTING_TAB_COUNT> s;
    return s;
}
} // namespace

void SetSysSettingPageFactory(ESysSettingTab eTab, SysSettingPageFactory fn)
{
    const int n = static_cast<int>(eTab);
    if (n >= 0 && n < SYS_SETTING_TAB_COUNT)
        Factories()[size_t(n)] = std::move(fn);
}

const SysSettingPageFactory& GetSysSettingPageFactory(ESysSettingTab eTab)
{
    // Shared empty function for a tab outside 0 to 7, so the returned reference stays valid.
    static const SysSettingPageFactory s_none;
    const int n = static_cast<int>(eTab);
    return n >= 0 && n < SYS_SETTING_TAB_COUNT ? Factories()[size_t(n)] : s_none;
}
