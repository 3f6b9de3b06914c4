// The QR encoder against two independent programs: zbarimg reads back every
// symbol we draw, and the segno package (Debian's python3-segno) builds the
// same symbol bit for bit where the choice is fixed (single-class text, a
// given mask). The rest checks the standard's worked numbers and the
// failures a caller relies on.
#include "recorder-config/qr/CQrEncoder.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Grid = std::vector<std::vector<int>>;   // [row][column], 1 = dark

// Runs a program with stdout into a file (stdin and stderr /dev/null: the
// reader's image library complains of a missing message bus); returns
// its exit status (-1 when it could not start).
int RunToFile(const std::vector<std::string>& args, const std::string& strOut)
{
    std::vector<char*> argv;
    for (const std::string& s : args)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int nErr = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (nErr != 0)
        return -1;
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

std::unique_ptr<CQrEncoder> NewEncoder()
{
    return std::make_unique<CQrEncoder>();
}

Grid GridOf(const CQrEncoder& qr)
{
    const int n = qr.SymbolSize();
    Grid g(static_cast<size_t>(n), std::vector<int>(static_cast<size_t>(n)));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            g[static_cast<size_t>(y)][static_cast<size_t>(x)] = qr.IsDark(x, y) ? 1 : 0;
    return g;
}

// A grey picture with a four-module light margin, four pixels a module.
void WritePgm(const CQrEncoder& qr, const std::string& strPath)
{
    const int nScale = 4;
    const int nQuiet = 4;
    const int nSide = (qr.SymbolSize() + 2 * nQuiet) * nScale;
    std::string strPixels(static_cast<size_t>(nSide) * static_cast<size_t>(nSide), '\xFF');
    for (int y = 0; y < qr.SymbolSize(); ++y)
        for (int x = 0; x < qr.SymbolSize(); ++x)
            if (qr.IsDark(x, y))
                for (int dy = 0; dy < nScale; ++dy)
                    for (int dx = 0; dx < nScale; ++dx)
                        strPixels[static_cast<size_t>(((y + nQuiet) * nScale + dy) * nSide + (x + nQuiet) * nScale
                                                      + dx)] = '\0';
    WriteFileText(strPath, "P5\n" + std::to_string(nSide) + " " + std::to_string(nSide) + "\n255\n" + strPixels);
}

std::string ZbarRead(const CTempDir& dir, const CQrEncoder& qr)
{
    const std::string strImage = dir.File("symbol.pgm");
    const std::string strOut = dir.File("zbar.txt");
    WritePgm(qr, strImage);
    if (RunToFile({"/usr/bin/zbarimg", "--raw", "-q", strImage}, strOut) != 0)
        return "<zbarimg found nothing>";
    std::string strText = ReadFileText(strOut);
    if (!strText.empty() && strText.back() == '\n')
        strText.pop_back();
    return strText;
}

std::string Repeat(const std::string& strUnit, size_t nLength)
{
    std::string s;
    while (s.size() < nLength)
        s += strUnit;
    s.resize(nLength);
    return s;
}

// ---- Test-side penalty of a finished symbol, straight from the four rules ----

int PenaltyOf(const Grid& g)
{
    const int n = static_cast<int>(g.size());
    auto at = [&](int r, int c, bool bRow) { return bRow ? g[size_t(r)][size_t(c)] : g[size_t(c)][size_t(r)]; };
    int nTotal = 0;
    for (int bRow = 0; bRow < 2; ++bRow) {
        for (int line = 0; line < n; ++line) {
            std::vector<int> v(static_cast<size_t>(n));
            for (int k = 0; k < n; ++k)
                v[size_t(k)] = at(line, k, bRow != 0);
            // runs of five or more
            for (int k = 0; k < n;) {
                int e = k;
                while (e < n && v[size_t(e)] == v[size_t(k)])
                    ++e;
                if (e - k >= 5)
                    nTotal += 3 + (e - k - 5);
                k = e;
            }
            // dark light dark dark dark light dark, light (or edge) on both
            // sides, four light (edge counts) on at least one side
            auto light = [&](int k) { return k < 0 || k >= n || v[size_t(k)] == 0; };
            static const int kPattern[7] = {1, 0, 1, 1, 1, 0, 1};
            for (int k = 0; k + 7 <= n; ++k) {
                bool bMatch = true;
                for (int j = 0; j < 7; ++j)
                    bMatch = bMatch && v[size_t(k + j)] == kPattern[j];
                if (!bMatch || !light(k - 1) || !light(k + 7))
                    continue;
                bool bBefore = true;
                bool bAfter = true;
                for (int j = 1; j <= 4; ++j) {
                    bBefore = bBefore && light(k - j);
                    bAfter = bAfter && light(k + 6 + j);
                }
                if (bBefore || bAfter)
                    nTotal += 40;
            }
        }
    }
    for (int r = 0; r + 1 < n; ++r)
        for (int c = 0; c + 1 < n; ++c) {
            const int d = g[size_t(r)][size_t(c)];
            if (g[size_t(r)][size_t(c + 1)] == d && g[size_t(r + 1)][size_t(c)] == d && g[size_t(r + 1)][size_t(c + 1)] == d)
                nTotal += 3;
        }
    int nLight = 0;
    for (const auto& row : g)
        for (int d : row)
            nLight += d == 0;
    const int k = std::abs(nLight * 100 / (n * n) - 50);
    nTotal += 10 * (k / 5);
    return nTotal;
}

// ---- The segno reference ---------------------------------------------------

struct SRefCase {
    std::string strText;
    std::string strMode;   // segno's mode name
    int nLevel;
    int nMask;
    bool bShiftJis = false;
};

// One python run builds every case's matrix; returns them in order, each as
// rows of '0'/'1' joined by '/', prefixed with "version:".
std::vector<std::string> SegnoSymbols(const CTempDir& dir, const std::vector<SRefCase>& cases)
{
    std::string strIn;
    for (const SRefCase& c : cases) {
        std::string strHex;
        char sz[3];
        for (unsigned char ch : c.strText) {
            snprintf(sz, sizeof(sz), "%02x", ch);
            strHex += sz;
        }
        strIn += c.strMode + " " + "LMQH"[c.nLevel] + " " + std::to_string(c.nMask) + " " + strHex + "\n";
    }
    WriteFileText(dir.File("cases.txt"), strIn);
    const char* pszScript = R"PY(
import sys, segno
for line in open(sys.argv[1]):
    mode, level, mask, data = line.split()
    raw = bytes.fromhex(data)
    content = raw if mode == 'byte' else raw.decode('shift_jis' if mode == 'kanji' else 'ascii')
    q = segno.make(content, error=level, mask=int(mask), mode=mode, boost_error=False, micro=False)
    print('%d:%s' % (q.version, '/'.join(''.join(str(b) for b in row) for row in q.matrix)))
)PY";
    const std::string strOut = dir.File("segno.txt");
    if (RunToFile({"/usr/bin/python3", "-c", pszScript, dir.File("cases.txt")}, strOut) != 0)
        return {};
    std::vector<std::string> out;
    std::istringstream in(ReadFileText(strOut));
    for (std::string s; std::getline(in, s);)
        out.push_back(s);
    return out;
}

std::string SymbolText(const CQrEncoder& qr)
{
    std::string s = std::to_string(qr.Version()) + ":";
    for (int y = 0; y < qr.SymbolSize(); ++y) {
        if (y > 0)
            s += '/';
        for (int x = 0; x < qr.SymbolSize(); ++x)
            s += qr.IsDark(x, y) ? '1' : '0';
    }
    return s;
}

// Shift JIS text: the standard's example characters and a few more.
const std::string kShiftJis = "\x93\x5F\xE4\xAA\x88\x9F\x83\x41\x82\xA0";
// UTF-8 Chinese: "please log in to the device first"
const std::string kUtf8Chinese = "\xE8\xAF\xB7\xE5\x85\x88\xE7\x99\xBB\xE5\xBD\x95\xE8\xAF\xA5\xE8\xAE\xBE\xE5\xA4\x87";

} // namespace

// Every kind of text, drawn and read back by an independent reader.
TEST(QrEncoder, ZbarReadsBackEveryKindOfText)
{
    struct SCase {
        const char* pszName;
        std::string strText;
        int nLevel;
    };
    const std::vector<SCase> cases = {
        {"digits", "01234567890123456789012345", CQrEncoder::QR_LEVEL_Q},
        {"upper case", "HELLO WORLD $%*+-./:", CQrEncoder::QR_LEVEL_Q},
        {"lower case", "the quick brown fox jumps over the lazy dog", CQrEncoder::QR_LEVEL_Q},
        {"mixed", "http://app.example.com/app/get?pkg=com.example.viewer&src=3&code=Zx9-QmA0b1c2D3", CQrEncoder::QR_LEVEL_Q},
        {"mixed classes", "ORDER 12345678901234 of abc-DEF: 98765 units", CQrEncoder::QR_LEVEL_M},
        {"UTF-8 Chinese", kUtf8Chinese, CQrEncoder::QR_LEVEL_Q},
        {"one byte", "x", CQrEncoder::QR_LEVEL_Q},
        {"one digit", "7", CQrEncoder::QR_LEVEL_H},
        {"2,953 bytes at L", Repeat("lorem ipsum dolor sit amet, ", 2953), CQrEncoder::QR_LEVEL_L},
        {"long digits at H", Repeat("31415926535", 1500), CQrEncoder::QR_LEVEL_H},
    };
    CTempDir dir;
    auto qr = NewEncoder();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_TRUE(qr->Encode(c.nLevel, 0, true, -1, c.strText.data(), static_cast<int>(c.strText.size())));
        EXPECT_EQ(ZbarRead(dir, *qr), c.strText);
    }
    // The 2,953 bytes fill version 40-L.
    const std::string strFull = cases[8].strText;
    ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_L, 0, true, -1, strFull.data(), static_cast<int>(strFull.size())));
    EXPECT_EQ(qr->Version(), 40);
    EXPECT_EQ(qr->SymbolSize(), 177);
}

// Kanji mode only when the caller says the text is Shift JIS: UTF-8 Chinese
// byte pairs fall in the Shift JIS range too and would read back as other
// characters.
TEST(QrEncoder, KanjiModeOnlyForShiftJisText)
{
    auto qr = NewEncoder();
    ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_Q, 0, true, -1, kUtf8Chinese.c_str(), 0));
    ASSERT_EQ(qr->SegmentCount(), 1);
    EXPECT_EQ(qr->SegmentMode(0), CQrEncoder::QR_MODE_8BIT);

    ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_Q, 0, true, -1, kShiftJis.c_str(), 0));
    ASSERT_EQ(qr->SegmentCount(), 1);
    EXPECT_EQ(qr->SegmentMode(0), CQrEncoder::QR_MODE_8BIT);

    ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_Q, 0, true, -1, kShiftJis.c_str(), 0, true));
    ASSERT_EQ(qr->SegmentCount(), 1);
    EXPECT_EQ(qr->SegmentMode(0), CQrEncoder::QR_MODE_KANJI);
    EXPECT_EQ(qr->SegmentLength(0), 10);
    // The reader turns the Kanji back into the same characters, as UTF-8:
    // "点茗亜アあ".
    CTempDir dir;
    EXPECT_EQ(ZbarRead(dir, *qr), "\xE7\x82\xB9\xE8\x8C\x97\xE4\xBA\x9C\xE3\x82\xA2\xE3\x81\x82");
}

// Where nothing is left to choose (one character class, a given mask) the
// symbol equals segno's bit for bit: every version once (data, block and
// alignment tables, version information), every level, mask and mode.
// Byte-mode texts fill their symbol: where the terminator ends on a codeword
// boundary, segno 1.4 writes one more zero codeword before the pad
// codewords, which the standard does not (DataCodewordsAndSegments checks
// that case against the standard's padding).
TEST(QrEncoder, SameSymbolAsSegnoForFixedMask)
{
    std::vector<SRefCase> cases = {
        {"01234567", "numeric", CQrEncoder::QR_LEVEL_M, 2},
        {"HELLO WORLD", "alphanumeric", CQrEncoder::QR_LEVEL_Q, 6},
        {"hello w", "byte", CQrEncoder::QR_LEVEL_H, 1},
        {kUtf8Chinese.substr(0, 15) + "ok", "byte", CQrEncoder::QR_LEVEL_L, 7},
        {kShiftJis, "kanji", CQrEncoder::QR_LEVEL_M, 4, true},
        {Repeat("8675309", 3000), "numeric", CQrEncoder::QR_LEVEL_Q, 5},
        {Repeat("ABC $%*+-./:XYZ", 1200), "alphanumeric", CQrEncoder::QR_LEVEL_H, 3},
        {Repeat("\x93\x5F\xE4\xAA", 600), "kanji", CQrEncoder::QR_LEVEL_L, 0, true},
    };
    // Byte text that just fills each version at a rotating level.
    for (int v = 1; v <= 40; ++v) {
        const int nLevel = v % 4;
        const int nCountBits = CQrEncoder::CountIndicatorBits(CQrEncoder::QR_MODE_8BIT, CQrEncoder::GroupOfVersion(v));
        const int nBytes = (CQrEncoder::DataCodewordsFor(v, nLevel) * 8 - 4 - nCountBits) / 8;
        cases.push_back({Repeat("abcdefghijklmnopqrstuvwxyz", static_cast<size_t>(nBytes)), "byte", nLevel, v % 8});
    }
    CTempDir dir;
    const std::vector<std::string> ref = SegnoSymbols(dir, cases);
    ASSERT_EQ(ref.size(), cases.size()) << "segno (python3-segno) did not run";
    auto qr = NewEncoder();
    for (size_t i = 0; i < cases.size(); ++i) {
        const SRefCase& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " (" + c.strMode + ", " + std::to_string(c.strText.size())
                     + " bytes)");
        ASSERT_TRUE(qr->Encode(c.nLevel, 0, true, c.nMask, c.strText.data(), static_cast<int>(c.strText.size()),
                               c.bShiftJis));
        EXPECT_EQ(qr->SegmentCount(), 1);
        EXPECT_EQ(qr->Mask(), c.nMask);
        EXPECT_EQ(SymbolText(*qr), ref[i]);
        if (i >= cases.size() - 40) {
            EXPECT_EQ(qr->Version(), static_cast<int>(i - (cases.size() - 40)) + 1);
        }
    }
}

// The standard's worked example, and the segments of single-class texts.
TEST(QrEncoder, DataCodewordsAndSegments)
{
    auto qr = NewEncoder();
    ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_Q, 1, false, -1, "HELLO WORLD", 0));
    EXPECT_EQ(qr->Version(), 1);
    const std::vector<uint8_t> expected = {0x20, 0x5B, 0x0B, 0x78, 0xD1, 0x72, 0xDC, 0x4D, 0x43, 0x40, 0xEC, 0x11, 0xEC};
    ASSERT_EQ(qr->DataCodewordCount(), 13);
    EXPECT_EQ(std::vector<uint8_t>(qr->DataCodewords(), qr->DataCodewords() + 13), expected);
    ASSERT_EQ(qr->SegmentCount(), 1);
    EXPECT_EQ(qr->SegmentMode(0), CQrEncoder::QR_MODE_ALPHABET);

    // Bytes: the terminator ends on a codeword boundary, and the pad
    // codewords follow at once.
    ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_H, 0, true, -1, "hello world", 0));
    EXPECT_EQ(qr->Version(), 2);
    ASSERT_EQ(qr->SegmentCount(), 1);
    EXPECT_EQ(qr->SegmentMode(0), CQrEncoder::QR_MODE_8BIT);
    const std::vector<uint8_t> bytes = {0x40, 0xB6, 0x86, 0x56, 0xC6, 0xC6, 0xF2, 0x07,
                                        0x76, 0xF7, 0x26, 0xC6, 0x40, 0xEC, 0x11, 0xEC};
    ASSERT_EQ(qr->DataCodewordCount(), 16);
    EXPECT_EQ(std::vector<uint8_t>(qr->DataCodewords(), qr->DataCodewords() + 16), bytes);

    // 0001, count 8 in 10 bits, 505 050 50.
    ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_M, 0, true, -1, "50505050", 0));
    EXPECT_EQ(qr->Version(), 1);
    ASSERT_EQ(qr->SegmentCount(), 1);
    EXPECT_EQ(qr->SegmentMode(0), CQrEncoder::QR_MODE_NUMERAL);
    // 0001 0000001000 0111111001 0000110010 0110010, terminator, pad.
    const std::vector<uint8_t> numeric = {0x10, 0x21, 0xF9, 0x0C, 0x99, 0x00, 0xEC, 0x11,
                                          0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
    ASSERT_EQ(qr->DataCodewordCount(), 16);
    EXPECT_EQ(std::vector<uint8_t>(qr->DataCodewords(), qr->DataCodewords() + 16), numeric);
}

// The segment choice on mixed text: short digit runs join the text around
// them, long ones keep numeric mode, digits and capitals share one
// alphanumeric segment.
TEST(QrEncoder, SegmentChoiceOnMixedText)
{
    struct SCase {
        const char* pszText;
        std::vector<std::pair<int, int>> segments;   // mode, length
    };
    const std::vector<SCase> cases = {
        {"ABC123", {{CQrEncoder::QR_MODE_ALPHABET, 6}}},
        {"abc1def", {{CQrEncoder::QR_MODE_8BIT, 7}}},
        {"0123456789012345abc", {{CQrEncoder::QR_MODE_NUMERAL, 16}, {CQrEncoder::QR_MODE_8BIT, 3}}},
        {"abcdefgh0123456789012345678901234567ABCDEFGHIJKLMNOPQRSTUVWXYZ",
         {{CQrEncoder::QR_MODE_8BIT, 8}, {CQrEncoder::QR_MODE_NUMERAL, 28}, {CQrEncoder::QR_MODE_ALPHABET, 26}}},
    };
    auto qr = NewEncoder();
    CTempDir dir;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszText);
        ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_L, 0, true, -1, c.pszText, 0));
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < qr->SegmentCount(); ++i)
            got.emplace_back(qr->SegmentMode(i), qr->SegmentLength(i));
        EXPECT_EQ(got, c.segments);
        EXPECT_EQ(ZbarRead(dir, *qr), c.pszText);
    }
}

// The format information of level M with mask 5 (the standard's table), in
// both copies, and a fixed mask shows in every symbol's format bits.
TEST(QrEncoder, FormatInformation)
{
    EXPECT_EQ(CQrEncoder::FormatBits(CQrEncoder::QR_LEVEL_M, 5), 0b100000011001110);
    auto qr = NewEncoder();
    ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_M, 0, true, 5, "FORMAT", 0));
    const int n = qr->SymbolSize();
    std::string strFirst;
    std::string strSecond;
    // Bit 14 first: along row 8 from the left edge, then up column 8.
    for (int x = 0; x <= 8; ++x)
        if (x != 6)
            strFirst += qr->IsDark(x, 8) ? '1' : '0';
    for (int y = 7; y >= 0; --y)
        if (y != 6)
            strFirst += qr->IsDark(8, y) ? '1' : '0';
    for (int y = n - 1; y >= n - 7; --y)
        strSecond += qr->IsDark(8, y) ? '1' : '0';
    for (int x = n - 8; x < n; ++x)
        strSecond += qr->IsDark(x, 8) ? '1' : '0';
    EXPECT_EQ(strFirst, "100000011001110");
    EXPECT_EQ(strSecond, "100000011001110");
    EXPECT_TRUE(qr->IsDark(8, n - 8));   // the dark module
}

// The automatic mask is the one with the lowest penalty by the four rules,
// the lower number on a tie, and its symbol equals the fixed-mask one.
// "T297" (masks 0 and 1) and "T316" (masks 4 and 7) share the lowest
// penalty between two masks at level Q.
TEST(QrEncoder, AutomaticMaskHasLowestPenalty)
{
    std::vector<std::string> texts = {"T297", "T316", "HELLO WORLD", "50505050", "x",
                                      "http://app.example.com/app/get?pkg=a&src=1"};
    for (int i = 0; i < 16; ++i)
        texts.push_back(Repeat("mask test " + std::to_string(i * 7919) + " ", static_cast<size_t>(20 + i * 23)));
    auto qr = NewEncoder();
    for (const std::string& s : texts) {
        SCOPED_TRACE(s);
        std::vector<Grid> grids;
        std::vector<int> penalties;
        for (int m = 0; m < 8; ++m) {
            ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_Q, 0, true, m, s.data(), static_cast<int>(s.size())));
            grids.push_back(GridOf(*qr));
            penalties.push_back(PenaltyOf(grids.back()));
        }
        const int nBest = static_cast<int>(std::min_element(penalties.begin(), penalties.end()) - penalties.begin());
        if (s == "T297" || s == "T316") {
            EXPECT_EQ(std::count(penalties.begin(), penalties.end(), penalties[size_t(nBest)]), 2);
        }
        ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_Q, 0, true, -1, s.data(), static_cast<int>(s.size())));
        EXPECT_EQ(qr->Mask(), nBest);
        EXPECT_TRUE(GridOf(*qr) == grids[static_cast<size_t>(nBest)]);
    }
}

// Capacity: 3,000 bytes fit neither Q nor L (2,953 is the most), and a
// fixed version too small fails unless it may grow.
TEST(QrEncoder, CapacityAndVersionLimits)
{
    auto qr = NewEncoder();
    const std::string str3000 = Repeat("abcdefghij", 3000);
    EXPECT_FALSE(qr->Encode(CQrEncoder::QR_LEVEL_Q, 0, true, -1, str3000.data(), 3000));
    EXPECT_FALSE(qr->Encode(CQrEncoder::QR_LEVEL_L, 0, true, -1, str3000.data(), 3000));
    EXPECT_EQ(qr->SymbolSize(), 0);
    EXPECT_FALSE(qr->Encode(CQrEncoder::QR_LEVEL_L, 0, true, -1, str3000.data(), 2954));
    EXPECT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_L, 0, true, -1, str3000.data(), 2953));

    // 140 bytes at L need version 7 (version 6 holds 134).
    const std::string str140 = Repeat("abcdefghij", 140);
    EXPECT_FALSE(qr->Encode(CQrEncoder::QR_LEVEL_L, 5, false, -1, str140.data(), 140));
    ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_L, 5, true, -1, str140.data(), 140));
    EXPECT_EQ(qr->Version(), 7);
    EXPECT_EQ(qr->SymbolSize(), 45);
    // A version larger than needed is kept.
    ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_L, 12, false, -1, "abc", 0));
    EXPECT_EQ(qr->Version(), 12);
    CTempDir dir;
    EXPECT_EQ(ZbarRead(dir, *qr), "abc");

    // Bad calls fail.
    EXPECT_FALSE(qr->Encode(CQrEncoder::QR_LEVEL_Q, 0, true, -1, "", 0));
    EXPECT_FALSE(qr->Encode(CQrEncoder::QR_LEVEL_Q, 0, true, -1, nullptr, 0));
    EXPECT_FALSE(qr->Encode(4, 0, true, -1, "abc", 0));
    EXPECT_FALSE(qr->Encode(CQrEncoder::QR_LEVEL_Q, 41, true, -1, "abc", 0));
    EXPECT_FALSE(qr->Encode(CQrEncoder::QR_LEVEL_Q, 0, true, 8, "abc", 0));
    // Digits at the limit of version 40-L, and one more.
    const std::string strDigits = Repeat("0123456789", 7090);
    EXPECT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_L, 0, true, -1, strDigits.data(), 7089));
    EXPECT_FALSE(qr->Encode(CQrEncoder::QR_LEVEL_L, 0, true, -1, strDigits.data(), 7090));
}

// Text whose class changes at every byte: the segment list never overflows
// and the result still reads back.
TEST(QrEncoder, AlternatingClassesStayWithinBuffers)
{
    auto qr = NewEncoder();
    const std::string strAlt = Repeat("1a", 2900);
    ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_L, 0, true, -1, strAlt.data(), static_cast<int>(strAlt.size())));
    EXPECT_EQ(qr->SegmentCount(), 1);
    const std::string strMix = Repeat("1A", 7000);
    EXPECT_FALSE(qr->Encode(CQrEncoder::QR_LEVEL_L, 0, true, -1, strMix.data(), static_cast<int>(strMix.size())));
    const std::string strShort = Repeat("1A", 4000);
    ASSERT_TRUE(qr->Encode(CQrEncoder::QR_LEVEL_L, 0, true, -1, strShort.data(), 4000));
    CTempDir dir;
    EXPECT_EQ(ZbarRead(dir, *qr), strShort.substr(0, 4000));
}
