/*
 * Checks the text and digest helpers of the foundation code: MD5, Base64, GB2312 character
 * handling with its pinyin matching, a bounded buffer queue and XML reading. Most tests run a
 * table of inputs and expected results through one function. The Mbcs tests share a few GB2312
 * byte strings and convert them to UTF-8 for failure messages and for the UTF-8 matcher. The XML
 * test goes the other way: it starts from UTF-8, converts to the code page, and compares the
 * parsed tree with one TinyXML reads straight from the UTF-8 text.
 */
#include "compat/CodePage.h"
#include "foundation/Base64.h"
#include "foundation/Md5.h"
#include "foundation/Mbcs.h"
#include "foundation/XmlFile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The longer inputs matter for padding. MD5 works on 64-byte blocks and ends with an 8-byte
// length, so the 62 characters leave no room for it and need a second block, while the 80
// characters fill one block and start another.
TEST(Md5, Rfc1321Vectors)
{
    struct Case {
        const char* in;
        const char* hex;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MD5HexUpper(c.in), c.hex) << c.in;
}

TEST(Md5, PiecewiseUpdatesEqualOneUpdate)
{
    // The bytes are i * 7 modulo 256. As 7 is odd, every byte value occurs, zero included, so the
    // digest must go by the given length and not stop at a zero byte.
    std::string strData(1000, '\0');
    for (size_t i = 0; i < strData.size(); ++i)
        strData[i] = static_cast<char>(i * 7);
    // The steps sit around the 64-byte block: 1 fills it byte by byte, 63 and 65 make pieces
    // straddle block borders, 64 feeds whole blocks, and 999 leaves a last piece of one byte.
    for (size_t nStep : {1u, 63u, 64u, 65u, 999u}) {
        CMD5 md5;
        // The last piece is shortened to what is left. With a step of 64 the sixteenth update gets
        // 1000 - 960 = 40 bytes.
        for (size_t i = 0; i < strData.size(); i += nStep)
            md5.Update(strData.data() + i, std::min(nStep, strData.size() - i));
        unsigned char d1[16], d2[16];
        md5.Final(d1);
        CMD5 whole;
        whole.Update(strData.data(), strData.size());
        whole.Final(d2);
        EXPECT_EQ(std::memcmp(d1, d2, 16), 0) << nStep;
    }
    EXPECT_TRUE(IsMd5HexText(MD5HexUpper("x")));
    // This text fails by its length; the next one has the right length but holds a letter that is
    // not a hex digit.
    EXPECT_FALSE(IsMd5HexText("12345"));
    EXPECT_FALSE(IsMd5HexText(std::string(32, 'g')));
}

TEST(Base64, Rfc4648VectorsBothWays)
{
    // Plain lengths 0 to 6 cover each remainder modulo 3, and so each padding: none, "==" and "=".
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base64EncodeText(c.plain), c.encoded);
        EXPECT_EQ(Base64DecodeText(c.encoded), c.plain);
        // With true, Base64Length gives the encoded length with padding: 4 plain bytes need two
        // groups, so 8 characters.
        EXPECT_EQ(Base64Length(static_cast<int>(strlen(c.plain)), true), static_cast<int>(strlen(c.encoded)));
    }
    // All byte values, zero included, must survive. 256 bytes leave one over after 85 groups of
    // three, so the text ends in "==".
    std::string strBinary;
    for (int i = 0; i < 256; ++i)
        strBinary += static_cast<char>(i);
    EXPECT_EQ(Base64DecodeText(Base64EncodeText(strBinary)), strBinary);
    // With false it goes the other way: 8 characters hold at most 6 bytes.
    EXPECT_EQ(Base64Length(8, false), 6);
}

TEST(Base64, DecoderSkipsForeignBytesAndStopsAtPadding)
{
    // Line breaks, blanks and high bytes are skipped; "=" ends the text.
    EXPECT_EQ(Base64DecodeText("Zm9v\r\nYmFy"), "foobar");
    // The literal is split because "\xFF9" would be read as one hex escape that swallows the 9.
    EXPECT_EQ(Base64DecodeText("Zm\x80\xFF" "9v"), "foo");
    // The second group would decode to "foo" by itself, so a result of "f" shows that nothing
    // after the padding is read.
    EXPECT_EQ(Base64DecodeText("Zg==Zm9v"), "f");
    unsigned char out[16];
    // Filled with a value other than zero, so the zero checked at out[2] must have been written by
    // the decoder.
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(Base64Decode("Zm8=", 4, out), 2);
    EXPECT_EQ(out[2], 0); // terminated after the whole bytes
}

// GB2312 bytes of a few characters.
const std::string kShe = "\xC9\xE3"; // she (s)
const std::string kXiang = "\xCF\xF1"; // xiang (x)
const std::string kTou = "\xCD\xB7"; // tou (t)
// Three characters in six bytes, with the initials s, x and t that the matching tests rely on.
const std::string kCamera = kShe + kXiang + kTou;

TEST(Mbcs, CountsAndCutsWholeCharacters)
{
    EXPECT_EQ(GetMbcsCharCount(""), 0);
    // Eight bytes: two ASCII letters and three characters of two bytes each.
    EXPECT_EQ(GetMbcsCharCount("ab" + kCamera), 5);
    EXPECT_EQ(GetMbcsCharCount("a\xC9"), 1); // a lone lead byte at the end adds nothing
    // The count is in characters, so 2 yields three bytes here and never half a character.
    EXPECT_EQ(MbcsLeft("a" + kCamera, 2), "a" + kShe);
    EXPECT_EQ(MbcsLeft(kCamera, 0), "");
    EXPECT_EQ(MbcsLeft(kCamera, 9), kCamera);
    // Two characters from the right are three bytes: one two-byte character and the digit.
    EXPECT_EQ(MbcsRight(kCamera + "1", 2), kTou + "1");
}

// The level-one characters of GB2312 are sorted by pinyin, so each initial owns one range of
// codes. The cases sit on the borders, where a limit wrong by one shows: 0xB0C4 is still a, 0xB0C5
// already b.
TEST(Mbcs, PinyinInitialBorders)
{
    struct Case {
        unsigned code;
        char letter;
        bool expected;
    } cases[] = {
        {0xB0A1, 'a', true},  {0xB0C4, 'a', true},  {0xB0C5, 'b', true}, {0xD7F9, 'z', true},
        {0xD8A1, 'z', false}, // beyond the level-one characters
        {0xA1A1, 'a', false}, // a GB2312 symbol
        {0xBBF6, 'h', true},  {0xBBF7, 'j', true}, {0xBBF7, 'h', false}, // 0xBBF7 starts j
        {0xC4C2, 'm', true},  {0xC4C3, 'n', true}, {0xC4C3, 'm', false}, // 0xC4C3 starts n
        {0xC9E3, 's', true},  {0xCFF1, 'x', true}, {0xCDB7, 't', true},
    };
    // The code is split into lead and second byte, so 0xBBF7 is passed as 0xBB and 0xF7.
    for (const auto& c : cases)
        EXPECT_EQ(IsPinyinInitial(static_cast<unsigned char>(c.code >> 8), static_cast<unsigned char>(c.code & 0xFF),
                                  c.letter),
                  c.expected)
            << std::hex << c.code << " " << c.letter;
}

// Without a wildcard the pattern must match from the start of the name, or at any position when
// anywhere is set. A leading or trailing '*' changes that. In "*ab*" both stars must cover
// something: "xabc" has x before and c after, while "abc" has nothing before. An empty pattern
// matches, and a name shorter than the pattern does not.
TEST(Mbcs, FuzzyMatchTable)
{
    struct Case {
        std::string name;
        std::string pattern;
        bool anywhere;
        bool expected;
    } cases[] = {
        {kCamera, "sxt", false, true},
        {kCamera, "SXT", false, true},
        {kCamera, "sx", false, true}, // prefix
        {kCamera, "xt", false, false},
        {kCamera, "xt", true, true}, // anywhere
        {kCamera, "s" + kXiang + "t", false, true}, // a typed character matches itself
        {kCamera, "s" + kTou + "t", false, false},
        {kCamera, "*", false, true},
        {kCamera, "**", false, true},
        {"abc", "a*b*", false, false}, // two wildcards not first and last
        {"abc", "*ab*", false, false}, // inside never touches the ends
        {"xabc", "*ab*", false, true},
        {kShe + kXiang + "9", "sx*", false, true},
        {"SXcam", "sx*", false, true},
        {kCamera, "*t", false, true}, // suffix
        {kCamera, "s*t", false, true}, // prefix and suffix
        {kCamera, "s*x", false, false},
        {kCamera, "sxtq", false, false}, // longer than the name
        {"", "a", false, false},
        {"abc", "", false, true},
        {"\xA1\xA1", "a", false, false}, // a symbol has no initial
    };
    for (const auto& c : cases)
        EXPECT_EQ(PinyinFuzzyMatch(c.name, c.pattern, c.anywhere, '*'), c.expected)
            << GbToUtf8(c.name) << " / " << GbToUtf8(c.pattern);
    // 0xB0 is also the lead byte of many GB2312 characters, so as a wildcard it could not be told
    // from half a character.
    EXPECT_FALSE(PinyinFuzzyMatch("abc", "a", false, '\xB0')); // a wildcard must be ASCII
    // The UTF-8 form must give the same answer after conversion; the star covers the "01".
    EXPECT_TRUE(PinyinFuzzyMatchUtf8(GbToUtf8(kCamera) + "01", "sxt*", false, '*'));
}

TEST(Mbcs, BufferQueueDropsTheOldestBeyondCapacity)
{
    // Each buffer holds its own number. After 60 pushes the front is number 10, so ten were
    // dropped and numbers 10 to 59 remain, which makes the capacity 50.
    CBufferQueue q;
    for (int i = 0; i < 60; ++i)
        q.Push({static_cast<unsigned char>(i)});
    EXPECT_EQ(q.Count(), CBufferQueue::CAPACITY);
    std::vector<unsigned char> buf;
    ASSERT_TRUE(q.Pop(buf));
    EXPECT_EQ(buf[0], 10);
    q.Clear();
    // Pop on an empty queue reports false at once and does not wait for a buffer.
    EXPECT_FALSE(q.Pop(buf));
}

// Settings files in the Windows client's code page read back as UTF-8
// wherever a text sits, whatever the bytes of its characters look like.
TEST(XmlFile, CodePageTextsReadBackAsUtf8)
{
    // U+4E02, U+4E57 and U+4E5A have '@', '\' and ']' as second byte,
    // U+20AC is two bytes, U+1F600 four; character references are read as
    // the characters they name.
    const std::string strNames = "\xE4\xB8\x82\xE4\xB9\x97\xE4\xB9\x9A\xE2\x82\xAC\xF0\x9F\x98\x80";
    struct {
        const char* pszCase;
        std::string strUtf8File;
    } cases[] = {
        {"element text", "<a><b>" + strNames + "</b></a>"},
        {"attribute", "<a><b t=\"" + strNames + "\">x</b></a>"},
        {"cdata", "<a><b><![CDATA[" + strNames + "]]></b></a>"},
        {"comment and name", "<a><!--" + strNames + "--><b" + strNames + ">x</b" + strNames + "></a>"},
        {"char reference", "<a><b>&#x4E02;" + strNames + "&#20034;</b></a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        // The gb2312 declaration goes only into the converted text, because it tells the reader
        // which conversion to apply. The reference below is parsed as UTF-8 without it.
        const std::string strFile = Utf8ToGb("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n" + c.strUtf8File);
        TiXmlDocument doc, reference;
        ASSERT_TRUE(ParseXmlText(strFile, doc));
        reference.Parse(c.strUtf8File.c_str(), nullptr, TIXML_ENCODING_UTF8);
        TiXmlPrinter printer, expected;
        // Only the root elements are printed, since the declaration exists in just one of the two
        // documents.
        doc.RootElement()->Accept(&printer);
        reference.RootElement()->Accept(&expected);
        EXPECT_EQ(printer.Str(), expected.Str());
        // Equal output is not enough: both trees could have lost the characters in the same way.
        EXPECT_NE(printer.Str().find(strNames), std::string::npos);
    }
    // Declared UTF-8 and a byte-order mark are read as they are.
    TiXmlDocument doc;
    // The byte-order mark alone must be enough, as this text has no declaration.
    ASSERT_TRUE(ParseXmlText("\xEF\xBB\xBF<a>" + strNames + "</a>", doc));
    EXPECT_EQ(GetNodeText(doc.RootElement()), strNames);
    ASSERT_TRUE(ParseXmlText("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><a>" + strNames + "</a>", doc));
    EXPECT_EQ(GetNodeText(doc.RootElement()), strNames);
    // The b element is never closed, so converted text must still be refused when its markup is
    // broken.
    EXPECT_FALSE(ParseXmlText(Utf8ToGb("<a><b>" + strNames + "</a>"), doc));
}

} // namespace
