// How the report list orders the texts of a column.
//
// Each text is read once into a key of one of three classes:
//  - number: a decimal integer (any length, compared exactly, sign
//    honoured), a "0x" hexadecimal integer up to 64 bits, or a decimal
//    number with fraction or exponent, optionally followed by a single "%"
//    as its last character; leading blanks are allowed;
//  - date: a date (year first, '-', '/' or '.' between the parts) with an
//    optional time, or a date-time in the user's locale;
//  - text: anything else, compared case-sensitively in the GB18030 byte
//    order of the Windows client (capitals before small letters; the
//    common Chinese characters in their pinyin order).
// Keys compare by class first (numbers, then dates, then texts) and then by
// value, which is a strict ordering whatever a column mixes, so a sort can
// never misbehave on a mixed column.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

struct CReportSortKey {
    enum EClass { Number = 0, Date = 1, Text = 2 };
    EClass eClass = Text;
    // numbers
    bool bExact = false; // an integer held exactly in strDigits
    bool bNegative = false;
    std::string strDigits; // decimal digits without leading zeros ("0" for zero)
    double dValue = 0;
    // dates: milliseconds since the epoch, read as UTC
    int64_t nMsecs = 0;
    // texts
    std::string strBytes;
};

CReportSortKey MakeReportSortKey(const QString& strText);

// -1, 0 or 1.
int CompareReportSortKeys(const CReportSortKey& a, const CReportSortKey& b);

inline int CompareReportTexts(const QString& a, const QString& b)
{
    return CompareReportSortKeys(MakeReportSortKey(a), MakeReportSortKey(b));
}
