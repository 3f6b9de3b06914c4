/*
 * Converts text between UTF-8 and GB18030 through iconv and measures or cuts UTF-8 text by its
 * GB18030 length. Utf8ToGb and GbToUtf8 each keep a converter per thread, so no lock is needed.
 * The cutting functions build on GbByteLength, which converts the text just to count its bytes
 * unless it is plain ASCII. When iconv has no such converter, text passes through unchanged.
 */
#include "compat/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

// One converter per direction and thread: iconv_open is far too slow to call
// per text when thousands of device fields are converted.
class CConverter {
public:
    CConverter(const char* pszTo, const char* pszFrom) : m_cd(iconv_open(pszTo, pszFrom)) {}
    ~CConverter()
    {
        // iconv_open reports failure as -1, not as null.
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    std::string Convert(std::string_view in, size_t nBadSkip)
    {
        std::string out;
        if (in.empty())
            return out;
        // ASCII is the same in both code pages.
        if (std::all_of(in.begin(), in.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return std::string(in);
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            return std::string(in);
        // Returns the converter to its initial state, since it is shared by all texts of this
        // thread.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // A two-byte UTF-8 character can need four bytes in GB18030, hence twice the input.
        out.resize(in.size() * 2 + 16);
        char* pIn = const_cast<char*>(in.data());
        size_t nIn = in.size();
        size_t nDone = 0;
        while (nIn > 0) {
            // Taken anew on each pass, because a resize may have moved the buffer.
            char* pOut = out.data() + nDone;
            size_t nOutLeft = out.size() - nDone;
            size_t r = iconv(m_cd, &pIn, &nIn, &pOut, &nOutLeft);
            nDone = out.size() - nOutLeft;
            if (r != static_cast<size_t>(-1))
                break;
            // iconv has already moved pIn and nIn past what it converted, so after growing the
            // buffer the loop simply goes on.
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
            } else {
                // EILSEQ or EINVAL (a cut sequence at the end): write '?' and
                // step over the bad bytes, then carry on.
                if (nDone + 1 > out.size())
                    out.resize(out.size() * 2);
                out[nDone++] = '?';
                // Never steps past the end of the input. With a skip of 1, the UTF-8 bytes 'a',
                // 0xFF, 'b' become "a?b".
                size_t nSkip = nIn < nBadSkip ? nIn : nBadSkip;
                pIn += nSkip;
                nIn -= nSkip;
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        out.resize(nDone);
        return out;
    }

private:
    iconv_t m_cd;
};

size_t Utf8SeqLen(unsigned char c)
{
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    if ((c & 0xF8) == 0xF0)
        return 4;
    // A stray continuation byte or an impossible lead byte counts as one, so a scan always moves
    // on.
    return 1;
}

} // namespace

std::string Utf8ToGb(std::string_view strUtf8)
{
    thread_local CConverter conv("GB18030", "UTF-8");
    return conv.Convert(strUtf8, 1);
}

std::string GbToUtf8(std::string_view strGb)
{
    thread_local CConverter conv("UTF-8", "GB18030");
    return conv.Convert(strGb, 1);
}

size_t GbByteLength(std::string_view strUtf8)
{
    bool bAscii = true;
    for (unsigned char c : strUtf8)
        if (c >= 0x80) {
            bAscii = false;
            break;
        }
    return bAscii ? strUtf8.size() : Utf8ToGb(strUtf8).size();
}

std::string CutToBytes(std::string_view strUtf8, size_t nMaxBytes)
{
    if (GbByteLength(strUtf8) <= nMaxBytes)
        return std::string(strUtf8);
    std::string out;
    size_t nUsed = 0;
    for (size_t i = 0; i < strUtf8.size();) {
        size_t n = Utf8SeqLen(static_cast<unsigned char>(strUtf8[i]));
        // A sequence cut off at the end of the text is dropped.
        if (i + n > strUtf8.size())
            break;
        std::string_view ch = strUtf8.substr(i, n);
        // A character of three UTF-8 bytes may take two here. With a budget of 4, "a" and two such
        // Chinese characters keep "a" and the first (1 + 2 = 3); the second would make 5.
        size_t nGb = n == 1 ? 1 : GbByteLength(ch);
        if (nUsed + nGb > nMaxBytes)
            break;
        out.append(ch);
        nUsed += nGb;
        i += n;
    }
    return out;
}

std::string CutToField(std::string_view strUtf8, size_t nWidth)
{
    // Width 0 is handled apart because 0 - 1 in size_t would wrap to a huge budget.
    return CutToBytes(strUtf8, nWidth == 0 ? 0 : nWidth - 1);
}

bool IsValidUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 lie
        // beyond U+10FFFF.
        if (c < 0x80)
            n = 1;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            n = 2;
        else if ((c & 0xF0) == 0xE0)
            n = 3;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            n = 4;
        else
            return false;
        if (i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}
