// Wire forms of the auxiliary control and of the LAN search, and the typed
// view of the search record.
#include "compat/CodePage.h"
#include "sdk/ostrel/OstrelProtocol.h"
#include "sdk/ostrel/SearchNetInfo.h"
#include "sdk/travik/TravikProtocol.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

using namespace travik;

namespace {

std::vector<uint8_t> Frame(const std::string& strPayload)
{
    uint32_t n = static_cast<uint32_t>(strPayload.size());
    std::vector<uint8_t> v = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    v.insert(v.end(), strPayload.begin(), strPayload.end());
    return v;
}

} // namespace

TEST(TravikProtocol, EnvelopeKeepsTheBodyExactlyAndSpeaksGb18030)
{
    // Bodies the callers really send: tab runs, a line feed between two
    // roots (recorder PTZ), markup characters and Chinese text.
    std::vector<std::string> bodies = {
        "",
        "<REQUEST_PARAM\t\t\t\t     StartTime=\"20261201 00:00:00\"\t\t\t\t\t Page=\"0\"\t\t            />",
        "<channelid>2</channelid>\n<xml>\n<cmd>GetPresetList</cmd>\n</xml>",
        "a < b && c > \"d\" 'e' ]]> </MESSAGE_BODY>",
        "  two leading, \r\n CR LF, trailing  ",
        "&#32; &amp; stay as typed",
        "<REQUEST_PARAM DevName=\"前门摄像机\" />",
    };
    // Long plain runs are scanned several bytes at a time: every character
    // that needs care, at every place of such a run and near its end.
    for (const char* pszOdd : {"<", "&", ">", "\"", "'", " x", "\t", "\x01", "门", "\x7f"})
        for (size_t nAt = 0; nAt < 19; ++nAt)
            bodies.push_back(std::string(nAt, 'Q') + pszOdd + std::string(18 - nAt, 'z'));
    for (const auto& strBody : bodies) {
        SMessage msg{"SYSTEM_CONTROL_MESSAGE", 1021, -3, strBody};
        std::vector<uint8_t> frame = EncodeFrame(msg);
        ASSERT_GE(frame.size(), 4u);
        uint32_t n = (uint32_t(frame[0]) << 24) | (uint32_t(frame[1]) << 16) | (uint32_t(frame[2]) << 8) | frame[3];
        ASSERT_EQ(n, frame.size() - 4);
        std::string strPayload(frame.begin() + 4, frame.end());
        EXPECT_EQ(strPayload, Utf8ToGb(GbToUtf8(strPayload))) << "payload is GB18030";
        auto back = DecodePayload(strPayload);
        ASSERT_TRUE(back) << strBody;
        EXPECT_EQ(back->strType, "SYSTEM_CONTROL_MESSAGE");
        EXPECT_EQ(back->nCode, 1021);
        EXPECT_EQ(back->nFlag, -3);
        EXPECT_EQ(back->strBody, strBody);
    }
    // The Chinese name travels in its GB18030 bytes, not as UTF-8.
    auto frame = EncodeFrame({"T", 1, 0, "前门"});
    std::string strPayload(frame.begin() + 4, frame.end());
    EXPECT_NE(strPayload.find(Utf8ToGb("前门")), std::string::npos);
    EXPECT_EQ(strPayload.find("前门"), std::string::npos);
}

TEST(TravikProtocol, MalformedPayloadsAreRefused)
{
    const char* cases[] = {
        "",
        "not xml at all",
        "<XML_PIRNEX><MESSAGE_HEADER Msg_type=\"A\" Msg_code=\"1\"",
        "<OTHER><MESSAGE_HEADER Msg_type=\"A\" Msg_code=\"1\" Msg_flag=\"0\"/></OTHER>",
        "<XML_PIRNEX><MESSAGE_BODY/></XML_PIRNEX>",
        "<XML_PIRNEX><MESSAGE_HEADER Msg_code=\"1\" Msg_flag=\"0\"/></XML_PIRNEX>",
        "<XML_PIRNEX><MESSAGE_HEADER Msg_type=\"A\" Msg_code=\"12x\" Msg_flag=\"0\"/></XML_PIRNEX>",
        "<XML_PIRNEX><MESSAGE_HEADER Msg_type=\"A\" Msg_code=\"99999999999\" Msg_flag=\"0\"/></XML_PIRNEX>",
        "<XML_PIRNEX><MESSAGE_HEADER Msg_type=\"A\" Msg_code=\"1\" Msg_flag=\"x\"/></XML_PIRNEX>",
    };
    for (const char* psz : cases)
        EXPECT_FALSE(DecodePayload(psz)) << psz;
}

TEST(TravikProtocol, FrameReaderSplitsJoinsAndRefusesOversizedFrames)
{
    auto a = Frame("first");
    auto b = Frame("");
    auto c = Frame(std::string(70000, 'x')); // over the compaction threshold
    std::vector<uint8_t> all;
    for (auto* v : {&a, &b, &c})
        all.insert(all.end(), v->begin(), v->end());

    // Byte by byte and all at once give the same frames, whether the bytes
    // are appended or received straight into the reader (then with room
    // asked for beyond what arrives, as a socket read does).
    for (bool bInPlace : {false, true}) {
        for (size_t nStep : {size_t(1), size_t(7), size_t(65536), all.size()}) {
            CFrameReader r;
            std::vector<std::string> got;
            std::string s;
            for (size_t i = 0; i < all.size(); i += nStep) {
                const size_t n = std::min(nStep, all.size() - i);
                if (bInPlace) {
                    memcpy(r.Reserve(n + 100), all.data() + i, n);
                    r.Commit(n);
                } else {
                    r.Append(all.data() + i, n);
                }
                while (r.Next(s) == CFrameReader::Result::Frame)
                    got.push_back(s);
            }
            ASSERT_EQ(got.size(), 3u) << nStep << " " << bInPlace;
            EXPECT_EQ(got[0], "first");
            EXPECT_EQ(got[1], "");
            EXPECT_EQ(got[2], std::string(70000, 'x'));
        }
    }

    // Payloads read in place stay as they were until more bytes come in,
    // also across the point where the reader moves what is left.
    {
        CFrameReader r;
        auto d = Frame(std::string(100000, 'd'));
        auto e = Frame("tail");
        r.Append(all.data(), all.size());
        r.Append(d.data(), d.size() - 10);
        std::vector<std::string_view> views;
        for (std::string_view v; r.Next(v) == CFrameReader::Result::Frame;)
            views.push_back(v);
        ASSERT_EQ(views.size(), 3u);
        EXPECT_EQ(views[0], "first");
        EXPECT_EQ(views[2], std::string(70000, 'x'));
        r.Append(d.data() + d.size() - 10, 10);
        r.Append(e.data(), e.size());
        std::string_view v;
        ASSERT_EQ(r.Next(v), CFrameReader::Result::Frame);
        EXPECT_EQ(v, std::string(100000, 'd'));
        ASSERT_EQ(r.Next(v), CFrameReader::Result::Frame);
        EXPECT_EQ(v, "tail");
        EXPECT_EQ(r.Next(v), CFrameReader::Result::NeedMore);
    }

    // A length over the limit is refused before any byte of it arrives.
    CFrameReader r;
    uint32_t n = MAX_FRAME_BYTES + 1;
    uint8_t hdr[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    r.Append(hdr, 4);
    std::string s;
    EXPECT_EQ(r.Next(s), CFrameReader::Result::TooLong);
    CFrameReader r2;
    uint8_t hdrMax[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    r2.Append(hdrMax, 4);
    EXPECT_EQ(r2.Next(s), CFrameReader::Result::TooLong);
}

TEST(TravikProtocol, LoginDigestDependsOnEveryPart)
{
    std::string d = LoginDigest("nonce0123456789ab", "admin", "secret");
    EXPECT_EQ(d.size(), 64u);
    EXPECT_EQ(d.find("secret"), std::string::npos);
    EXPECT_NE(d, LoginDigest("nonce0123456789ac", "admin", "secret"));
    EXPECT_NE(d, LoginDigest("nonce0123456789ab", "admin2", "secret"));
    EXPECT_NE(d, LoginDigest("nonce0123456789ab", "admin", "secreT"));
    EXPECT_NE(MakeNonce(), MakeNonce());
}

TEST(SearchNetInfo, FieldsSitAtTheirOffsetsAndCutAtCharacterBoundaries)
{
    _SEARCH_NET_INFO info;
    info.bytes.fill(0xAB); // bytes no accessor names must survive
    SearchNet::SetText(info, SearchNet::SerialNo, "abc123");
    SearchNet::SetText(info, SearchNet::IpAddr, "192.168.1.20");
    SearchNet::SetText(info, SearchNet::Dns2, "8.8.4.4");
    SearchNet::SetInt(info, SearchNet::PtzPort, 30001);
    SearchNet::SetInt(info, SearchNet::EnableDHCP, -1);

    EXPECT_EQ(memcmp(info.bytes.data() + 0, "abc123\0", 7), 0);
    EXPECT_EQ(memcmp(info.bytes.data() + 2844, "192.168.1.20\0", 13), 0);
    EXPECT_EQ(memcmp(info.bytes.data() + 3868, "8.8.4.4\0", 8), 0);
    EXPECT_EQ(info.bytes[2576], 0x31); // 30001 = 0x7531, little-endian
    EXPECT_EQ(info.bytes[2577], 0x75);
    EXPECT_EQ(SearchNet::GetInt(info, SearchNet::EnableDHCP), -1);
    EXPECT_EQ(info.bytes[2572], 0xAB);
    EXPECT_EQ(info.bytes[31], 0x00); // the rest of a set field is cleared
    EXPECT_EQ(info.bytes[2583], 0xAB); // WebPort, never set
    EXPECT_EQ(info.bytes[300], 0xAB); // the control's status area

    // A model text of Chinese characters (2 bytes each in GB18030) is cut
    // to 127 bytes: 63 whole characters, never half of one.
    std::string strLong;
    for (int i = 0; i < 80; ++i)
        strLong += "机";
    SearchNet::SetText(info, SearchNet::Model, strLong);
    std::string strBack = SearchNet::GetText(info, SearchNet::Model);
    EXPECT_EQ(GbByteLength(strBack), 126u);
    EXPECT_TRUE(IsValidUtf8(strBack));

    // A field without its terminator is read up to its end only.
    memset(info.bytes.data() + 0, 'Z', 32);
    EXPECT_EQ(SearchNet::GetText(info, SearchNet::SerialNo), std::string(32, 'Z'));
}

TEST(OstrelProtocol, DatagramsRoundTripAndForeignTextIsRefused)
{
    ostrel::SDatagram d{"FOUND", {{"Token", "ab12"}, {"Model", "球机\r\nInjected=1"}, {"Ip", "10.0.0.5"}}};
    std::string s = ostrel::EncodeDatagram(d);
    auto back = ostrel::DecodeDatagram(s.data(), s.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->strVerb, "FOUND");
    EXPECT_EQ(back->Get("Model"), "球机  Injected=1"); // a line break cannot add a field
    EXPECT_EQ(back->Get("Injected"), "");
    EXPECT_EQ(back->Get("Ip"), "10.0.0.5");

    const std::string bad[] = {"", "HELLO\n", "VQSEARCH/1 \n", "VQSEARCH/1 FOUND\nno-equals-sign\n",
                               "VQSEARCH/1 FOUND\n=value\n", std::string(ostrel::MAX_DATAGRAM + 1, 'V')};
    for (const auto& b : bad)
        EXPECT_FALSE(ostrel::DecodeDatagram(b.data(), b.size())) << b.substr(0, 40);
}

TEST(TravikProtocol, MutatedFramesNeverCrashTheReader)
{
    // Deterministic mutations of real messages: flipped bytes, cut and
    // stretched lengths. Every outcome is allowed but a crash or a read
    // outside the buffer (the sanitizers watch).
    std::vector<std::vector<uint8_t>> seeds = {
        EncodeFrame({"SYSTEM_CONTROL_MESSAGE", 1021, 0, "<RESPONSE_PARAM FileCount=\"2\"><RECORD_FILE/></RESPONSE_PARAM>"}),
        EncodeFrame({"ALARM_MESSAGE", 14, 0, "<ALARM_INFO Time=\"20261201 10:00:00\" Value=\"1\" Info=\"门\"/>"}),
        EncodeFrame({"FILE_MESSAGE", 12, 0, "<FILE_DATA Offset=\"0\" Total=\"3\">AAEC</FILE_DATA>"}),
    };
    uint32_t x = 12345;
    auto rnd = [&x] {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    };
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> f = seeds[static_cast<size_t>(i) % seeds.size()];
        int nMut = 1 + static_cast<int>(rnd() % 4);
        for (int k = 0; k < nMut; ++k) {
            size_t nPos = rnd() % f.size();
            switch (rnd() % 3) {
            case 0:
                f[nPos] = static_cast<uint8_t>(rnd());
                break;
            case 1:
                f.resize(nPos + 1);
                break;
            default:
                f.insert(f.begin() + static_cast<ptrdiff_t>(nPos), static_cast<uint8_t>(rnd()));
                break;
            }
        }
        CFrameReader r;
        r.Append(f.data(), f.size());
        std::string s;
        while (r.Next(s) == CFrameReader::Result::Frame) {
            if (auto m = DecodePayload(s)) {
                ParseParamElement(m->strBody);
                ParseElementText(m->strBody);
            }
        }
        ostrel::DecodeDatagram(reinterpret_cast<const char*>(f.data()), f.size());
    }
}

// File chunks are read without building an XML tree; whatever shape a peer
// sends, the result must be the one the XML reader gives.
TEST(TravikProtocol, ChunkReadersAgreeWithTheXmlReader)
{
    auto viaTree = [](const std::string& strPayload) -> std::optional<std::string> {
        TiXmlDocument doc;
        doc.Parse(strPayload.c_str(), nullptr, TIXML_ENCODING_UTF8);
        if (doc.Error() || !doc.RootElement())
            return std::nullopt;
        const TiXmlElement* pBody = doc.RootElement()->FirstChildElement("MESSAGE_BODY");
        std::string s;
        for (const TiXmlNode* p = pBody ? pBody->FirstChild() : nullptr; p; p = p->NextSibling())
            if (p->ToText())
                s += p->Value();
        return s;
    };
    const std::string strHead = "<XML_PIRNEX><MESSAGE_HEADER Msg_type=\"FILE_MESSAGE\" Msg_code=\"2\" Msg_flag=\"0\"/>";
    const std::vector<std::string> bodies = {
        "&lt;FILE_DATA Offset=\"0\"&gt;QUJD&lt;/FILE_DATA&gt;",
        "a  b",          // a run of blanks the reader merges
        " lead",         // and one it trims
        "tab\there",     // raw control characters
        "&#65;&#x42;",   // references
        "&#200;",        // a reference beyond ASCII
        "&unknown;",     // an entity the reader does not know
        "<![CDATA[x]]>", // markup inside the body
        "<!-- c -->y",
    };
    for (const std::string& strBody : bodies) {
        const std::string strPayload = strHead + "<MESSAGE_BODY>" + strBody + "</MESSAGE_BODY></XML_PIRNEX>";
        auto msg = DecodePayload(strPayload);
        auto ref = viaTree(strPayload);
        ASSERT_EQ(msg.has_value(), ref.has_value()) << strBody;
        if (msg) {
            EXPECT_EQ(msg->strBody, *ref) << strBody;
        }
    }

    struct {
        const char* pszBody;
        const char* pszText;
    } elements[] = {
        {"<FILE_DATA Offset=\"3\">QUJD</FILE_DATA>", "QUJD"},
        {"<FILE_DATA Offset=\"3>QUJD</FILE_DATA>", ""}, // a broken start tag
        {"<A x='>'>QUJD</A>", "QUJD"},
        {"<A>QU JD</A>", "QU JD"},
        {"<A>QUJD</B>", ""},
        {"<A/>QUJD</A>", ""},
    };
    for (const auto& c : elements)
        EXPECT_EQ(ParseElementText(c.pszBody), c.pszText) << c.pszBody;

    // A data element (a frame of a download by time) decodes to the
    // attributes and bytes the XML reader gives, whatever its shape.
    const char* dataBodies[] = {
        "<TIME_DATA Time=\"36000040\" Key=\"1\" Kind=\"0\">QUJD</TIME_DATA>",
        "<TIME_DATA Time=\"1\">QUJDRA==</TIME_DATA>",
        "<TIME_DATA Time=\"1\">QU JD\nRA==</TIME_DATA>",   // white space the decoder skips
        "<TIME_DATA Time=\"1\">&#81;UJD</TIME_DATA>",        // a reference
        "<TIME_DATA Time=\"1\"><![CDATA[QUJD]]></TIME_DATA>", // markup
        "<TIME_DATA Time=\"1\"><X/>QUJD</TIME_DATA>",         // another element
        "<TIME_DATA Time=\"1\">QUJ</TIME_DATA>",               // no base64
        "<TIME_DATA Time=\"1\">QU*D</TIME_DATA>",
        "<TIME_DATA Time=\"1\"></TIME_DATA>",
        "<TIME_DATA Time=\"1\"/>",
        "<TIME_DATA Time='>'>QUJD</TIME_DATA>",
        "<TIME_DATA Time=\"a&amp;b\">QUJD</TIME_DATA>",
        "<TIME_DATA Time=\"1>QUJD</TIME_DATA>",                // a broken start tag
        "<TIME_DATA Time=\"1\">QUJD</OTHER>",
        "<A>QUJD</A><B>QUJD</B></A>",
        "<A><A>QUJD</A>",
        "QUJD",
    };
    for (const char* pszBody : dataBodies) {
        const auto attrRef = ParseParamElement(pszBody);
        const auto dataRef = Base64Decode(ParseElementText(pszBody));
        std::map<std::string, std::string> mapAttr = {{"left", "over"}};
        std::vector<uint8_t> data = {0xEE};
        const bool bOk = ParseDataElement(pszBody, mapAttr, data);
        ASSERT_EQ(bOk, attrRef.has_value() && dataRef.has_value()) << pszBody;
        if (!bOk) {
            EXPECT_EQ(data, std::vector<uint8_t>{0xEE}) << pszBody;
            continue;
        }
        EXPECT_EQ(mapAttr, *attrRef) << pszBody;
        std::vector<uint8_t> want = {0xEE};
        want.insert(want.end(), dataRef->begin(), dataRef->end());
        EXPECT_EQ(data, want) << pszBody;
    }
}

// A chunk of file data is encoded straight into the frame; on the wire it
// must be exactly the frame of the same message built the general way, and
// one writer serves chunk after chunk (and other messages) without leftovers.
TEST(TravikProtocol, FileChunkFramesAreTheFramesOfTheirMessage)
{
    // The wire form itself, byte for byte.
    CFrameWriter writer;
    const uint8_t abc[] = {'A', 'B', 'C'};
    const std::string strEnvelope = "<XML_PIRNEX><MESSAGE_HEADER Msg_type=\"FILE_MESSAGE\" Msg_code=\"2\" "
                                    "Msg_flag=\"0\"/><MESSAGE_BODY>&lt;FILE_DATA Offset=\"7\"&gt;QUJD&lt;/"
                                    "FILE_DATA&gt;</MESSAGE_BODY></XML_PIRNEX>";
    const auto golden = Frame(strEnvelope);
    const std::string_view chunk = writer.EncodeFileChunk(FILE_UPLOAD_DATA, "FILE_DATA", 7, abc, 3);
    EXPECT_EQ(chunk, std::string(golden.begin(), golden.end()));

    std::vector<uint8_t> data(FILE_CHUNK_BYTES);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    const struct {
        size_t nLen;
        uint64_t nOffset;
    } cases[] = {
        {FILE_CHUNK_BYTES, 0}, {1, 1}, {0, 2}, {2, 3}, {FILE_CHUNK_BYTES - 1, uint64_t(1) << 40}, {3, 99}, {4, 5},
    };
    SMessage back;
    for (const auto& c : cases) {
        const SMessage msg{MSG_FILE, FILE_UPLOAD_DATA, 0,
                           "<FILE_DATA Offset=\"" + std::to_string(c.nOffset) + "\">" +
                               Base64Encode(data.data(), c.nLen) + "</FILE_DATA>"};
        const std::vector<uint8_t> want = EncodeFrame(msg);
        const std::string strGot(writer.EncodeFileChunk(FILE_UPLOAD_DATA, "FILE_DATA", c.nOffset, data.data(), c.nLen));
        ASSERT_EQ(strGot, std::string(want.begin(), want.end())) << c.nLen;
        // and the device reads it back to the same bytes
        ASSERT_TRUE(DecodePayload(std::string_view(strGot).substr(4), back)) << c.nLen;
        EXPECT_EQ(back.strBody, msg.strBody);
        std::string strStorage;
        std::vector<uint8_t> got = {0xAA};
        ASSERT_TRUE(Base64DecodeAppend(ElementTextView(back.strBody, strStorage), got)) << c.nLen;
        EXPECT_EQ(got.size(), 1 + c.nLen);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<ptrdiff_t>(c.nLen), got.begin() + 1))
            << c.nLen;
        // A general message between chunks, from the same writer.
        const SMessage other{"SYSTEM_CONTROL_MESSAGE", 1005, 0, "<REQUEST_PARAM DevName=\"前门\" />"};
        const std::vector<uint8_t> wantOther = EncodeFrame(other);
        EXPECT_EQ(writer.Encode(other), std::string(wantOther.begin(), wantOther.end()));
    }
}

// The decoder fills a message kept from one payload to the next: nothing of
// the one before may show through.
TEST(TravikProtocol, ReusedMessageTakesNothingFromThePreviousOne)
{
    const std::vector<uint8_t> first = EncodeFrame({"ALARM_MESSAGE", 14, 3, "<ALARM_INFO Info=\"门\"/>"});
    const std::string strNoFlagNoBody = "<XML_PIRNEX><MESSAGE_HEADER Msg_type=\"B\" Msg_code=\"2\"/></XML_PIRNEX>";
    const std::string strNoFlag = "<XML_PIRNEX><MESSAGE_HEADER Msg_type=\"C\" Msg_code=\"5\"/><MESSAGE_BODY>x"
                                  "</MESSAGE_BODY></XML_PIRNEX>";
    SMessage msg;
    ASSERT_TRUE(DecodePayload(std::string_view(reinterpret_cast<const char*>(first.data()) + 4, first.size() - 4), msg));
    EXPECT_EQ(msg.strBody, "<ALARM_INFO Info=\"门\"/>");
    EXPECT_EQ(msg.nFlag, 3);
    ASSERT_TRUE(DecodePayload(strNoFlagNoBody, msg));
    EXPECT_EQ(msg.strType, "B");
    EXPECT_EQ(msg.nCode, 2);
    EXPECT_EQ(msg.nFlag, 0);
    EXPECT_EQ(msg.strBody, "");
    ASSERT_TRUE(DecodePayload(std::string_view(reinterpret_cast<const char*>(first.data()) + 4, first.size() - 4), msg));
    ASSERT_TRUE(DecodePayload(strNoFlag, msg));
    EXPECT_EQ(msg.strType, "C");
    EXPECT_EQ(msg.nFlag, 0);
    EXPECT_EQ(msg.strBody, "x");
}

TEST(TravikProtocol, Base64RoundTripsAndRefusesWhatIsNotBase64)
{
    for (size_t n = 0; n < 8; ++n) {
        std::vector<uint8_t> data(n);
        for (size_t i = 0; i < n; ++i)
            data[i] = static_cast<uint8_t>(0xF7 - i * 37);
        auto back = Base64Decode(Base64Encode(data.data(), data.size()));
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(*back, data) << n;
    }
    EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>("AB"), 2), "QUI=");
    const struct {
        const char* pszText;
        std::optional<std::string> bytes;
    } cases[] = {
        {"QUJD", "ABC"},  {"QUI=", "AB"},        {"QQ==", "A"},          {"QQ==\n", "A"}, // white space is allowed
        {"QR==", std::nullopt},                  // bits the padding says are not there
        {"QUJ", std::nullopt},                   {"Q=JD", std::nullopt}, {"QU*D", std::nullopt},
        {"Zm9vYmFy", "foobar"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYg==", "foob"},
        {"Zm9v*mFy", std::nullopt},              // a bad character in a group before the last
        {"Zm9=YmFy", std::nullopt},              // padding in the middle
        {"", ""},
    };
    for (const auto& c : cases) {
        auto got = Base64Decode(c.pszText);
        ASSERT_EQ(got.has_value(), c.bytes.has_value()) << c.pszText;
        if (got) {
            EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes) << c.pszText;
        }
        // Appended onto earlier bytes; a refusal leaves them as they were.
        std::vector<uint8_t> kept = {'k', 'e'};
        EXPECT_EQ(Base64DecodeAppend(c.pszText, kept), c.bytes.has_value()) << c.pszText;
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "ke" + c.bytes.value_or("")) << c.pszText;
    }
    const uint8_t foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    for (size_t n = 0; n <= 6; ++n) {
        std::string strOut(Base64Length(n), '#');
        Base64EncodeTo(foobar, n, strOut.data());
        EXPECT_EQ(strOut, Base64Encode(foobar, n)) << n;
    }
    EXPECT_EQ(Base64Encode(foobar, 6), "Zm9vYmFy");
    EXPECT_EQ(Base64Encode(foobar, 4), "Zm9vYg==");
}
