/*
 * Finds the program, data and configuration folders from the environment or /proc/self/exe, and
 * makes names fit for use as folders or files. Folder paths get a closing slash so that callers
 * can append a name directly; GetModuleDir returns an empty string when the executable's path
 * cannot be read.
 */
#include "compat/ModuleDir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string s)
{
    if (!s.empty() && s.back() != '/')
        s += '/';
    return s;
}

std::string EnvOr(const char* pszName, const std::string& strDefault)
{
    const char* p = std::getenv(pszName);
    // A variable set to an empty string counts as unset.
    return (p && *p) ? std::string(p) : strDefault;
}

std::string HomeDir()
{
    return EnvOr("HOME", "/tmp");
}

} // namespace

std::string GetModuleFilePath()
{
    // readlink does not say when it cut the name, so grow the buffer while
    // the answer fills it completely.
    for (size_t nSize = 261; nSize <= 65536; nSize *= 2) {
        std::vector<char> buf(nSize);
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        // Only an answer shorter than the buffer is surely whole; one that fills all 261 bytes is
        // read again with 522.
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
    }
    return {};
}

std::string GetModuleDir()
{
    if (const char* p = std::getenv("VQ_MODULE_DIR"); p && *p)
        return WithSlash(p);
    std::string strPath = GetModuleFilePath();
    size_t nPos = strPath.rfind('/');
    if (nPos == std::string::npos)
        return {};
    return strPath.substr(0, nPos + 1);
}

std::string GetDataRoot()
{
    return WithSlash(EnvOr("VQ_DATA_ROOT", HomeDir() + "/VQ"));
}

std::string GetUserConfigDir()
{
    return WithSlash(EnvOr("XDG_CONFIG_HOME", HomeDir() + "/.config")) + "VQ/";
}

bool CreateDirectoryRecursive(const std::string& strPath)
{
    std::error_code ec;
    fs::create_directories(strPath, ec);
    // Judged by the result, so a folder that was already there counts as success. The error_code
    // forms keep both calls from throwing.
    return fs::is_directory(strPath, ec);
}

std::string SafePathComponent(const std::string& strName)
{
    std::string s;
    s.reserve(strName.size());
    // Unsigned, so that the bytes of UTF-8 characters (0x80 and up) are not negative and taken for
    // control characters.
    for (unsigned char c : strName) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F || c == ':')
            s += '_';
        else
            s += static_cast<char>(c);
    }
    size_t nDots = 0;
    // Only the leading run of dots is replaced: ".." becomes "__", and ".a.b" becomes "_a.b".
    while (nDots < s.size() && s[nDots] == '.')
        ++nDots;
    for (size_t i = 0; i < nDots; ++i)
        s[i] = '_';
    if (s.empty())
        s = "_";
    return s;
}
