/*
 * Encrypts and decrypts short texts with libsodium under one key per key-file path, which is read
 * from disk or created the first time it is needed. Both directions take the key from GetKey under
 * a mutex, then work on a local copy outside the lock and wipe that copy afterwards. The stored
 * text is a mark plus the base64 of nonce, authentication code and ciphertext; the mark alone
 * decides whether a value is decrypted or passed through.
 */
#include "foundation/Secret.h"

#include "compat/AtomicFile.h"
#include "compat/ModuleDir.h"
#include "foundation/Base64.h"

#include <sodium.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

namespace {

constexpr size_t KEY_BYTES = crypto_secretbox_KEYBYTES;
constexpr size_t NONCE_BYTES = crypto_secretbox_NONCEBYTES;
constexpr size_t MAC_BYTES = crypto_secretbox_MACBYTES;
const char* const KEY_FILE_MARK = "VQKEY1:";

// Covers the cache and the whole read-or-create sequence, so two threads of this process cannot
// each create a key and overwrite the other's.
std::mutex s_mtxKey;

// Keys by key-file path: the configuration folder can differ between runs
// of the tests, and one process never needs more than a handful.
std::map<std::string, std::string>& KeyCache()
{
    static std::map<std::string, std::string> s;
    return s;
}

// Trailing line ends and spaces are dropped first, because GetKey writes the key with a final
// newline. The result must decode to exactly KEY_BYTES; strKey may hold a partial value when this
// returns false.
bool ParseKeyFile(const std::string& strText, std::string& strKey)
{
    std::string s = strText;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    if (s.rfind(KEY_FILE_MARK, 0) != 0)
        return false;
    strKey = Base64DecodeText(s.substr(std::char_traits<char>::length(KEY_FILE_MARK)));
    return strKey.size() == KEY_BYTES;
}

// The key, created on first use. Called with s_mtxKey held.
bool GetKey(std::string& strKey, std::string* pError)
{
    // sodium_init gives 1 when the library is already initialised, so only a negative result is a
    // failure.
    if (sodium_init() < 0) {
        if (pError)
            *pError = "libsodium cannot be initialised";
        return false;
    }
    const std::string strPath = GetSecretKeyPath();
    auto it = KeyCache().find(strPath);
    if (it != KeyCache().end()) {
        strKey = it->second;
        return true;
    }
    std::string strText;
    if (ReadWholeFile(strPath, strText)) {
        if (!ParseKeyFile(strText, strKey)) {
            // Never replace a damaged key file: every password it protects
            // would be lost for good.
            if (pError)
                *pError = "the key file " + strPath + " is damaged";
            return false;
        }
        KeyCache()[strPath] = strKey;
        return true;
    }
    // A file that exists but could not be read must not fall through to key creation below, which
    // would replace it.
    if (FileExists(strPath)) {
        if (pError)
            *pError = "the key file " + strPath + " cannot be read";
        return false;
    }
    std::string strDir = GetUserConfigDir();
    if (!CreateDirectoryRecursive(strDir)) {
        if (pError)
            *pError = "cannot create " + strDir;
        return false;
    }
    ::chmod(strDir.c_str(), 0700);
    strKey.assign(KEY_BYTES, '\0');
    randombytes_buf(strKey.data(), strKey.size());
    // The key enters the cache only after it is on disk; otherwise passwords could be encrypted
    // under a key that is lost when the process ends.
    if (!WriteFileAtomic(strPath, KEY_FILE_MARK + Base64EncodeText(strKey) + "\n", pError, 0600))
        return false;
    KeyCache()[strPath] = strKey;
    return true;
}

} // namespace

std::string GetSecretKeyPath()
{
    return GetUserConfigDir() + "secret.key";
}

bool IsProtectedSecret(const std::string& strStored)
{
    return strStored.rfind(SECRET_MARK, 0) == 0;
}

bool ProtectSecret(const std::string& strPlain, std::string& strStored, std::string* pError)
{
    strStored.clear();
    if (strPlain.empty())
        return true;
    std::string strKey;
    {
        std::lock_guard lock(s_mtxKey);
        if (!GetKey(strKey, pError))
            return false;
    }
    // Layout is nonce, then authentication code, then ciphertext. With libsodium's 24-byte nonce
    // and 16-byte code, an 8-character password gives 48 bytes before base64.
    std::string strOut(NONCE_BYTES + MAC_BYTES + strPlain.size(), '\0');
    auto* pOut = reinterpret_cast<unsigned char*>(strOut.data());
    // A fresh nonce for each call is required by secretbox, and makes the same password produce a
    // different stored text every time.
    randombytes_buf(pOut, NONCE_BYTES);
    crypto_secretbox_easy(pOut + NONCE_BYTES, reinterpret_cast<const unsigned char*>(strPlain.data()),
                          strPlain.size(), pOut, reinterpret_cast<const unsigned char*>(strKey.data()));
    sodium_memzero(strKey.data(), strKey.size());
    strStored = SECRET_MARK + Base64EncodeText(strOut);
    return true;
}

bool UnprotectSecret(const std::string& strStored, std::string& strPlain)
{
    strPlain.clear();
    if (!IsProtectedSecret(strStored)) {
        strPlain = strStored;
        return true;
    }
    std::string strBox = Base64DecodeText(strStored.substr(std::char_traits<char>::length(SECRET_MARK)));
    // Keeps the size subtraction below from wrapping around. A box of exactly this length is
    // accepted and stands for an empty text.
    if (strBox.size() < NONCE_BYTES + MAC_BYTES)
        return false;
    std::string strKey;
    {
        std::lock_guard lock(s_mtxKey);
        if (!GetKey(strKey, nullptr))
            return false;
    }
    std::string strOut(strBox.size() - NONCE_BYTES - MAC_BYTES, '\0');
    const auto* pBox = reinterpret_cast<const unsigned char*>(strBox.data());
    int r = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(strOut.data()), pBox + NONCE_BYTES,
                                       strBox.size() - NONCE_BYTES, pBox,
                                       reinterpret_cast<const unsigned char*>(strKey.data()));
    sodium_memzero(strKey.data(), strKey.size());
    // The authentication code did not match, so strPlain stays empty as cleared at the start.
    if (r != 0)
        return false;
    strPlain = std::move(strOut);
    return true;
}
