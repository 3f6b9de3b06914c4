/*
 * Splits GB-encoded text into characters and matches device names against typed pinyin initials,
 * and also holds a small locked buffer queue. Every text function rests on SplitChars, so counts
 * and positions are in characters, not bytes. PinyinFuzzyMatch turns the pattern into a mode with
 * a head and a tail, cuts pieces of the same length from the name with Join and hands them to
 * MatchPinyinInitials, which asks IsPinyinInitial about each Chinese character. CBufferQueue
 * shares nothing with the matching.
 */
#include "foundation/Mbcs.h"

#include "compat/CodePage.h"

#include <cctype>

namespace {

// The characters of a text as byte slices (see the header for the rule).
// A lone lead byte at the end is not a character.
std::vector<std::string> SplitChars(const std::string& s)
{
    std::vector<std::string> chars;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 1;
        if (c >= 0x80) {
            if (i + 1 >= s.size())
                break;
            unsigned char c2 = static_cast<unsigned char>(s[i + 1]);
            // A digit as second byte marks a four-byte character, but only if four bytes are left;
            // otherwise two are taken, so the slice never runs past the end.
            n = (c2 >= 0x30 && c2 <= 0x39 && i + 3 < s.size()) ? 4 : 2;
        }
        chars.emplace_back(s, i, n);
        i += n;
    }
    return chars;
}

std::string Join(const std::vector<std::string>& chars, size_t nFrom, size_t nCount)
{
    // Stops at the end of the text, so a count that is too large returns what there is; MbcsLeft
    // relies on this.
    std::string s;
    for (size_t i = nFrom; i < nFrom + nCount && i < chars.size(); ++i)
        s += chars[i];
    return s;
}

// Both bounds are inclusive, with the lead byte in the high half. The table must stay sorted and
// free of overlaps for the binary search in IsPinyinInitial.
struct PinyinRange {
    unsigned short nFirst;
    unsigned short nLast;
    char letter;
};

// GB2312 level-one characters are ordered by pinyin, so each initial covers
// one range. (The h/j and m/n borders are the standard ones: 0xBBF7 starts
// j and 0xC4C3 starts n.)
constexpr PinyinRange kRanges[] = {
    {0xB0A1, 0xB0C4, 'a'}, {0xB0C5, 0xB2C0, 'b'}, {0xB2C1, 0xB4ED, 'c'}, {0xB4EE, 0xB6E9, 'd'},
    {0xB6EA, 0xB7A1, 'e'}, {0xB7A2, 0xB8C0, 'f'}, {0xB8C1, 0xB9FD, 'g'}, {0xB9FE, 0xBBF6, 'h'},
    {0xBBF7, 0xBFA5, 'j'}, {0xBFA6, 0xC0AB, 'k'}, {0xC0AC, 0xC2E7, 'l'}, {0xC2E8, 0xC4C2, 'm'},
    {0xC4C3, 0xC5B5, 'n'}, {0xC5B6, 0xC5BD, 'o'}, {0xC5BE, 0xC6D9, 'p'}, {0xC6DA, 0xC8BA, 'q'},
    {0xC8BB, 0xC8F5, 'r'}, {0xC8F6, 0xCBF9, 's'}, {0xCBFA, 0xCDD9, 't'}, {0xCDDA, 0xCEF3, 'w'},
    {0xCEF4, 0xD1B8, 'x'}, {0xD1B9, 0xD4D0, 'y'}, {0xD4D1, 0xD7F9, 'z'},
};

char Lower(char c)
{
    // The cast keeps bytes of 0x80 and above from reaching tolower as negative values, which is
    // undefined.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

int GetMbcsCharCount(const std::string& strText)
{
    return static_cast<int>(SplitChars(strText).size());
}

std::string MbcsLeft(const std::string& strText, int n)
{
    if (n <= 0)
        return {};
    auto chars = SplitChars(strText);
    return Join(chars, 0, static_cast<size_t>(n));
}

std::string MbcsRight(const std::string& strText, int n)
{
    if (n <= 0)
        return {};
    auto chars = SplitChars(strText);
    size_t nCount = static_cast<size_t>(n) < chars.size() ? static_cast<size_t>(n) : chars.size();
    return Join(chars, chars.size() - nCount, nCount);
}

bool IsPinyinInitial(unsigned char lead, unsigned char trail, char letter)
{
    // Binary search over the 23 ranges. For 0xC9E3 the first probe is index 11 ('m', ends at
    // 0xC4C2, too low), the next is index 17 (0xC8F6 to 0xCBF9), so only the letter 's' gives
    // true. Codes outside the table, such as those above 0xD7F9, match no letter.
    const unsigned nCode = unsigned(lead) << 8 | trail;
    int nLow = 0;
    int nHigh = static_cast<int>(std::size(kRanges)) - 1;
    while (nLow <= nHigh) {
        int nMid = (nLow + nHigh) / 2;
        if (kRanges[nMid].nLast < nCode)
            nLow = nMid + 1;
        else if (nCode >= kRanges[nMid].nFirst)
            return kRanges[nMid].letter == letter;
        else
            nHigh = nMid - 1;
    }
    return false;
}

bool MatchPinyinInitials(const std::string& strName, const std::string& strTyped)
{
    auto name = SplitChars(strName);
    auto typed = SplitChars(strTyped);
    if (name.size() != typed.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const std::string& n = name[i];
        const std::string& t = typed[i];
        // Only two-byte characters have an initial; a letter typed against a four-byte character
        // reaches the last branch and fails.
        if (t.size() == 1 && n.size() == 2) {
            if (!IsPinyinInitial(static_cast<unsigned char>(n[0]), static_cast<unsigned char>(n[1]), Lower(t[0])))
                return false;
        } else if (t.size() == 1 && n.size() == 1) {
            if (Lower(t[0]) != Lower(n[0]))
                return false;
        } else if (t != n) {
            return false;
        }
    }
    return true;
}

bool PinyinFuzzyMatch(const std::string& strName, const std::string& strPattern, bool bAnywhere, char w)
{
    // A wildcard of 0x80 or above could be half of a character, so it is refused. An empty name
    // fails even against an empty pattern.
    if (strName.empty() || static_cast<unsigned char>(w) >= 0x80)
        return false;
    if (strPattern.empty())
        return true;

    enum { PREFIX, SUFFIX, PREFIX_SUFFIX, ANYWHERE, INSIDE } mode = PREFIX;
    std::string strHead = strPattern;
    std::string strTail;
    auto chars = SplitChars(strName);
    const int nNameChars = static_cast<int>(chars.size());

    if (bAnywhere) {
        // In this mode the wildcard has no special meaning and is compared like any other
        // character.
        mode = ANYWHERE;
    } else {
        size_t nWild = 0;
        // Counts bytes, not characters. '*' (0x2A) is below every trail byte of the GB encodings,
        // so it cannot be found inside a character.
        for (char c : strPattern)
            nWild += c == w;
        const size_t nLen = strPattern.size();
        if (nWild > 2)
            return false;
        if (nWild == 1) {
            size_t nPos = strPattern.find(w);
            if (nLen == 1)
                return true;
            if (nPos == 0) {
                mode = SUFFIX;
                strTail = strPattern.substr(1);
                strHead.clear();
            } else if (nPos == nLen - 1) {
                // The mode stays PREFIX: "sx*" tests the same as "sx" without a wildcard.
                strHead = strPattern.substr(0, nLen - 1);
            } else {
                mode = PREFIX_SUFFIX;
                strHead = strPattern.substr(0, nPos);
                strTail = strPattern.substr(nPos + 1);
            }
        } else if (nWild == 2) {
            if (nLen == 2)
                return true;
            if (strPattern.front() != w || strPattern.back() != w)
                return false;
            mode = INSIDE;
            strHead = strPattern.substr(1, nLen - 2);
            // Each of the two wildcards must stand for at least one character, hence the 2. This
            // also keeps chars.size() - 1 in the INSIDE case from wrapping below zero.
            if (nNameChars < GetMbcsCharCount(strHead) + 2)
                return false;
        }
    }

    const int nHead = GetMbcsCharCount(strHead);
    const int nTail = GetMbcsCharCount(strTail);
    // Without this check nNameChars - nTail could turn negative and become a huge index in the
    // cast.
    if (nHead > nNameChars || nTail > nNameChars)
        return false;

    auto anywhere = [&](size_t nFrom, size_t nTo) { // character range [nFrom, nTo)
        for (size_t i = nFrom; i + static_cast<size_t>(nHead) <= nTo; ++i)
            if (MatchPinyinInitials(Join(chars, i, static_cast<size_t>(nHead)), strHead))
                return true;
        return false;
    };

    switch (mode) {
    case PREFIX:
        return MatchPinyinInitials(Join(chars, 0, static_cast<size_t>(nHead)), strHead);
    case SUFFIX:
        return MatchPinyinInitials(Join(chars, static_cast<size_t>(nNameChars - nTail), static_cast<size_t>(nTail)),
                                   strTail);
    case PREFIX_SUFFIX:
        return MatchPinyinInitials(Join(chars, 0, static_cast<size_t>(nHead)), strHead) &&
               MatchPinyinInitials(Join(chars, static_cast<size_t>(nNameChars - nTail), static_cast<size_t>(nTail)),
                                   strTail);
    case ANYWHERE:
        return anywhere(0, chars.size());
    case INSIDE:
        // Leaves out the first and last character: with a name of 5 and a head of 2, the starts
        // tried are 1 and 2.
        return anywhere(1, chars.size() - 1);
    }
    return false;
}

bool PinyinFuzzyMatchUtf8(const std::string& strNameUtf8, const std::string& strPatternUtf8, bool bAnywhere,
                          char wildcard)
{
    return PinyinFuzzyMatch(Utf8ToGb(strNameUtf8), Utf8ToGb(strPatternUtf8), bAnywhere, wildcard);
}

void CBufferQueue::Push(std::vector<unsigned char> buffer)
{
    std::lock_guard lock(m_mtx);
    // Makes room before the append, so the queue never exceeds CAPACITY; the producer is not told
    // of the loss.
    if (m_items.size() >= CAPACITY)
        m_items.pop_front();
    m_items.push_back(std::move(buffer));
}

bool CBufferQueue::Pop(std::vector<unsigned char>& buffer)
{
    std::lock_guard lock(m_mtx);
    if (m_items.empty())
        return false;
    // The caller's old contents are replaced; on an empty queue they stay untouched, and the call
    // does not wait.
    buffer = std::move(m_items.front());
    m_items.pop_front();
    return true;
}

size_t CBufferQueue::Count() const
{
    std::lock_guard lock(m_mtx);
    // The count may be outdated once the lock is released, so a consumer should go by the result
    // of Pop.
    return m_items.size();
}

void CBufferQueue::Clear()
{
    std::lock_guard lock(m_mtx);
    m_items.clear();
}
