/*
 * Turns a cell's text into a typed key and compares two such keys. MakeReportSortKey tries the
 * number reader, then the date reader, and otherwise keeps the text as GB bytes; the first reader
 * that accepts decides the class. CompareReportSortKeys looks at the class and then only at that
 * class's fields, so a reader must have filled them before it returns true.
 */
#include "controls/ReportSort.h"

#include "compat/CodePage.h"

#include <QDateTime>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstring>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Without leading zeros the length alone ranks two integers of different size: "007" becomes "7",
// and "000" becomes "0" rather than an empty string.
std::string StripZeros(std::string_view digits)
{
    size_t n = digits.find_first_not_of('0');
    return n == std::string_view::npos ? std::string("0") : std::string(digits.substr(n));
}

// Gives an integer an approximate value for comparison with a fraction. One too long for a double
// becomes infinity and so still sorts beyond the finite values.
double DigitsToDouble(bool bNegative, const std::string& strDigits)
{
    double d = 0;
    auto [p, ec] = std::from_chars(strDigits.data(), strDigits.data() + strDigits.size(), d);
    if (ec == std::errc::result_out_of_range)
        d = HUGE_VAL;
    return bNegative ? -d : d;
}

bool ReadNumber(const std::string& strText, CReportSortKey& key)
{
    std::string_view s(strText);
    // Only leading blanks are skipped; "12 " with a trailing blank fails the checks below and ends
    // up as a text.
    size_t i = s.find_first_not_of(" \t");
    if (i == std::string_view::npos)
        return false;
    s.remove_prefix(i);
    bool bNeg = false;
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        bNeg = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty())
        return false;

    // Hexadecimal only with its "0x" prefix: words such as "bad" or "cafe"
    // are texts.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        std::string_view hex = body.substr(2);
        for (char c : hex)
            if (!IsHexDigit(c))
                return false;
        uint64_t n = 0;
        auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), n, 16);
        if (ec != std::errc() || p != hex.data() + hex.size())
            return false; // wider than 64 bits: a text
        key.eClass = CReportSortKey::Number;
        key.bExact = true;
        // Stored as decimal digits, so "0x10" becomes "16" and ties with a plain 16.
        key.strDigits = std::to_string(n);
        key.bNegative = bNeg && n != 0;
        key.dValue = DigitsToDouble(key.bNegative, key.strDigits);
        return true;
    }

    bool bAllDigits = true;
    for (char c : body)
        bAllDigits = bAllDigits && IsDigit(c);
    // Plain integers are taken before the floating-point path, because a double cannot tell
    // neighbouring integers apart beyond 2^53.
    if (bAllDigits) {
        key.eClass = CReportSortKey::Number;
        key.bExact = true;
        key.strDigits = StripZeros(body);
        // Zero never carries a sign; otherwise CompareExact would put "-0" below "0".
        key.bNegative = bNeg && key.strDigits != "0";
        key.dValue = DigitsToDouble(key.bNegative, key.strDigits);
        return true;
    }

    // A decimal number: digits, an optional fraction, an optional exponent,
    // and at most one "%" as the very last character.
    std::string_view num = body;
    if (num.back() == '%')
        num.remove_suffix(1);
    // The syntax is checked by hand because from_chars also accepts "inf" and "nan" and stops
    // quietly at trailing characters. A NaN would compare equal to every number and break the
    // ordering. ".5" and "5." pass, "." and "1.5.2" do not.
    size_t k = 0;
    size_t nMantissa = 0;
    while (k < num.size() && IsDigit(num[k]))
        ++k, ++nMantissa;
    if (k < num.size() && num[k] == '.') {
        ++k;
        while (k < num.size() && IsDigit(num[k]))
            ++k, ++nMantissa;
    }
    if (nMantissa == 0)
        return false;
    if (k < num.size() && (num[k] == 'e' || num[k] == 'E')) {
        size_t e = k + 1;
        if (e < num.size() && (num[e] == '+' || num[e] == '-'))
            ++e;
        size_t nExpDigits = 0;
        while (e < num.size() && IsDigit(num[e]))
            ++e, ++nExpDigits;
        if (nExpDigits == 0)
            return false;
        k = e;
    }
    if (k != num.size())
        return false;
    double d = 0;
    auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), d);
    if (ec == std::errc::result_out_of_range)
        d = HUGE_VAL; // a tiny value also lands here; both only order
    else if (ec != std::errc())
        return false;
    key.eClass = CReportSortKey::Number;
    key.bExact = false;
    key.dValue = bNeg ? -d : d;
    return true;
}

// Reads up to nMax digits at i; false when there is none.
bool ReadField(std::string_view s, size_t& i, size_t nMax, int& nValue)
{
    size_t nStart = i;
    nValue = 0;
    while (i < s.size() && i - nStart < nMax && IsDigit(s[i]))
        nValue = nValue * 10 + (s[i++] - '0');
    return i > nStart;
}

// The date forms the program itself writes: year first, '-', '/' or '.'
// between the parts, an optional time "H:M[:S]" after a blank or 'T'.
bool ReadNumericDate(std::string_view s, int64_t& nMsecs)
{
    size_t i = 0;
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    // The year needs exactly four digits, so "23-1-2" is left to the locale parser. The end test
    // also protects the read of the separator that follows.
    if (!ReadField(s, i, 4, y) || i != 4 || i == s.size())
        return false;
    const char cSep = s[i];
    if (cSep != '-' && cSep != '/' && cSep != '.')
        return false;
    ++i;
    // Each end test must come before its s[i++]. Both separators must match: "2024-3-5" is read,
    // "2024-3/5" is refused.
    if (!ReadField(s, i, 2, m) || i == s.size() || s[i++] != cSep || !ReadField(s, i, 2, d))
        return false;
    if (i < s.size()) {
        if (s[i] != ' ' && s[i] != 'T')
            return false;
        ++i;
        if (!ReadField(s, i, 2, hh) || i == s.size() || s[i++] != ':' || !ReadField(s, i, 2, mm))
            return false;
        if (i < s.size() && (s[i++] != ':' || !ReadField(s, i, 2, ss)))
            return false;
        if (i != s.size() || hh > 23 || mm > 59 || ss > 59)
            return false;
    }
    const QDate date(y, m, d);
    if (!date.isValid())
        return false;
    // Counts milliseconds from Julian day 0, the same scale as the locale branch of ReadDate, so
    // two spellings of one moment tie. A time of 01:01:01 adds 3,661,000 to the day's start.
    nMsecs = ((date.toJulianDay() * 24 + hh) * 60 + mm) * 60000LL + ss * 1000LL;
    return true;
}

bool ReadDate(const QString& strText, const std::string& strUtf8, CReportSortKey& key)
{
    std::string_view s(strUtf8);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    // Turns ordinary words away cheaply before any date parsing.
    if (s.empty() || !IsDigit(s.front()))
        return false;
    if (ReadNumericDate(s, key.nMsecs)) {
        key.eClass = CReportSortKey::Date;
        return true;
    }
    // The user's own short form ("1/2/23", "02.01.2023"); an address such
    // as 192.168.1.10 is not worth the slow locale parser.
    if (s.find_first_of("/:") == std::string_view::npos && std::count(s.begin(), s.end(), '.') != 2)
        return false;
    const QLocale loc = QLocale::system();
    const QString str = strText.trimmed();
    QDateTime dt = loc.toDateTime(str, QLocale::ShortFormat);
    // A date without a time fails the date-time parse, so it is tried again as a date at midnight.
    if (!dt.isValid())
        dt = QDateTime(loc.toDate(str, QLocale::ShortFormat), QTime(0, 0));
    if (!dt.isValid())
        return false;
    key.eClass = CReportSortKey::Date;
    key.nMsecs = ((dt.date().toJulianDay() * 24) * 3600000LL) + dt.time().msecsSinceStartOfDay();
    return true;
}

template <class T>
int Sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Compares by sign, then digit count, then digit order, and reverses the result for two negatives:
// for -12 and -5 the longer digits give 1, which turns into -1, so -12 comes first. It relies on
// strDigits having no leading zeros.
int CompareExact(const CReportSortKey& a, const CReportSortKey& b)
{
    if (a.bNegative != b.bNegative)
        return a.bNegative ? -1 : 1;
    int n = Sign(a.strDigits.size(), b.strDigits.size());
    if (n == 0)
        n = Sign(a.strDigits.compare(b.strDigits), 0);
    return a.bNegative ? -n : n;
}

} // namespace

CReportSortKey MakeReportSortKey(const QString& strText)
{
    CReportSortKey key;
    const std::string strUtf8 = strText.toStdString();
    // The order matters: "20240305" and "2024.03" are numbers, while "2024.3.5" fails as a number
    // and becomes a date.
    if (ReadNumber(strUtf8, key) || ReadDate(strText, strUtf8, key))
        return key;
    key.eClass = CReportSortKey::Text;
    // Converted while the key is built, so that comparing two texts needs no more than a memcmp.
    key.strBytes = Utf8ToGb(strUtf8);
    return key;
}

int CompareReportSortKeys(const CReportSortKey& a, const CReportSortKey& b)
{
    if (a.eClass != b.eClass)
        return Sign(static_cast<int>(a.eClass), static_cast<int>(b.eClass));
    switch (a.eClass) {
    case CReportSortKey::Number:
        if (a.bExact && b.bExact)
            return CompareExact(a, b);
        // When either side has a fraction, exponent or "%", both are compared as doubles; "50%"
        // therefore ties with "50".
        return Sign(a.dValue, b.dValue);
    case CReportSortKey::Date:
        return Sign(a.nMsecs, b.nMsecs);
    case CReportSortKey::Text: {
        // Bytes compare unsigned, so multi-byte characters sort after ASCII.
        const size_t n = std::min(a.strBytes.size(), b.strBytes.size());
        int c = std::memcmp(a.strBytes.data(), b.strBytes.data(), n);
        if (c != 0)
            return c < 0 ? -1 : 1;
        // With an equal common part the shorter text comes first, "ab" before "abc".
        return Sign(a.strBytes.size(), b.strBytes.size());
    }
    }
    return 0;
}
