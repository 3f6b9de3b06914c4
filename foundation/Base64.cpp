/*
 * Converts bytes to base64 text and back. The two raw functions work on buffers the caller has
 * sized, while the std::string forms allocate the buffer, call them and keep only the length they
 * return. Encoding indexes kAlphabet directly; decoding uses a reverse table built from that same
 * string, so the two directions cannot drift apart.
 */
#include "foundation/Base64.h"

#include <vector>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: 'A' gives 0, '/' gives 63, and 255 marks a character outside the alphabet.
// An index must be below 128.
struct DecodeTable {
    unsigned char v[128];
    DecodeTable()
    {
        for (unsigned char& c : v)
            c = 255;
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    }
};

const DecodeTable& Table()
{
    static const DecodeTable t;
    return t;
}

} // namespace

int Base64Encode(const unsigned char* pData, int n, char* pOut)
{
    int nOut = 0;
    int i = 0;
    for (; i + 2 < n; i += 3) {
        unsigned b0 = pData[i], b1 = pData[i + 1], b2 = pData[i + 2];
        pOut[nOut++] = kAlphabet[b0 >> 2];
        pOut[nOut++] = kAlphabet[(b0 & 3) << 4 | b1 >> 4];
        pOut[nOut++] = kAlphabet[(b1 & 15) << 2 | b2 >> 6];
        pOut[nOut++] = kAlphabet[b2 & 63];
    }
    // One byte is left: its low two bits are filled up with zeros, so "M" (0x4D) gives the values
    // 19 and 16, hence "TQ==".
    if (n - i == 1) {
        unsigned b0 = pData[i];
        pOut[nOut++] = kAlphabet[b0 >> 2];
        pOut[nOut++] = kAlphabet[(b0 & 3) << 4];
        pOut[nOut++] = '=';
        pOut[nOut++] = '=';
    } else if (n - i == 2) {
        unsigned b0 = pData[i], b1 = pData[i + 1];
        pOut[nOut++] = kAlphabet[b0 >> 2];
        pOut[nOut++] = kAlphabet[(b0 & 3) << 4 | b1 >> 4];
        pOut[nOut++] = kAlphabet[(b1 & 15) << 2];
        pOut[nOut++] = '=';
    }
    pOut[nOut] = '\0';
    return nOut;
}

int Base64Decode(const char* pText, int nLength, unsigned char* pOut)
{
    int nState = 0;
    int nBytes = 0;
    // Holds the upper bits of the next byte until another character completes it. For "TQ==", T
    // leaves 76 here and Q makes it 76 | 1 = 77, which is "M".
    unsigned char cur = 0;
    for (int i = 0; i < nLength; ++i) {
        unsigned char c = static_cast<unsigned char>(pText[i]);
        if (c == '=')
            break;
        // The range test comes first because the table ends at 127. A skipped character leaves
        // nState alone, so a line break may fall inside a group.
        if (c >= 0x80 || Table().v[c] == 255)
            continue;
        unsigned v = Table().v[c];
        switch (nState) {
        case 0:
            cur = static_cast<unsigned char>(v << 2);
            break;
        case 1:
            pOut[nBytes++] = static_cast<unsigned char>(cur | v >> 4);
            cur = static_cast<unsigned char>(v << 4);
            break;
        case 2:
            pOut[nBytes++] = static_cast<unsigned char>(cur | v >> 2);
            cur = static_cast<unsigned char>(v << 6);
            break;
        default:
            pOut[nBytes++] = static_cast<unsigned char>(cur | v);
            break;
        }
        nState = (nState + 1) & 3;
    }
    // A partly filled byte (after "=" or a cut text) is not a whole byte.
    pOut[nBytes] = '\0';
    return nBytes;
}

int Base64Length(int n, bool bEncode)
{
    if (bEncode)
        return n / 3 * 4 + (n % 3 ? 4 : 0);
    // Padding counts as data here: "TQ==" gives 3, though the decoder returns 1.
    return n / 4 * 3;
}

std::string Base64EncodeText(const std::string& strBytes)
{
    std::vector<char> out(static_cast<size_t>(Base64Length(static_cast<int>(strBytes.size()), true)) + 1);
    int n = Base64Encode(reinterpret_cast<const unsigned char*>(strBytes.data()), static_cast<int>(strBytes.size()),
                         out.data());
    return std::string(out.data(), static_cast<size_t>(n));
}

std::string Base64DecodeText(const std::string& strText)
{
    std::vector<unsigned char> out(strText.size() * 3 / 4 + 4);
    int n = Base64Decode(strText.data(), static_cast<int>(strText.size()), out.data());
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}
