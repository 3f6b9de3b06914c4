// The protected form of stored device and platform-account passwords.
//
// A password is encrypted with libsodium's crypto_secretbox under a random
// key that lives in the user's configuration folder (secret.key, mode 0600),
// and written as "VQENC1:" followed by the base64 of nonce and box. Values
// without that mark are taken as plain passwords (files written before
// protection existed) and are protected at the next save.
#pragma once

#include <string>

inline constexpr const char* SECRET_MARK = "VQENC1:";

bool IsProtectedSecret(const std::string& strStored);

// Protects a password; an empty password stays empty. False when the key
// cannot be read or created (the reason in pError).
bool ProtectSecret(const std::string& strPlain, std::string& strStored, std::string* pError = nullptr);

// Turns a stored value back into the password: a protected value is
// decrypted, any other value is the password itself. False when a protected
// value cannot be decrypted (another key, damaged text); strPlain is then "".
bool UnprotectSecret(const std::string& strStored, std::string& strPlain);

// Path of the key file (in GetUserConfigDir()).
std::string GetSecretKeyPath();
