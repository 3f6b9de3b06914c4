/*
 * Keeps registry-like keys and values in an INI file through QSettings, and manages the desktop
 * autostart entry. Open or OpenForRead sets the settings object and the group; reading, writing
 * and deleting values then build a full key from that group and leave their outcome through
 * Record. Without an open key those calls fail. The partner and language helpers run such a cycle
 * on a local object, while the autostart functions bypass the class and work on a file of their
 * own.
 */
#include "foundation/Registry.h"

#include "compat/AtomicFile.h"
#include "compat/ModuleDir.h"

#include <QSettings>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

const char* const REG_KEY_PARTNER = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lusko\\Windows";
const char* const REG_KEY_LANGUAGE = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VQ";
const char* const REG_KEY_RUN = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const REG_KEY_SETTINGS = "Software\\VQ\\Settings";

namespace {

// The prefix alone tells numbers from texts: a text written as "dword:5" is refused by Read and
// comes back from ReadInt as 5.
constexpr const char* DWORD_PREFIX = "dword:";

const char* RootName(HKEY_ROOT hRoot)
{
    switch (hRoot) {
    case HKEY_CLASSES_ROOT:
        return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER:
        return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE";
    }
    return "HKEY_LOCAL_MACHINE";
}

// "A\\B\\C" under a root -> "ROOT/A/B/C"; empty parts are dropped.
std::string GroupOf(HKEY_ROOT hRoot, const std::string& strSubKey)
{
    // "Software\\VQ\\Settings" under HKEY_CURRENT_USER gives
    // "HKEY_CURRENT_USER/Software/VQ/Settings"; a doubled or trailing separator gives the same
    // group, and an empty subkey gives the root itself.
    std::string strGroup = RootName(hRoot);
    std::string strPart;
    auto flush = [&] {
        if (!strPart.empty())
            strGroup += "/" + strPart;
        strPart.clear();
    };
    for (char c : strSubKey) {
        if (c == '\\' || c == '/')
            flush();
        else
            strPart += c;
    }
    // The last part has no separator after it, so it is added here.
    flush();
    return strGroup;
}

QString Q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string S(const QString& s)
{
    return s.toUtf8().toStdString();
}

} // namespace

std::string GetRegistryFilePath()
{
    return GetUserConfigDir() + "registry.ini";
}

// The group is set but no file is open yet, so values can be reached only after Open or
// OpenForRead.
CRegistry::CRegistry(HKEY_ROOT hRoot) : m_strGroup(RootName(hRoot)) {}

CRegistry::~CRegistry()
{
    Close();
}

void CRegistry::Record(int32_t lResult, uint32_t dwType, uint32_t dwSize)
{
    m_lLastResult = lResult;
    m_dwLastType = dwType;
    m_dwLastSize = dwSize;
}

// Builds the full path of a value from the file's top level. Since separators become '_', the
// names "a/b" and "a_b" address the same entry.
std::string CRegistry::ValueKey(const std::string& strName) const
{
    // A value name cannot hold the group separator of the INI file.
    std::string strKey = strName;
    std::replace(strKey.begin(), strKey.end(), '/', '_');
    std::replace(strKey.begin(), strKey.end(), '\\', '_');
    if (strKey.empty())
        strKey = "@"; // the key's default value
    return m_strGroup + "/" + strKey;
}

// Success records no result and leaves m_strKeyPath alone; only OpenForRead sets that path. On
// failure the object stays closed.
bool CRegistry::Open(HKEY_ROOT hRoot, const std::string& strSubKey)
{
    Close();
    if (!CreateDirectoryRecursive(GetUserConfigDir())) {
        Record(REG_ACCESS_DENIED, 0, 0);
        return false;
    }
    m_pSettings = std::make_unique<QSettings>(Q(GetRegistryFilePath()), QSettings::IniFormat);
    if (m_pSettings->status() != QSettings::NoError) {
        m_pSettings.reset();
        Record(REG_ACCESS_DENIED, 0, 0);
        return false;
    }
    m_strGroup = GroupOf(hRoot, strSubKey);
    return true;
}

bool CRegistry::OpenForRead(HKEY_ROOT hRoot, const std::string& strSubKey)
{
    Close();
    m_strKeyPath = strSubKey;
    // QSettings accepts a missing file as an empty one, so this check comes first to tell a
    // missing file from an unusable one.
    if (!FileExists(GetRegistryFilePath())) {
        Record(REG_FILE_NOT_FOUND, 0, 0);
        return false;
    }
    auto pSettings = std::make_unique<QSettings>(Q(GetRegistryFilePath()), QSettings::IniFormat);
    if (pSettings->status() != QSettings::NoError) {
        Record(REG_ACCESS_DENIED, 0, 0);
        return false;
    }
    std::string strGroup = GroupOf(hRoot, strSubKey);
    pSettings->beginGroup(Q(strGroup));
    bool bExists = !pSettings->childKeys().isEmpty() || !pSettings->childGroups().isEmpty();
    // The group must be left again: ValueKey returns full paths, which would otherwise be looked
    // up below the group a second time.
    pSettings->endGroup();
    if (!bExists) {
        Record(REG_FILE_NOT_FOUND, 0, 0);
        return false;
    }
    m_pSettings = std::move(pSettings);
    m_strGroup = strGroup;
    Record(REG_SUCCESS, 0, 0);
    return true;
}

void CRegistry::Close()
{
    // Calling this on a closed object does nothing, so an explicit Close before the destructor is
    // harmless.
    if (m_pSettings) {
        m_pSettings->sync();
        m_pSettings.reset();
    }
}

bool CRegistry::Read(const std::string& strName, std::string& strOut)
{
    if (!m_pSettings) {
        Record(REG_INVALID_HANDLE, 0, 0);
        return false;
    }
    QVariant v = m_pSettings->value(Q(ValueKey(strName)));
    if (!v.isValid()) {
        Record(REG_FILE_NOT_FOUND, 0, 0);
        return false;
    }
    std::string strValue = S(v.toString());
    if (strValue.rfind(DWORD_PREFIX, 0) == 0) {
        Record(REG_FILE_NOT_FOUND, REG_DWORD, 4); // not a text value
        return false;
    }
    // The size counts UTF-8 bytes plus a terminator: 199 ASCII letters make 200 and fit, but 100
    // two-byte letters make 201 and fail with REG_MORE_DATA.
    uint32_t dwSize = static_cast<uint32_t>(strValue.size() + 1);
    if (dwSize > READ_BUFFER) {
        Record(REG_MORE_DATA, REG_SZ, dwSize);
        return false;
    }
    Record(REG_SUCCESS, REG_SZ, dwSize);
    strOut = strValue;
    return true;
}

bool CRegistry::Write(const std::string& strName, const std::string& strValue)
{
    uint32_t dwSize = static_cast<uint32_t>(strValue.size() + 1);
    if (!m_pSettings) {
        Record(REG_INVALID_HANDLE, REG_SZ, dwSize);
        return false;
    }
    m_pSettings->setValue(Q(ValueKey(strName)), Q(strValue));
    // setValue changes only the copy in memory; the sync writes the file, and the status means
    // something for this write only after it.
    m_pSettings->sync();
    bool bOk = m_pSettings->status() == QSettings::NoError;
    Record(bOk ? REG_SUCCESS : REG_ACCESS_DENIED, REG_SZ, dwSize);
    return bOk;
}

bool CRegistry::ReadInt(const std::string& strName, int32_t& nOut)
{
    if (!m_pSettings) {
        Record(REG_INVALID_HANDLE, 0, 0);
        return false;
    }
    QVariant v = m_pSettings->value(Q(ValueKey(strName)));
    std::string strValue = v.isValid() ? S(v.toString()) : std::string();
    // A text value fails like a missing one, but the recorded type tells them apart: REG_SZ for a
    // text, 0 for nothing there.
    if (!v.isValid() || strValue.rfind(DWORD_PREFIX, 0) != 0) {
        Record(REG_FILE_NOT_FOUND, v.isValid() ? uint32_t{REG_SZ} : 0u, 0);
        return false;
    }
    bool bOk = false;
    // Skips the six characters of the prefix and reads a signed decimal: "dword:-5" gives -5 and
    // "dword:00000010" gives 10. Other text, or a number beyond 32 bits, fails and leaves nOut
    // unchanged.
    int32_t n = Q(strValue.substr(6)).toInt(&bOk);
    Record(bOk ? REG_SUCCESS : REG_FILE_NOT_FOUND, REG_DWORD, 4);
    if (bOk)
        nOut = n;
    return bOk;
}

bool CRegistry::WriteInt(const std::string& strName, int32_t nValue)
{
    if (!m_pSettings) {
        Record(REG_INVALID_HANDLE, REG_DWORD, 4);
        return false;
    }
    m_pSettings->setValue(Q(ValueKey(strName)), Q(DWORD_PREFIX + std::to_string(nValue)));
    m_pSettings->sync();
    bool bOk = m_pSettings->status() == QSettings::NoError;
    Record(bOk ? REG_SUCCESS : REG_ACCESS_DENIED, REG_DWORD, 4);
    return bOk;
}

bool CRegistry::DeleteValue(const std::string& strName)
{
    if (!m_pSettings) {
        Record(REG_INVALID_HANDLE, 0, 0);
        return false;
    }
    QString strKey = Q(ValueKey(strName));
    // Removing an absent key raises no error in QSettings, so absence has to be tested beforehand.
    if (!m_pSettings->contains(strKey)) {
        Record(REG_FILE_NOT_FOUND, 0, 0);
        return false;
    }
    m_pSettings->remove(strKey);
    m_pSettings->sync();
    bool bOk = m_pSettings->status() == QSettings::NoError;
    Record(bOk ? REG_SUCCESS : REG_ACCESS_DENIED, 0, 0);
    return bOk;
}

// Leaves the recorded result untouched, and answers false for a closed key too.
bool CRegistry::ValueExists(const std::string& strName)
{
    return m_pSettings && m_pSettings->contains(Q(ValueKey(strName)));
}

// Uses its own settings object, so no key need be open. An empty strSubKey names the whole root
// and removes all of its keys.
bool CRegistry::DeleteKey(HKEY_ROOT hRoot, const std::string& strSubKey)
{
    QSettings settings(Q(GetRegistryFilePath()), QSettings::IniFormat);
    QString strGroup = Q(GroupOf(hRoot, strSubKey));
    settings.beginGroup(strGroup);
    bool bExists = !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty();
    settings.endGroup();
    if (!bExists) {
        Record(REG_FILE_NOT_FOUND, 0, 0);
        return false;
    }
    settings.remove(strGroup);
    settings.sync();
    bool bOk = settings.status() == QSettings::NoError;
    Record(bOk ? REG_SUCCESS : REG_ACCESS_DENIED, 0, 0);
    return bOk;
}

bool ReadPartnerNumber(std::string& strOut)
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    std::string strValue;
    if (!reg.OpenForRead(HKEY_LOCAL_MACHINE, REG_KEY_PARTNER) || !reg.Read("Number", strValue))
        return false;
    // Works on the local copy. The cast matters because toupper is undefined for negative char
    // values, which bytes above 0x7F can be.
    for (char& c : strValue)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    strOut = strValue;
    return true;
}

std::string ReadLanguageValue()
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    std::string strValue;
    // A failed Read leaves strValue empty, so a missing value and an empty one look the same to
    // the caller.
    if (reg.OpenForRead(HKEY_LOCAL_MACHINE, REG_KEY_LANGUAGE))
        reg.Read("Language", strValue);
    return strValue;
}

bool WriteLanguageValue(const std::string& strValue)
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    return reg.Open(HKEY_LOCAL_MACHINE, REG_KEY_LANGUAGE) && reg.Write("Language", strValue);
}

namespace {

std::string AutostartDir()
{
    const char* p = std::getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset; with HOME=/home/user the result is then
    // "/home/user/.config/autostart/".
    std::string strBase = (p && *p) ? std::string(p) : std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/.config";
    return strBase + "/autostart/";
}

// Quotes a path for the Exec key of a desktop entry: inside double quotes,
// '"', '`', '$' and '\' are escaped by a backslash, and the key's own
// escaping doubles each backslash once more.
std::string QuoteExecArg(const std::string& strPath)
{
    std::string strQuoted = "\"";
    for (char c : strPath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            strQuoted += '\\';
        strQuoted += c;
    }
    strQuoted += '"';
    // Second pass, over the quoted text: a '$' in the path became "\$" above and ends as "\\$",
    // while a single backslash ends as four.
    std::string strEscaped;
    for (char c : strQuoted) {
        if (c == '\\')
            strEscaped += '\\';
        strEscaped += c;
    }
    return strEscaped;
}

bool IsSafeForEntry(const std::string& strPath)
{
    // The unsigned type lets UTF-8 bytes above 0x7F pass; as signed chars they would be negative
    // and fail the test against 0x20.
    for (unsigned char c : strPath)
        if (c < 0x20 || c == 0x7F || c == '%')
            return false; // control characters break the entry; '%' starts a field code
    return !strPath.empty() && strPath[0] == '/';
}

} // namespace

std::string GetAutoRunEntryPath()
{
    return AutostartDir() + "VQ.desktop";
}

bool IsAutoRunSet()
{
    std::string strText;
    if (!ReadWholeFile(GetAutoRunEntryPath(), strText))
        return false;
    // The leading newline anchors the key at the start of a line, so "TryExec=" does not match.
    // The pattern is six characters long, hence the offset 6 below.
    size_t nPos = strText.find("\nExec=");
    if (nPos == std::string::npos)
        return false;
    size_t nEnd = strText.find('\n', nPos + 6);
    std::string strExec = strText.substr(nPos + 6, nEnd == std::string::npos ? std::string::npos : nEnd - nPos - 6);
    // Hidden=true marks a desktop entry as deleted, so it counts as not set. The command is only
    // checked for being non-empty, not compared with this executable.
    return !strExec.empty() && strText.find("\nHidden=true") == std::string::npos;
}

// Replaces an existing entry. The path is the one at the time of the call, so a moved executable
// needs a new call.
bool SetAutoRun()
{
    std::string strExe = GetModuleFilePath();
    if (!IsSafeForEntry(strExe) || !CreateDirectoryRecursive(AutostartDir()))
        return false;
    std::string strEntry = "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=VQ\n"
                           "Exec=" +
                           QuoteExecArg(strExe) +
                           "\n"
                           "X-GNOME-Autostart-enabled=true\n";
    return WriteFileAtomic(GetAutoRunEntryPath(), strEntry);
}

bool DeleteAutoRun()
{
    std::string strPath = GetAutoRunEntryPath();
    // An entry that is already gone counts as success, so repeated calls return true.
    if (!FileExists(strPath))
        return true;
    return std::remove(strPath.c_str()) == 0;
}
