// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <cstddef>
#include <string>

// Writes the base64 text of n bytes and a terminating NUL into out, which
// must hold 4 * ceil(n / 3) + 1 bytes. Returns the characters written.
int Base64Encode(const unsigned char* pData, int n, char* pOut);

// Decodes up to nLength characters into out. Bytes outside the alphabet are
// skipped; decoding stops at the first "=". Returns the number of whole
// bytes and writes a NUL after them, so out needs nLength * 3 / 4 + 1 bytes.
int Base64Decode(const char* pText, int nLength, unsigned char* pOut);

// With bEncode the encoded length of n bytes (n / 3 * 4, plus 4 when n is
// not a multiple of 3); without it the decoded length n / 4 * 3.
int Base64Length(int n, bool bEncode);

// Convenience forms on std::string.
std::string Base64EncodeText(const std::string& strBytes);
std::string Base64DecodeText(const std::string& strText);
