// QR Code (model 2) encoder: versions 1 to 40, error-correction levels L, M,
// Q and H, numeric, alphanumeric, 8-bit byte and Kanji modes, with the
// segment choice, mask choice, format and version information of ISO/IEC
// 18004.
//
// The object holds every buffer it needs, sized for version 40, so encoding
// allocates nothing; at about 75 KB it belongs on the heap, not the stack.
// One object encodes one text at a time and is not shared between threads.
//
// Text is taken byte by byte. Kanji mode is used only when the caller says
// the text is Shift JIS; any other text (UTF-8, ASCII) goes in byte mode,
// where its bytes arrive unchanged at the reader.
#pragma once

#include <cstdint>

class CQrEncoder {
public:
    enum { QR_LEVEL_L = 0, QR_LEVEL_M = 1, QR_LEVEL_Q = 2, QR_LEVEL_H = 3 };
    enum { QR_MODE_NUMERAL = 0, QR_MODE_ALPHABET = 1, QR_MODE_8BIT = 2, QR_MODE_KANJI = 3 };
    // Version groups: the character count indicators are wider from
    // version 10 and again from version 27.
    enum { QR_GROUP_SMALL = 0, QR_GROUP_MIDDLE = 1, QR_GROUP_LARGE = 2 };

    static constexpr int MAX_VERSION = 40;
    static constexpr int MAX_MODULES = 177;          // 4 * 40 + 17
    static constexpr int MAX_DATA_CODEWORDS = 2956;  // version 40-L
    static constexpr int MAX_ALL_CODEWORDS = 3706;   // version 40
    static constexpr int MAX_DATA_BITS = MAX_DATA_CODEWORDS * 8;
    // No text longer than this fits any symbol: digits, the densest mode,
    // hold 7,089 characters in version 40-L.
    static constexpr int MAX_TEXT_BYTES = 7089;

    // Flags of a module byte while the symbol is built.
    static constexpr uint8_t MOD_FUNCTION = 0x20;
    static constexpr uint8_t MOD_FUNCTION_DARK = 0x10;
    static constexpr uint8_t MOD_DATA = 0x02;
    static constexpr uint8_t MOD_MASKED_DARK = 0x01;
    // Module values after encoding.
    static constexpr uint8_t MODULE_DARK = 0;
    static constexpr uint8_t MODULE_LIGHT = 255;

    CQrEncoder();

    // Encodes nLength bytes of pszText (nLength <= 0: zero-terminated).
    // nVersion 0 picks the smallest version that holds the data; a version
    // too small is raised when bAutoExtend, else the call fails. nMask -1
    // picks the mask with the lowest penalty (the lower number on a tie).
    // bShiftJis lets byte pairs of the Shift JIS double-byte range go in
    // Kanji mode. Fails for an empty text, a bad level, version or mask, and
    // data beyond version 40 at the level. After success m_byModuleData
    // and m_nSymbolSize describe the symbol.
    bool Encode(int nLevel, int nVersion, bool bAutoExtend, int nMask, const char* pszText, int nLength,
                bool bShiftJis = false);

    // The symbol after a successful Encode.
    int Version() const { return m_nVersion; }
    int Level() const { return m_nLevel; }
    int Mask() const { return m_nMaskingNo; }
    int SymbolSize() const { return m_nSymbolSize; }
    bool IsDark(int x, int y) const { return m_byModuleData[x][y] == MODULE_DARK; }

    // The data codewords (terminator and pad included) before they are
    // split into blocks, and the final sequence with error correction.
    const uint8_t* DataCodewords() const { return m_byDataCodeWord; }
    int DataCodewordCount() const { return m_nDataCodeWords; }
    const uint8_t* AllCodewords() const { return m_byAllCodeWord; }
    int AllCodewordCount() const { return m_nAllCodeWords; }

    // The segments of the last SegmentData run.
    int SegmentCount() const { return m_nSegCount; }
    int SegmentMode(int i) const { return m_bySegMode[i]; }
    int SegmentLength(int i) const { return m_nSegLength[i]; }

    // Standard's tables, for callers and checks.
    static int DataCodewordsFor(int nVersion, int nLevel);
    static int CountIndicatorBits(int nMode, int nGroup);
    static int GroupOfVersion(int nVersion);
    // The 15 format bits (mask pattern XORed in) and the 18 version bits.
    static int FormatBits(int nLevel, int nMask);
    static int VersionBits(int nVersion);

    // Builds the segments of the text for one version group and writes the
    // bit stream; false when it would pass MAX_DATA_BITS.
    bool SegmentData(const uint8_t* pText, int nLength, int nGroup);
    // The smallest version at or above the group of nRequested (0: from
    // version 1) that holds the text at m_nLevel; 0 when none does. Leaves
    // the bit stream of the group that fits.
    int SelectVersion(int nRequested, const uint8_t* pText, int nLength);
    // Appends the lowest nCount (<= 16) bits of nValue, most significant
    // first, at bit nPos; returns the new position, or -1 when nPos is -1 or
    // the stream would pass MAX_DATA_BITS (nothing is written then).
    int AppendBits(int nPos, int nValue, int nCount);
    void PlaceFunctionPatterns();
    void ApplyMask(int nMask);
    void PlaceFormatInfo(int nMask);
    int MaskPenalty() const;

    // Public as plain data, as the picture code reads it: [x][y] with x the
    // column, y the row; after encoding 0 is dark and 255 light.
    int m_nLevel = QR_LEVEL_L;
    int m_nVersion = 0;
    int m_nMaskingNo = -1;
    int m_nSymbolSize = 0;
    uint8_t m_byModuleData[MAX_MODULES][MAX_MODULES];

private:
    int SegmentBits(int nMode, int nLength, int nGroup) const;
    void RemoveSegment(int i);
    int WriteSegments(const uint8_t* pText, int nGroup);
    void MakeCodewords();
    void PlaceCodewords();
    void SetFunction(int x, int y, bool bDark);
    void PlaceFinder(int x, int y);
    void PlaceAlignment(int x, int y);
    bool IsDarkWhileBuilding(int x, int y) const;

    // the bit stream
    int m_nBitLength = 0;
    uint8_t m_byDataCodeWord[MAX_DATA_CODEWORDS];
    int m_nDataCodeWords = 0;
    // the segments
    int m_nSegCount = 0;
    uint8_t m_bySegMode[MAX_TEXT_BYTES];
    int m_nSegLength[MAX_TEXT_BYTES];
    // the codewords in symbol order, and the Reed-Solomon work area
    int m_nAllCodeWords = 0;
    uint8_t m_byAllCodeWord[MAX_ALL_CODEWORDS];
    uint8_t m_byRsWork[32];
    bool m_bShiftJis = false;
};
