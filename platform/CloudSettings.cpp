#include "platform/CloudSettings.h"

#include "foundation/Registry.h"

#include <mutex>

namespace {
std::mutex g_mtxSettings;
CCloudSettings g_settings;

constexpr const char* CLOUD_KEY = "Software\\VQ\\Cloud";
} // namespace

CCloudSettings LoadCloudSettings()
{
    CCloudSettings s;
    CRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenForRead(HKEY_CURRENT_USER, CLOUD_KEY))
        return s;
    int32_t n = 0;
    if (reg.ReadInt("Port", n) && n > 0 && n < 65536)
        s.nPort = n;
    if (reg.ReadInt("AlarmPort", n) && n > 0 && n < 65536)
        s.nAlarmPort = n;
    reg.Read("ReportHost", s.strReportHost);
    reg.Read("WebHost", s.strWebHost);
    reg.Read("LoginKey", s.strLoginKey);
    reg.Read("CaFile", s.strCaFile);
    return s;
}

CCloudSettings GetCloudSettings()
{
    std::lock_guard lock(g_mtxSettings);
    return g_settings;
}

void SetCloudSettings(const CCloudSettings& settings)
{
    std::lock_guard lock(g_mtxSettings);
    g_settings = settings;
}
