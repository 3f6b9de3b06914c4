// CRegistry: one open registry key and the outcome of its last operation.
//
// The registry of this client is an INI file read and written through
// QSettings: GetUserConfigDir() + "registry.ini". A key path such as
// "Software\\Microsoft\\Windows\\CurrentVersion\\Run" under a root key
// becomes the INI group "HKEY_LOCAL_MACHINE/Software/Microsoft/...". Values
// are texts (type REG_SZ) or 32-bit numbers (REG_DWORD, stored with a
// "dword:" prefix).
//
// The client uses one object per operation, on the stack: construct with the
// root key, open, read or write, let the destructor close. Only the UI
// thread uses it; nothing here is logged (values may be secrets).
//
// Autostart is not a registry value here: SetAutoRun writes an XDG autostart
// entry ($XDG_CONFIG_HOME/autostart/VQ.desktop) that starts the running
// executable's own path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QSettings;

enum HKEY_ROOT : int {
    HKEY_CLASSES_ROOT = 0,
    HKEY_CURRENT_USER = 1,
    HKEY_LOCAL_MACHINE = 2,
};

enum REG_TYPE : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_DWORD = 4,
};

// Result codes recorded in m_lLastResult.
enum REG_RESULT : int32_t {
    REG_SUCCESS = 0,
    REG_FILE_NOT_FOUND = 2, // key or value missing
    REG_ACCESS_DENIED = 5, // the file cannot be read or written
    REG_INVALID_HANDLE = 6, // no key open
    REG_MORE_DATA = 234, // the value does not fit the buffer
};

class CRegistry {
public:
    explicit CRegistry(HKEY_ROOT hRoot);
    virtual ~CRegistry();

    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // Opens the key for reading and writing; it is created by the first
    // write. Fails only when the registry file cannot be used.
    bool Open(HKEY_ROOT hRoot, const std::string& strSubKey);
    // Opens an existing key for reading: fails when it holds no value and
    // no subkey. Remembers the path.
    bool OpenForRead(HKEY_ROOT hRoot, const std::string& strSubKey);
    void Close();

    // A text value of at most 199 characters (200 bytes with the
    // terminator); a longer or missing value fails and leaves strOut as it
    // was.
    bool Read(const std::string& strName, std::string& strOut);
    bool Write(const std::string& strName, const std::string& strValue);
    bool ReadInt(const std::string& strName, int32_t& nOut);
    bool WriteInt(const std::string& strName, int32_t nValue);
    bool DeleteValue(const std::string& strName);
    bool ValueExists(const std::string& strName);
    // Deletes a subkey of the root with everything in it.
    bool DeleteKey(HKEY_ROOT hRoot, const std::string& strSubKey);

    int32_t GetLastResult() const { return m_lLastResult; }
    uint32_t GetLastType() const { return m_dwLastType; }
    uint32_t GetLastSize() const { return m_dwLastSize; }
    const std::string& GetKeyPath() const { return m_strKeyPath; }

    static constexpr size_t READ_BUFFER = 200;

private:
    void Record(int32_t lResult, uint32_t dwType, uint32_t dwSize);
    std::string ValueKey(const std::string& strName) const;

    int32_t m_lLastResult = 0;
    uint32_t m_dwLastType = 0;
    uint32_t m_dwLastSize = 0;
    std::unique_ptr<QSettings> m_pSettings; // the open key's file; null when closed
    std::string m_strGroup; // the open key as an INI group ("" the root itself)
    std::string m_strKeyPath;
};

// The path of the registry file.
std::string GetRegistryFilePath();

// The registry keys and values the client reads and writes.
extern const char* const REG_KEY_PARTNER; // value "Number"
extern const char* const REG_KEY_LANGUAGE; // value "Language"
extern const char* const REG_KEY_RUN; // value "VQ" (only the name; see SetAutoRun)
extern const char* const REG_KEY_SETTINGS; // client settings with shipped defaults

// The partner value in upper case; false (out unchanged) when it is missing
// or cannot be read.
bool ReadPartnerNumber(std::string& strOut);
// The language text ("" when missing).
std::string ReadLanguageValue();
bool WriteLanguageValue(const std::string& strValue);

// Autostart: an XDG autostart entry starting GetModuleFilePath(). The path
// never comes from a settings file or the title.
std::string GetAutoRunEntryPath();
bool IsAutoRunSet();
bool SetAutoRun();
bool DeleteAutoRun();
