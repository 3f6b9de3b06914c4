#include "recorder-config/qr/CQrEncoder.h"

#include <cstdlib>
#include <cstring>

namespace {

// ---- The standard's tables ---------------------------------------------------

// Error-correction codewords per block, by level (L, M, Q, H) and version.
constexpr uint8_t kEcPerBlock[4][41] = {
    {0,  7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {0,  13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};

// Number of error-correction blocks, by level and version.
constexpr uint8_t kBlocks[4][41] = {
    {0,  1,  1,  1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7,  8,
     8,  9,  9,  10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {0,  1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {0,  1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

// Centre positions (row and column) of the alignment patterns, by version.
constexpr uint8_t kAlignment[41][8] = {
    {},
    {},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
    {6, 30, 54},
    {6, 32, 58},
    {6, 34, 62},
    {6, 26, 46, 66},
    {6, 26, 48, 70},
    {6, 26, 50, 74},
    {6, 30, 54, 78},
    {6, 30, 56, 82},
    {6, 30, 58, 86},
    {6, 34, 62, 90},
    {6, 28, 50, 72, 94},
    {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102},
    {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110},
    {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122},
    {6, 30, 54, 78, 102, 126},
    {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134},
    {6, 34, 60, 86, 112, 138},
    {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150},
    {6, 24, 50, 76, 102, 128, 154},
    {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162},
    {6, 26, 54, 82, 110, 138, 166},
    {6, 30, 58, 86, 114, 142, 170},
};

// Character count indicator widths, by mode and version group.
constexpr uint8_t kCountBits[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};

constexpr int kFirstVersionOfGroup[3] = {1, 10, 27};
constexpr int kLastVersionOfGroup[3] = {9, 26, 40};

// Level indicators in the format information, by our level number.
constexpr int kLevelIndicator[4] = {1, 0, 3, 2};

constexpr uint8_t kClassNone = 0xFF;

// Alphanumeric value of a byte, or -1.
struct SAlnumTable {
    int8_t v[256];
    constexpr SAlnumTable() : v()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = -1;
        for (int i = 0; i < 10; ++i)
            v['0' + i] = static_cast<int8_t>(i);
        for (int i = 0; i < 26; ++i)
            v['A' + i] = static_cast<int8_t>(10 + i);
        const char szMore[] = " $%*+-./:";
        for (int i = 0; i < 9; ++i)
            v[static_cast<uint8_t>(szMore[i])] = static_cast<int8_t>(36 + i);
    }
};
constexpr SAlnumTable kAlnum;

// GF(256) with the prime polynomial x^8 + x^4 + x^3 + x^2 + 1, and the
// generator polynomials (x - a^0)(x - a^1)...(x - a^(e-1)) as logarithms of
// their coefficients, highest power first, the leading 1 left out.
struct SGalois {
    uint8_t exp[512];
    uint8_t log[256];
    uint8_t genLog[31][30];

    constexpr SGalois() : exp(), log(), genLog()
    {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<uint8_t>(x);
            log[x] = static_cast<uint8_t>(i);
            x <<= 1;
            if (x & 0x100)
                x ^= 0x11D;
        }
        for (int i = 255; i < 512; ++i)
            exp[i] = exp[i - 255];
        for (int e = 1; e <= 30; ++e) {
            // coefficients, index 0 = x^e (always 1), then down to x^0
            uint8_t g[31] = {};
            g[0] = 1;
            for (int i = 0; i < e; ++i) {
                // multiply by (x + a^i): g' = g * x + g * a^i
                uint8_t n[31] = {};
                for (int k = 0; k <= i; ++k) {
                    n[k] ^= g[k];
                    n[k + 1] ^= Mul(g[k], exp[i]);
                }
                for (int k = 0; k <= i + 1; ++k)
                    g[k] = n[k];
            }
            for (int k = 0; k < e; ++k)
                genLog[e][k] = log[g[k + 1]];   // no coefficient is zero
        }
    }

    constexpr uint8_t Mul(uint8_t a, uint8_t b) const
    {
        if (a == 0 || b == 0)
            return 0;
        return exp[log[a] + log[b]];
    }
};
constexpr SGalois kGf;

int TotalCodewords(int nVersion)
{
    int nModules = (16 * nVersion + 128) * nVersion + 64;
    if (nVersion >= 2) {
        const int nAlign = nVersion / 7 + 2;
        nModules -= (25 * nAlign - 10) * nAlign - 55;
        if (nVersion >= 7)
            nModules -= 36;
    }
    return nModules / 8;
}

int Bch(int nData, int nDataBits, int nGenerator, int nGenBits)
{
    int nRem = nData << (nGenBits - 1);
    for (int i = nDataBits + nGenBits - 2; i >= nGenBits - 1; --i)
        if (nRem & (1 << i))
            nRem ^= nGenerator << (i - (nGenBits - 1));
    return nRem;
}

} // namespace

CQrEncoder::CQrEncoder()
{
    std::memset(m_byModuleData, 0, sizeof(m_byModuleData));
    std::memset(m_byDataCodeWord, 0, sizeof(m_byDataCodeWord));
    std::memset(m_bySegMode, 0, sizeof(m_bySegMode));
    std::memset(m_nSegLength, 0, sizeof(m_nSegLength));
    std::memset(m_byAllCodeWord, 0, sizeof(m_byAllCodeWord));
    std::memset(m_byRsWork, 0, sizeof(m_byRsWork));
}

int CQrEncoder::DataCodewordsFor(int nVersion, int nLevel)
{
    if (nVersion < 1 || nVersion > MAX_VERSION || nLevel < 0 || nLevel > 3)
        return 0;
    return TotalCodewords(nVersion) - kEcPerBlock[nLevel][nVersion] * kBlocks[nLevel][nVersion];
}

int CQrEncoder::CountIndicatorBits(int nMode, int nGroup)
{
    return kCountBits[nMode][nGroup];
}

int CQrEncoder::GroupOfVersion(int nVersion)
{
    return nVersion >= 27 ? QR_GROUP_LARGE : nVersion >= 10 ? QR_GROUP_MIDDLE : QR_GROUP_SMALL;
}

int CQrEncoder::FormatBits(int nLevel, int nMask)
{
    const int nData = (kLevelIndicator[nLevel] << 3) | nMask;
    return ((nData << 10) | Bch(nData, 5, 0x537, 11)) ^ 0x5412;
}

int CQrEncoder::VersionBits(int nVersion)
{
    return (nVersion << 12) | Bch(nVersion, 6, 0x1F25, 13);
}

// ---- Bit stream ------------------------------------------------------------------

int CQrEncoder::AppendBits(int nPos, int nValue, int nCount)
{
    if (nPos < 0 || nCount < 0 || nCount > 16 || nPos + nCount > MAX_DATA_BITS)
        return -1;
    for (int i = nCount - 1; i >= 0; --i, ++nPos) {
        const uint8_t byBit = static_cast<uint8_t>(0x80 >> (nPos & 7));
        if ((nValue >> i) & 1)
            m_byDataCodeWord[nPos >> 3] |= byBit;
        else
            m_byDataCodeWord[nPos >> 3] &= static_cast<uint8_t>(~byBit);
    }
    return nPos;
}

int CQrEncoder::SegmentBits(int nMode, int nLength, int nGroup) const
{
    const int nHead = 4 + kCountBits[nMode][nGroup];
    switch (nMode) {
    case QR_MODE_NUMERAL: {
        static constexpr int kTail[3] = {0, 4, 7};
        return nHead + 10 * (nLength / 3) + kTail[nLength % 3];
    }
    case QR_MODE_ALPHABET:
        return nHead + 11 * (nLength / 2) + 6 * (nLength % 2);
    case QR_MODE_8BIT:
        return nHead + 8 * nLength;
    default:
        return nHead + 13 * (nLength / 2);
    }
}

void CQrEncoder::RemoveSegment(int i)
{
    const int nMove = m_nSegCount - i - 1;
    if (nMove > 0) {
        std::memmove(m_bySegMode + i, m_bySegMode + i + 1, static_cast<size_t>(nMove));
        std::memmove(m_nSegLength + i, m_nSegLength + i + 1, static_cast<size_t>(nMove) * sizeof(int));
    }
    --m_nSegCount;
}

bool CQrEncoder::SegmentData(const uint8_t* pText, int nLength, int nGroup)
{
    m_nSegCount = 0;
    m_nBitLength = 0;
    if (nLength <= 0 || nLength > MAX_TEXT_BYTES || nGroup < 0 || nGroup > 2)
        return false;

    // 1. Runs of one character class.
    for (int i = 0; i < nLength;) {
        const uint8_t c = pText[i];
        int nMode;
        int nChar = 1;
        if (m_bShiftJis && i + 1 < nLength && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEB))
            && pText[i + 1] >= 0x40 && !(c == 0x9F && pText[i + 1] > 0xFC) && !(c == 0xEB && pText[i + 1] > 0xBF)) {
            nMode = QR_MODE_KANJI;
            nChar = 2;
        } else if (c >= '0' && c <= '9') {
            nMode = QR_MODE_NUMERAL;
        } else if (kAlnum.v[c] >= 0) {
            nMode = QR_MODE_ALPHABET;
        } else {
            nMode = QR_MODE_8BIT;
        }
        if (m_nSegCount > 0 && m_bySegMode[m_nSegCount - 1] == nMode) {
            m_nSegLength[m_nSegCount - 1] += nChar;
        } else {
            m_bySegMode[m_nSegCount] = static_cast<uint8_t>(nMode);
            m_nSegLength[m_nSegCount] = nChar;
            ++m_nSegCount;
        }
        i += nChar;
    }

    auto cost = [&](int i) { return SegmentBits(m_bySegMode[i], m_nSegLength[i], nGroup); };
    auto isByte = [&](int i) { return i >= 0 && i < m_nSegCount && m_bySegMode[i] == QR_MODE_8BIT; };
    auto isAlnum = [&](int i) { return i >= 0 && i < m_nSegCount && m_bySegMode[i] == QR_MODE_ALPHABET; };

    // 2. Neighbouring digits and alphanumeric characters: one alphanumeric
    // segment, unless one of them is cheaper inside a byte segment beside it.
    for (int i = 0; i + 1 < m_nSegCount;) {
        const int a = i;
        const int b = i + 1;
        const bool bPair = (m_bySegMode[a] == QR_MODE_NUMERAL || m_bySegMode[a] == QR_MODE_ALPHABET)
                           && (m_bySegMode[b] == QR_MODE_NUMERAL || m_bySegMode[b] == QR_MODE_ALPHABET);
        if (!bPair) {
            ++i;
            continue;
        }
        const int nApart = cost(a) + cost(b);
        const int nMerged = SegmentBits(QR_MODE_ALPHABET, m_nSegLength[a] + m_nSegLength[b], nGroup);
        if (nMerged >= nApart) {
            ++i;
            continue;
        }
        const int p = a - 1;
        const int q = b + 1;
        const bool bHasP = isByte(p);
        const bool bHasQ = isByte(q);
        const int nCostP = bHasP ? cost(p) : 0;
        const int nCostQ = bHasQ ? cost(q) : 0;
        // (a) A joins the byte segment before it
        bool bJoinBefore = false;
        int nTotalBefore = 0;
        if (bHasP) {
            const int nJoined = SegmentBits(QR_MODE_8BIT, m_nSegLength[p] + m_nSegLength[a], nGroup) + cost(b);
            bJoinBefore = nJoined <= nCostP + nMerged;
            nTotalBefore = nJoined + nCostQ;
        }
        // (b) B joins the byte segment after it
        bool bJoinAfter = false;
        int nTotalAfter = 0;
        if (bHasQ) {
            const int nJoined = cost(a) + SegmentBits(QR_MODE_8BIT, m_nSegLength[b] + m_nSegLength[q], nGroup);
            bJoinAfter = nJoined <= nMerged + nCostQ;
            nTotalAfter = nCostP + nJoined;
        }
        if (bJoinBefore && bJoinAfter) {
            if (nTotalBefore < nTotalAfter)
                bJoinAfter = false;
            else
                bJoinBefore = false;
        }
        if (bJoinBefore) {
            m_nSegLength[p] += m_nSegLength[a];
            RemoveSegment(a);      // B now stands at i
        } else if (bJoinAfter) {
            m_nSegLength[q] += m_nSegLength[b];
            RemoveSegment(b);      // A is followed by a byte segment now
        } else {
            m_bySegMode[a] = QR_MODE_ALPHABET;
            m_nSegLength[a] += m_nSegLength[b];
            RemoveSegment(b);
            if (isAlnum(a + 1)) {
                m_nSegLength[a] += m_nSegLength[a + 1];
                RemoveSegment(a + 1);
            }
            if (isAlnum(a - 1)) {
                m_nSegLength[a - 1] += m_nSegLength[a];
                RemoveSegment(a);
                i = a - 1;
            }
        }
    }

    // 3. Any two neighbours that cost less as bytes become one byte segment
    // with the byte segments beside them.
    const int nByteHead = 4 + kCountBits[QR_MODE_8BIT][nGroup];
    for (int i = 0; i + 1 < m_nSegCount;) {
        const int a = i;
        const int b = i + 1;
        const bool bHasP = isByte(a - 1);
        const bool bHasQ = isByte(b + 1);
        const int nMerged =
            8 * (m_nSegLength[a] + m_nSegLength[b]) + (bHasP ? 0 : nByteHead) - (bHasQ ? nByteHead : 0);
        if (nMerged >= cost(a) + cost(b)) {
            ++i;
            continue;
        }
        int nStart = a;
        m_bySegMode[a] = QR_MODE_8BIT;
        m_nSegLength[a] += m_nSegLength[b];
        RemoveSegment(b);
        if (bHasQ) {
            m_nSegLength[a] += m_nSegLength[a + 1];
            RemoveSegment(a + 1);
        }
        if (bHasP) {
            m_nSegLength[a - 1] += m_nSegLength[a];
            RemoveSegment(a);
            nStart = a - 1;
        }
        i = nStart > 0 ? nStart - 1 : 0;
    }

    // 4. The bit stream.
    std::memset(m_byDataCodeWord, 0, sizeof(m_byDataCodeWord));
    m_nBitLength = WriteSegments(pText, nGroup);
    return m_nBitLength >= 0;
}

int CQrEncoder::WriteSegments(const uint8_t* pText, int nGroup)
{
    static constexpr int kIndicator[4] = {0x1, 0x2, 0x4, 0x8};
    int nPos = 0;
    const uint8_t* p = pText;
    for (int s = 0; s < m_nSegCount && nPos >= 0; ++s) {
        const int nMode = m_bySegMode[s];
        const int nLen = m_nSegLength[s];
        const int nCountBits = kCountBits[nMode][nGroup];
        const int nCount = nMode == QR_MODE_KANJI ? nLen / 2 : nLen;
        if (nCount >= (1 << nCountBits))
            return -1;   // more characters than this group's indicator holds: it cannot fit the group
        nPos = AppendBits(nPos, kIndicator[nMode], 4);
        nPos = AppendBits(nPos, nCount, nCountBits);
        switch (nMode) {
        case QR_MODE_NUMERAL: {
            int i = 0;
            for (; i + 3 <= nLen; i += 3)
                nPos = AppendBits(nPos, (p[i] - '0') * 100 + (p[i + 1] - '0') * 10 + (p[i + 2] - '0'), 10);
            if (nLen - i == 2)
                nPos = AppendBits(nPos, (p[i] - '0') * 10 + (p[i + 1] - '0'), 7);
            else if (nLen - i == 1)
                nPos = AppendBits(nPos, p[i] - '0', 4);
            break;
        }
        case QR_MODE_ALPHABET: {
            int i = 0;
            for (; i + 2 <= nLen; i += 2)
                nPos = AppendBits(nPos, kAlnum.v[p[i]] * 45 + kAlnum.v[p[i + 1]], 11);
            if (i < nLen)
                nPos = AppendBits(nPos, kAlnum.v[p[i]], 6);
            break;
        }
        case QR_MODE_8BIT:
            for (int i = 0; i < nLen; ++i)
                nPos = AppendBits(nPos, p[i], 8);
            break;
        default:
            for (int i = 0; i + 1 < nLen; i += 2) {
                int nCode = (p[i] << 8) | p[i + 1];
                nCode -= nCode >= 0xE040 ? 0xC140 : 0x8140;
                nPos = AppendBits(nPos, (nCode >> 8) * 0xC0 + (nCode & 0xFF), 13);
            }
            break;
        }
        p += nLen;
    }
    return nPos;
}

int CQrEncoder::SelectVersion(int nRequested, const uint8_t* pText, int nLength)
{
    if (nRequested < 0 || nRequested > MAX_VERSION)
        return 0;
    for (int g = nRequested == 0 ? 0 : GroupOfVersion(nRequested); g < 3; ++g) {
        if (!SegmentData(pText, nLength, g))
            continue;
        const int nBytes = (m_nBitLength + 7) / 8;
        for (int v = kFirstVersionOfGroup[g]; v <= kLastVersionOfGroup[g]; ++v)
            if (DataCodewordsFor(v, m_nLevel) >= nBytes)
                return v;
    }
    return 0;
}

// ---- Codewords ---------------------------------------------------------------------

void CQrEncoder::MakeCodewords()
{
    const int nData = DataCodewordsFor(m_nVersion, m_nLevel);
    const int nTotal = TotalCodewords(m_nVersion);
    const int nBlocks = kBlocks[m_nLevel][m_nVersion];
    const int nEc = kEcPerBlock[m_nLevel][m_nVersion];
    const int nLongBlocks = nTotal % nBlocks;          // blocks with one more data codeword
    const int nShortBlocks = nBlocks - nLongBlocks;
    const int nShortData = nTotal / nBlocks - nEc;

    // data, interleaved: codeword i of every block in turn
    int k = 0;
    for (int i = 0; i <= nShortData; ++i) {
        for (int b = 0; b < nBlocks; ++b) {
            if (i == nShortData && b < nShortBlocks)
                continue;
            const int nStart = b * nShortData + (b > nShortBlocks ? b - nShortBlocks : 0);
            m_byAllCodeWord[k++] = m_byDataCodeWord[nStart + i];
        }
    }

    // error correction of each block, interleaved the same way
    const uint8_t* pGen = kGf.genLog[nEc];
    for (int b = 0; b < nBlocks; ++b) {
        const int nStart = b * nShortData + (b > nShortBlocks ? b - nShortBlocks : 0);
        const int nLen = nShortData + (b >= nShortBlocks ? 1 : 0);
        std::memset(m_byRsWork, 0, sizeof(m_byRsWork));
        for (int i = 0; i < nLen; ++i) {
            const uint8_t byFactor = m_byDataCodeWord[nStart + i] ^ m_byRsWork[0];
            std::memmove(m_byRsWork, m_byRsWork + 1, static_cast<size_t>(nEc - 1));
            m_byRsWork[nEc - 1] = 0;
            if (byFactor != 0) {
                const int nLog = kGf.log[byFactor];
                for (int j = 0; j < nEc; ++j)
                    m_byRsWork[j] ^= kGf.exp[pGen[j] + nLog];
            }
        }
        for (int j = 0; j < nEc; ++j)
            m_byAllCodeWord[nData + j * nBlocks + b] = m_byRsWork[j];
    }
    m_nAllCodeWords = nTotal;
}

// ---- Matrix ------------------------------------------------------------------------

void CQrEncoder::SetFunction(int x, int y, bool bDark)
{
    m_byModuleData[x][y] = static_cast<uint8_t>(MOD_FUNCTION | (bDark ? MOD_FUNCTION_DARK : 0));
}

void CQrEncoder::PlaceFinder(int x0, int y0)
{
    // the 7 x 7 pattern and its light separator, clipped at the symbol edge
    for (int dx = -1; dx <= 7; ++dx) {
        for (int dy = -1; dy <= 7; ++dy) {
            const int x = x0 + dx;
            const int y = y0 + dy;
            if (x < 0 || y < 0 || x >= m_nSymbolSize || y >= m_nSymbolSize)
                continue;
            const bool bRing = dx == 0 || dx == 6 || dy == 0 || dy == 6;
            const bool bCore = dx >= 2 && dx <= 4 && dy >= 2 && dy <= 4;
            const bool bInside = dx >= 0 && dx <= 6 && dy >= 0 && dy <= 6;
            SetFunction(x, y, bInside && (bRing || bCore));
        }
    }
}

void CQrEncoder::PlaceAlignment(int cx, int cy)
{
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            SetFunction(cx + dx, cy + dy, std::abs(dx) == 2 || std::abs(dy) == 2 || (dx == 0 && dy == 0));
}

void CQrEncoder::PlaceFunctionPatterns()
{
    const int n = m_nSymbolSize;
    PlaceFinder(0, 0);
    PlaceFinder(n - 7, 0);
    PlaceFinder(0, n - 7);

    // format areas, filled by PlaceFormatInfo
    for (int i = 0; i <= 8; ++i) {
        SetFunction(8, i, false);
        SetFunction(i, 8, false);
    }
    for (int i = 0; i < 8; ++i) {
        SetFunction(n - 1 - i, 8, false);
        SetFunction(8, n - 1 - i, false);
    }
    SetFunction(8, n - 8, true);

    if (m_nVersion >= 7) {
        const int nBits = VersionBits(m_nVersion);
        for (int i = 0; i < 18; ++i) {
            const bool bDark = (nBits >> i) & 1;
            SetFunction(n - 11 + i % 3, i / 3, bDark);
            SetFunction(i / 3, n - 11 + i % 3, bDark);
        }
    }

    const uint8_t* pPos = kAlignment[m_nVersion];
    for (int i = 0; i < 8 && pPos[i] != 0; ++i)
        for (int j = 0; j < 8 && pPos[j] != 0; ++j)
            if (!(m_byModuleData[pPos[i]][pPos[j]] & MOD_FUNCTION))
                PlaceAlignment(pPos[i], pPos[j]);

    for (int i = 8; i < n - 8; ++i) {
        SetFunction(i, 6, i % 2 == 0);
        SetFunction(6, i, i % 2 == 0);
    }
}

void CQrEncoder::PlaceCodewords()
{
    const int n = m_nSymbolSize;
    const int nBits = m_nAllCodeWords * 8;
    int nBit = 0;
    for (int nRight = n - 1; nRight >= 1; nRight -= 2) {
        if (nRight == 6)
            nRight = 5;   // the vertical timing pattern
        const bool bUpward = ((nRight + 1) & 2) == 0;
        for (int k = 0; k < n; ++k) {
            const int y = bUpward ? n - 1 - k : k;
            for (int j = 0; j < 2; ++j) {
                const int x = nRight - j;
                uint8_t& by = m_byModuleData[x][y];
                if (by & MOD_FUNCTION)
                    continue;
                if (nBit < nBits && ((m_byAllCodeWord[nBit >> 3] >> (7 - (nBit & 7))) & 1))
                    by = MOD_DATA;
                ++nBit;
            }
        }
    }
}

namespace {

// The mask conditions, i the row and j the column.
template <int M>
inline bool MaskFlips(int i, int j)
{
    if constexpr (M == 0)
        return (i + j) % 2 == 0;
    else if constexpr (M == 1)
        return i % 2 == 0;
    else if constexpr (M == 2)
        return j % 3 == 0;
    else if constexpr (M == 3)
        return (i + j) % 3 == 0;
    else if constexpr (M == 4)
        return (i / 2 + j / 3) % 2 == 0;
    else if constexpr (M == 5)
        return (i * j) % 2 + (i * j) % 3 == 0;
    else if constexpr (M == 6)
        return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    else
        return ((i * j) % 3 + (i + j) % 2) % 2 == 0;
}

template <int M>
void MaskModules(uint8_t (*pModules)[CQrEncoder::MAX_MODULES], int n)
{
    for (int x = 0; x < n; ++x) {
        uint8_t* pCol = pModules[x];
        for (int y = 0; y < n; ++y) {
            const uint8_t by = pCol[y];
            if (by & CQrEncoder::MOD_FUNCTION)
                continue;
            // the masked bit starts from the data bit, so masks can follow
            // one another
            const bool bData = (by & CQrEncoder::MOD_DATA) != 0;
            pCol[y] = static_cast<uint8_t>((by & CQrEncoder::MOD_DATA)
                                           | ((bData != MaskFlips<M>(y, x)) ? CQrEncoder::MOD_MASKED_DARK : 0));
        }
    }
}

} // namespace

void CQrEncoder::ApplyMask(int nMask)
{
    switch (nMask) {
    case 0: MaskModules<0>(m_byModuleData, m_nSymbolSize); break;
    case 1: MaskModules<1>(m_byModuleData, m_nSymbolSize); break;
    case 2: MaskModules<2>(m_byModuleData, m_nSymbolSize); break;
    case 3: MaskModules<3>(m_byModuleData, m_nSymbolSize); break;
    case 4: MaskModules<4>(m_byModuleData, m_nSymbolSize); break;
    case 5: MaskModules<5>(m_byModuleData, m_nSymbolSize); break;
    case 6: MaskModules<6>(m_byModuleData, m_nSymbolSize); break;
    default: MaskModules<7>(m_byModuleData, m_nSymbolSize); break;
    }
}

void CQrEncoder::PlaceFormatInfo(int nMask)
{
    const int n = m_nSymbolSize;
    const int nBits = FormatBits(m_nLevel, nMask);
    auto bit = [nBits](int i) { return ((nBits >> i) & 1) != 0; };
    // first copy, around the top-left finder
    for (int i = 0; i <= 5; ++i)
        SetFunction(8, i, bit(i));
    SetFunction(8, 7, bit(6));
    SetFunction(8, 8, bit(7));
    SetFunction(7, 8, bit(8));
    for (int i = 9; i < 15; ++i)
        SetFunction(14 - i, 8, bit(i));
    // second copy, split between the other two finders
    for (int i = 0; i < 8; ++i)
        SetFunction(n - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i)
        SetFunction(8, n - 15 + i, bit(i));
    SetFunction(8, n - 8, true);
}

bool CQrEncoder::IsDarkWhileBuilding(int x, int y) const
{
    return (m_byModuleData[x][y] & (MOD_FUNCTION_DARK | MOD_MASKED_DARK)) != 0;
}

namespace {

constexpr int kPad = 4;   // light modules beside a line, standing for the edge

// Runs of five or more, and the finder-like pattern, along one line of n
// modules (1 dark, 0 light) that has kPad light modules on either side.
// Written without branches on the module values, which are unpredictable.
int LinePenalty(const uint8_t* pPadded, int n)
{
    int nPenalty = 0;
    // a run of 5 adds 3, each further module of the run 1
    const uint8_t* pLine = pPadded + kPad;
    int nRun = 1;
    for (int k = 1; k < n; ++k) {
        nRun = (pLine[k] == pLine[k - 1]) ? nRun + 1 : 1;
        nPenalty += 3 * (nRun == 5) + (nRun > 5);
    }
    // dark light dark dark dark light dark with a light module on both
    // sides and four on at least one: the last 15 modules seen, the pattern
    // starting at the 11th from the end
    unsigned nWindow = 0;
    int nFinders = 0;
    for (int j = 0; j < n + 2 * kPad; ++j) {
        nWindow = ((nWindow << 1) | pPadded[j]) & 0x7FFF;
        nFinders += ((nWindow >> 3) & 0xFFF) == 0x0BA || (nWindow & 0xFFF) == 0x5D0;
    }
    return nPenalty + 40 * nFinders;
}

} // namespace

int CQrEncoder::MaskPenalty() const
{
    const int n = m_nSymbolSize;
    int nPenalty = 0;
    int nDark = 0;
    uint8_t byCol[MAX_MODULES + 2 * kPad] = {};
    uint8_t byPrev[MAX_MODULES + 2 * kPad] = {};
    uint8_t byRows[MAX_MODULES][MAX_MODULES + 2 * kPad];   // [y][kPad + x]
    for (int y = 0; y < n; ++y) {
        std::memset(byRows[y], 0, kPad);
        std::memset(byRows[y] + kPad + n, 0, kPad);
    }
    uint8_t* pCol = byCol + kPad;
    uint8_t* pPrev = byPrev + kPad;
    for (int x = 0; x < n; ++x) {
        const uint8_t* pSrc = m_byModuleData[x];
        for (int y = 0; y < n; ++y) {
            const uint8_t d = (pSrc[y] & (MOD_FUNCTION_DARK | MOD_MASKED_DARK)) != 0;
            pCol[y] = d;
            byRows[y][kPad + x] = d;
            nDark += d;
        }
        nPenalty += LinePenalty(byCol, n);
        if (x > 0) {
            int nBlocks = 0;
            for (int y = 0; y + 1 < n; ++y)
                nBlocks += (pCol[y] == pCol[y + 1]) & (pPrev[y] == pCol[y]) & (pPrev[y + 1] == pCol[y]);
            nPenalty += 3 * nBlocks;
        }
        std::memcpy(pPrev, pCol, static_cast<size_t>(n));
    }
    for (int y = 0; y < n; ++y)
        nPenalty += LinePenalty(byRows[y], n);
    const int nLight = n * n - nDark;
    const int k = std::abs(nLight * 100 / (n * n) - 50);
    nPenalty += 10 * (k / 5);
    return nPenalty;
}

// ---- Encode ------------------------------------------------------------------------

bool CQrEncoder::Encode(int nLevel, int nVersion, bool bAutoExtend, int nMask, const char* pszText, int nLength,
                        bool bShiftJis)
{
    m_nVersion = 0;
    m_nSymbolSize = 0;
    if (pszText == nullptr || nLevel < QR_LEVEL_L || nLevel > QR_LEVEL_H || nVersion < 0 || nVersion > MAX_VERSION
        || nMask < -1 || nMask > 7)
        return false;
    m_nLevel = nLevel;
    m_nMaskingNo = nMask;
    m_bShiftJis = bShiftJis;
    if (nLength <= 0)
        nLength = static_cast<int>(strnlen(pszText, MAX_TEXT_BYTES + 1));
    if (nLength <= 0 || nLength > MAX_TEXT_BYTES)
        return false;
    const auto* pText = reinterpret_cast<const uint8_t*>(pszText);

    const int nFits = SelectVersion(nVersion, pText, nLength);
    if (nFits == 0)
        return false;
    int nUse = nVersion;
    if (nVersion == 0 || (nVersion < nFits && bAutoExtend))
        nUse = nFits;
    else if (nVersion < nFits)
        return false;

    // terminator, whole bytes, pad codewords
    const int nData = DataCodewordsFor(nUse, nLevel);
    int nPos = m_nBitLength;
    const int nTerm = nData * 8 - nPos < 4 ? nData * 8 - nPos : 4;
    nPos = AppendBits(nPos, 0, nTerm);
    for (int i = (nPos + 7) / 8, k = 0; i < nData; ++i, ++k)
        m_byDataCodeWord[i] = (k % 2 == 0) ? 0xEC : 0x11;
    m_nDataCodeWords = nData;

    m_nVersion = nUse;
    m_nSymbolSize = 4 * nUse + 17;
    MakeCodewords();
    for (int x = 0; x < m_nSymbolSize; ++x)
        std::memset(m_byModuleData[x], 0, static_cast<size_t>(m_nSymbolSize));
    PlaceFunctionPatterns();
    PlaceCodewords();

    if (m_nMaskingNo < 0) {
        int nBest = 0;
        int nBestPenalty = 0;
        for (int m = 0; m < 8; ++m) {
            ApplyMask(m);
            PlaceFormatInfo(m);
            const int nPenalty = MaskPenalty();
            if (m == 0 || nPenalty < nBestPenalty) {
                nBest = m;
                nBestPenalty = nPenalty;
            }
        }
        m_nMaskingNo = nBest;
    }
    ApplyMask(m_nMaskingNo);
    PlaceFormatInfo(m_nMaskingNo);

    for (int x = 0; x < m_nSymbolSize; ++x)
        for (int y = 0; y < m_nSymbolSize; ++y)
            m_byModuleData[x][y] = IsDarkWhileBuilding(x, y) ? MODULE_DARK : MODULE_LIGHT;
    return true;
}
