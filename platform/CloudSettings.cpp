#include "platform/CloudSettings.h"

#include "foundation/Log.h"
#include "foundation/Registry.h"

#include <mutex>

namespace {
std::mutex g_mtxSettings;
CCloudSettings g_settings;

constexpr const char* CLOUD_KEY = "Software\\VQ\\Cloud";

// A port as an operator writes it: the registry's number form ("dword:8443")
// or plain text ("8443", blanks around it allowed). A value that is there
// but is no port keeps the default, and the log says so.
void ReadPort(CRegistry& reg, const char* pszName, int& nPort)
{
    int32_t n = 0;
    std::string strText;
    bool bRead = reg.ReadInt(pszName, n);
    if (!bRead && reg.Read(pszName, strText)) {
        const size_t b = strText.find_first_not_of(" \t");
        const size_t e = strText.find_last_not_of(" \t");
        const std::string strDigits = b == std::string::npos ? std::string() : strText.substr(b, e - b + 1);
        if (!strDigits.empty() && strDigits.size() <= 5 &&
            strDigits.find_first_not_of("0123456789") == std::string::npos) {
            n = std::stoi(strDigits);
            bRead = true;
        }
    } else if (!bRead && !reg.ValueExists(pszName)) {
        return;
    }
    if (bRead && n > 0 && n < 65536) {
        nPort = n;
        return;
    }
    WriteLog(LOG_ERROR, "cloud settings: %s is no port (1 to 65535), %d is used", pszName, nPort);
}
} // namespace

CCloudSettings LoadCloudSettings()
{
    CCloudSettings s;
    CRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenForRead(HKEY_CURRENT_USER, CLOUD_KEY))
        return s;
    ReadPort(reg, "Port", s.nPort);
    ReadPort(reg, "AlarmPort", s.nAlarmPort);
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
