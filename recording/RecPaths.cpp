/*
 * Builds the folder names of the record tree by joining strings, creates and tests folders through
 * error codes instead of exceptions, and strips logins from URLs; it keeps no state, so the calls
 * do not depend on each other.
 */
#include "recording/RecPaths.h"

#include "compat/ModuleDir.h"
#include "foundation/DevInfo.h"

#include <filesystem>
#include <system_error>

namespace {
constexpr size_t MAX_FOLDER_NAME = 200;

// Cuts a UTF-8 text to at most nMax bytes at a character boundary.
std::string CutUtf8(const std::string& s, size_t nMax)
{
    if (s.size() <= nMax)
        return s;
    size_t n = nMax;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to its lead byte:
    // with a three-byte character at 199 to 201 and nMax 200, n becomes 199 and the whole
    // character goes.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}
} // namespace

std::string RecDeviceFolder(const _DEV_INFO& dev)
{
    const std::string strName = dev.DevType == DEV_TYPE_NVR ? dev.DevId + "-" + dev.DevName : dev.DevName;
    return SafePathComponent(CutUtf8(strName, MAX_FOLDER_NAME));
}

const char* RecTriggerFolder(int nStartType)
{
    if (nStartType < 0 || nStartType > 2)
        return nullptr;
    return REC_TRIGGER_FOLDERS[nStartType];
}

std::string RecTriggerRoot(const std::string& strStoragePath, const std::string& strDevFolder,
                           const char* pszTrigger)
{
    return strStoragePath + "/Record/" + strDevFolder + "/Local/" + pszTrigger;
}

std::string RecDayFolder(const std::string& strStoragePath, const std::string& strDevFolder, const char* pszTrigger,
                         int nYear, int nMonth, int nDay)
{
    return RecTriggerRoot(strStoragePath, strDevFolder, pszTrigger) + "/" + std::to_string(nYear) + "/" +
           std::to_string(nMonth) + "/" + std::to_string(nDay) + "/";
}

bool CreateDirectoryTree(const std::string& strPath)
{
    if (strPath.empty())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(strPath, ec);
    // The folder test decides, not ec, so a folder that was already there, or that another thread
    // made meanwhile, counts as success.
    return IsDirectory(strPath);
}

bool IsDirectory(const std::string& strPath)
{
    std::error_code ec;
    return !strPath.empty() && std::filesystem::is_directory(strPath, ec);
}

std::string UrlForLog(const std::string& strUrl)
{
    const size_t nScheme = strUrl.find("://");
    if (nScheme == std::string::npos)
        return strUrl;
    const size_t nHost = nScheme + 3;
    const size_t nPathStart = strUrl.find('/', nHost);
    // The last '@' before the path ends the login, so a password holding '@' goes completely,
    // while an '@' in the path is left alone.
    const size_t nAt = strUrl.rfind('@', nPathStart == std::string::npos ? std::string::npos : nPathStart);
    if (nAt == std::string::npos || nAt < nHost)
        return strUrl;
    return strUrl.substr(0, nHost) + strUrl.substr(nAt + 1);
}
