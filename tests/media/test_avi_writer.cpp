// CWriteAviFile: the byte layout of the files it writes, its gates and its
// failure results.
#include "AviTestMedia.h"

#include "media/ReadAviFile.h"
#include "media/WriteAviFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// Fills n bytes with fill and lays a 00 00 00 01 start code and two slice bytes over the front:
// 0x65 is an IDR slice (type 5), 0x41 a non-IDR one (type 1) whose 0x9A begins a P slice. The copy
// is cut to n, so a length under six gives a truncated prefix instead of a write past the buffer.
Bytes H264Frame(bool bKey, size_t n, unsigned char fill = 0xAB)
{
    Bytes b(n, fill);
    const unsigned char key[] = {0, 0, 0, 1, 0x65, 0x88};
    const unsigned char p[] = {0, 0, 0, 1, 0x41, 0x9A};
    std::memcpy(b.data(), bKey ? key : p, std::min<size_t>(6, n));
    return b;
}

// The configuration bytes count up from 0xC0, so a test can recognise them in the file: length 5
// gives C0 to C4. With the default 0 there is nothing to put in front of the first frame.
AVI_VIDEO_INFO H264Info(int nConfigLen = 0)
{
    AVI_VIDEO_INFO v;
    std::strcpy(v.szCodec, "H264");
    v.nWidth = 352;
    v.nHeight = 288;
    v.nFrameRate = 25;
    v.nBitRate = 800000;
    for (int i = 0; i < nConfigLen; ++i)
        v.config[i] = static_cast<unsigned char>(0xC0 + i);
    v.nConfigLen = nConfigLen;
    return v;
}

// One 8-bit channel at 8000 Hz is 64000 bit/s and one byte per sample, so a chunk of 7 bytes
// counts as 7 samples in the stream header.
AVI_AUDIO_INFO G711Info()
{
    AVI_AUDIO_INFO a;
    std::strcpy(a.szCodec, "G711");
    a.nSampleRate = 8000;
    a.nBitsPerSample = 8;
    a.nChannels = 1;
    a.nBitRate = 64000;
    return a;
}

// One expected 32-bit value at an absolute byte offset in the finished file.
struct Field {
    size_t nOffset;
    uint32_t nValue;
};

// Uses EXPECT, so one call reports all wrong fields, each with its offset. The caller must know
// that the file reaches past the largest offset.
void ExpectFields(const Bytes& file, std::initializer_list<Field> fields)
{
    for (const Field& f : fields)
        EXPECT_EQ(U32At(file, f.nOffset), f.nValue) << "offset " << f.nOffset;
}

// Puts the first character in the lowest byte, as a little-endian 32-bit read of the file gives
// it: "00dc" becomes 0x63643030. It reads four characters, so short codes need their padding, as
// in "AVI ".
uint32_t Tag(const char* s) { return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24; }

class AviWriterTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a file name used in one test does not meet
    // a file left by another.
    CTempDir m_dir;
    std::string Path(const char* psz = "out.avi") { return m_dir.File(psz); }
};

// Both header images, patched at Stop: chunk offsets, sizes, odd lengths
// without pad bytes, the 0xFF fill before idx1 and the index entries.
TEST_F(AviWriterTest, FinishedFileHasTheExactLayout)
{
    // nHeader is where the first chunk starts and nHdrl the list size stored at offset 16. Turning
    // audio on adds 4224 bytes to both: 5672 to 9896 and 4584 to 8808.
    struct Case {
        bool bAudio;
        uint32_t nHeader;
        uint32_t nHdrl;
        uint32_t nStreams;
    };
    for (const Case& c : {Case{false, 5672, 4584, 1}, Case{true, 9896, 8808, 2}}) {
        SCOPED_TRACE(c.bAudio ? "audio and video" : "video only");
        const std::string strPath = Path(c.bAudio ? "av.avi" : "v.avi");
        CWriteAviFile w;
        const AVI_VIDEO_INFO v = H264Info(5);
        const AVI_AUDIO_INFO a = G711Info();
        w.SetFileName(strPath.c_str());
        w.SetMediaParam(c.bAudio, &a, &v);
        ASSERT_EQ(w.Start(), 1);
        const Bytes k = H264Frame(true, 100), p = H264Frame(false, 33), s(7, 0x55);
        ASSERT_EQ(w.WriteVideo(1, k.data(), int(k.size())), 0);   // 105 bytes with the configuration
        ASSERT_EQ(w.WriteVideo(0, p.data(), int(p.size())), 0);
        if (c.bAudio) {
            ASSERT_EQ(w.WriteAudio(s.data(), int(s.size())), 0);
        }
        ASSERT_EQ(w.Stop(), 1);

        const Bytes f = ReadBytes(strPath);
        const uint32_t nMovi = 8 + 105 + 8 + 33 + (c.bAudio ? 8 + 7 : 0);   // 154 or 169
        // Aligns the index to four bytes; the outer % 4 turns a fill of 4 into 0. Video only: 154
        // leaves 2, so 2 fill bytes and the index at 5672 + 156 = 5828. With audio: 169 leaves 1,
        // so 3 fill bytes and the index at 9896 + 172 = 10068.
        const uint32_t nFill = (4 - nMovi % 4) % 4;
        const uint32_t nEntries = c.bAudio ? 3 : 2;
        const uint32_t nIdx = c.nHeader + nMovi + nFill;
        // Asserted, because the checks below read up to the end of the index. The sizes come to
        // 5828 + 8 + 32 = 5868 and 10068 + 8 + 48 = 10124.
        ASSERT_EQ(f.size(), nIdx + 8 + 16 * nEntries);
        // Sizes and rates are derived: 40000 is 1000000 / 25 microseconds per frame, and 100000 is
        // 800000 / 8 bytes per second. The count at 48 is 2 in both files, so sound chunks are not
        // counted as frames. The size at 92 ends its list at 96 + 4240 = 4336, where the sound
        // stream or the JUNK chunk follows. The movi size includes its own four-byte type, hence
        // the + 4.
        ExpectFields(f, {{0, Tag("RIFF")}, {4, uint32_t(f.size() - 8)}, {8, Tag("AVI ")}, {16, c.nHdrl},
                         {32, 40000}, {36, 100000}, {44, 0x910}, {48, 2}, {56, c.nStreams}, {64, 352}, {68, 288},
                         {92, 4240}, {108, Tag("vids")}, {112, Tag("H264")}, {132, 25}, {140, 2},
                         {160, 352 | 288u << 16}, {188, Tag("H264")}, {192, 352 * 288 * 3}, {216, 4116},
                         {228, Tag("00dc")}, {c.nHeader - 12, Tag("LIST")}, {c.nHeader - 8, nMovi + nFill + 4},
                         {c.nHeader - 4, Tag("movi")}});
        if (c.bAudio) {
            // The word at 4420 holds two 16-bit fields, format tag 7 in the low half and one
            // channel in the high half.
            ExpectFields(f, {{4356, Tag("auds")}, {4360, 1}, {4380, 8000}, {4388, 7 /* the sound's 7 samples */}, {4420, 7 | 1u << 16},
                             {4424, 8000}, {4428, 8000}, {4432, 1}, {4452, Tag("01wb")}, {8568, Tag("odml")}});
        } else {
            ExpectFields(f, {{4336, Tag("JUNK")}, {4344, Tag("odml")}, {4604, Tag("LIST")}, {4612, Tag("INFO")}});
        }

        // First chunk: configuration then the frame; the second chunk follows
        // the odd-sized first one with no pad byte.
        const size_t c0 = c.nHeader;
        // The frame's own start code follows the 5 configuration bytes, so its 0x65 lies at 8 + 5
        // + 4 from the chunk start. The next chunk begins at 8 + 105 = 113, an odd offset.
        EXPECT_EQ(U32At(f, c0), Tag("00dc"));
        EXPECT_EQ(U32At(f, c0 + 4), 105u);
        EXPECT_EQ(f[c0 + 8], 0xC0);
        EXPECT_EQ(f[c0 + 8 + 5 + 4], 0x65);
        EXPECT_EQ(U32At(f, c0 + 113), Tag("00dc"));
        for (uint32_t i = 0; i < nFill; ++i)
            EXPECT_EQ(f[c.nHeader + nMovi + i], 0xFF);
        // Index offsets count from the "movi" type, four bytes before the first chunk: 4, then 4 +
        // 113 = 117, then 117 + 8 + 33 = 158. An entry is id, flags, offset and length; 0x10 marks
        // the key frame, and the sound entry carries it too.
        ExpectFields(f, {{nIdx, Tag("idx1")}, {nIdx + 4, 16 * nEntries},
                         {nIdx + 8, Tag("00dc")}, {nIdx + 12, 0x10}, {nIdx + 16, 4}, {nIdx + 20, 105},
                         {nIdx + 24, Tag("00dc")}, {nIdx + 28, 0}, {nIdx + 32, 117}, {nIdx + 36, 33}});
        if (c.bAudio) {
            ExpectFields(f, {{nIdx + 40, Tag("01wb")}, {nIdx + 44, 0x10}, {nIdx + 48, 158}, {nIdx + 52, 7}});
        }
    }
}

// With nothing recorded the file ends at the header, without even an empty idx1. The RIFF size is
// 5672 - 8 = 5664, the movi size at offset 5664 is the 4 bytes of its type, and the rate stays the
// description's 25.
TEST_F(AviWriterTest, StopWithoutChunksLeavesTheHeaderAlone)
{
    CWriteAviFile w;
    const AVI_VIDEO_INFO v = H264Info();
    w.SetFileName(Path().c_str());
    w.SetMediaParam(0, nullptr, &v);
    ASSERT_EQ(w.Start(), 1);
    EXPECT_EQ(w.Start(), 1);   // already running
    ASSERT_EQ(w.Stop(), 1);
    EXPECT_EQ(w.Stop(), 0);    // not running any more
    const Bytes f = ReadBytes(Path());
    ASSERT_EQ(f.size(), 5672u);
    ExpectFields(f, {{4, 5664}, {5664, 4}, {48, 0}, {132, 25}});
}

// Video before the first key frame leaves no trace; audio before it is kept.
TEST_F(AviWriterTest, VideoWaitsForAKeyFrameAudioDoesNot)
{
    CWriteAviFile w;
    const AVI_VIDEO_INFO v = H264Info(3);
    const AVI_AUDIO_INFO a = G711Info();
    w.SetFileName(Path().c_str());
    w.SetMediaParam(1, &a, &v);
    // (H.264 files need 256 bytes of first chunk for the reader to open them.)
    const Bytes p = H264Frame(false, 300), k = H264Frame(true, 300), s(10, 0x7F);
    // The same frame is accepted further down, so this refusal comes from the missing Start and
    // not from the data.
    EXPECT_EQ(w.WriteVideo(1, k.data(), 300), -1);   // not started
    ASSERT_EQ(w.Start(), 1);
    EXPECT_EQ(w.WriteVideo(0, p.data(), 300), -1);
    EXPECT_EQ(w.WriteAudio(s.data(), 10), 0);
    EXPECT_EQ(w.WriteVideo(1, k.data(), 300), 0);
    EXPECT_EQ(w.WriteVideo(0, p.data(), 300), 0);
    ASSERT_EQ(w.Stop(), 1);

    CReadAviFile r;
    ASSERT_EQ(r.Open(Path().c_str()), 1);
    EXPECT_EQ(r.GetVideoChunkCount(), 2u);
    EXPECT_EQ(r.GetAudioChunkCount(), 1u);
    // The calls below pass 0 as the buffer length and still get whole chunks, so that 0 does not
    // limit the copy. The buffer must therefore hold the largest chunk the reader accepts,
    // AVI_MAX_FRAME.
    Bytes buf(AVI_MAX_FRAME);
    int bVideo = -1, bKey = -1;
    // Chunks come back in file order, so the sound written before the key frame is first. The
    // refused P frame would otherwise show up here as 300 bytes.
    EXPECT_EQ(r.ReadFrame(buf.data(), 0, &bVideo, &bKey), 10);
    EXPECT_EQ(bVideo, 0);
    EXPECT_EQ(r.ReadFrame(buf.data(), 0, &bVideo, &bKey), 303);   // configuration + key frame
    EXPECT_EQ(bVideo, 1);
    EXPECT_EQ(r.ReadFrame(buf.data(), 0, &bVideo, &bKey), 300);
    EXPECT_EQ(bKey, 0);
    EXPECT_EQ(r.ReadFrame(buf.data(), 0, &bVideo, &bKey), AVI_READ_END);
}

// Zero stands for a value the stream did not give. The default bit rate 0x200000 is stored as
// bytes per second, 262144, and the default rate of 25 gives the 40000 microseconds.
TEST_F(AviWriterTest, MissingDescriptionValuesGetDefaults)
{
    CWriteAviFile w;
    AVI_VIDEO_INFO v = H264Info();
    v.nWidth = v.nHeight = v.nFrameRate = v.nBitRate = 0;
    w.SetFileName(Path().c_str());
    w.SetMediaParam(0, nullptr, &v);
    ASSERT_EQ(w.Start(), 1);
    ASSERT_EQ(w.Stop(), 1);
    ExpectFields(ReadBytes(Path()), {{64, 704}, {68, 576}, {132, 25}, {32, 40000}, {36, 0x200000 / 8}});
}

// Codec names as the streams describe them, and the handler code written.
TEST_F(AviWriterTest, TypesCodecsByName)
{
    // Type 0 is also the fallback: JPEG matches no known name and is written as XVID.
    struct Case {
        const char* pszVideo;
        int nType;
        const char* pszFcc;
    };
    for (const Case& c : {Case{"MPEG4", 0, "XVID"}, Case{"MP4V", 0, "XVID"}, Case{"H264", 1, "H264"},
                          Case{"H.264", 1, "H264"}, Case{"H265", 2, "H265"}, Case{"HEVC", 2, "H265"},
                          Case{"JPEG", 0, "XVID"}}) {
        SCOPED_TRACE(c.pszVideo);
        CWriteAviFile w;
        AVI_VIDEO_INFO v = H264Info();
        std::strcpy(v.szCodec, c.pszVideo);
        w.SetFileName(Path().c_str());
        w.SetMediaParam(0, nullptr, &v);
        EXPECT_EQ(w.GetVideoType(), c.nType);
        ASSERT_EQ(w.Start(), 1);
        ASSERT_EQ(w.Stop(), 1);
        EXPECT_EQ(U32At(ReadBytes(Path()), 112), Tag(c.pszFcc));
    }
    // Both G.711 names give type 0 and handler 1; the format tag, 7 or 6, is what tells them apart
    // in the file.
    struct ACase {
        const char* pszAudio;
        int nType;
        uint32_t nFormatTag;
        uint32_t nHandler;
    };
    for (const ACase& c : {ACase{"AAC", 1, 8, Tag("MP4A")}, ACase{"MPEG4-GENERIC", 1, 8, Tag("MP4A")},
                           ACase{"MP4A-LATM", 1, 8, Tag("MP4A")}, ACase{"G711", 0, 7, 1}, ACase{"G711A", 0, 6, 1}}) {
        SCOPED_TRACE(c.pszAudio);
        CWriteAviFile w;
        const AVI_VIDEO_INFO v = H264Info();
        AVI_AUDIO_INFO a = G711Info();
        std::strcpy(a.szCodec, c.pszAudio);
        w.SetFileName(Path().c_str());
        w.SetMediaParam(1, &a, &v);
        EXPECT_EQ(w.GetAudioType(), c.nType);
        ASSERT_EQ(w.Start(), 1);
        ASSERT_EQ(w.Stop(), 1);
        const Bytes f = ReadBytes(Path());
        EXPECT_EQ(U32At(f, 4360), c.nHandler);
        // Compares a single byte, since the channel count shares the 32-bit word with the format
        // tag.
        EXPECT_EQ(f[4420], c.nFormatTag);
    }
}

// A cut H.265 clip must come back as H.265 from our own reader.
TEST_F(AviWriterTest, H265ClipReadsBackAsH265)
{
    CWriteAviFile w;
    AVI_VIDEO_INFO v = H264Info();
    std::strcpy(v.szCodec, "H265");
    w.SetFileName(Path().c_str());
    w.SetMediaParam(0, nullptr, &v);
    ASSERT_EQ(w.Start(), 1);
    // VPS + IDR, then a trailing picture (type 1).
    Bytes k = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 0, 1, 0x26, 0x01, 0xAF};
    // The H.265 unit type is bits 1 to 6 of the first header byte: 0x40 gives 32 (VPS), 0x26 gives
    // 19 (IDR) and 0x02 gives 1.
    Bytes p = {0, 0, 0, 1, 0x02, 0x01, 0xD0, 0x11, 0x22};
    ASSERT_EQ(w.WriteVideo(1, k.data(), int(k.size())), 0);
    ASSERT_EQ(w.WriteVideo(0, p.data(), int(p.size())), 0);
    ASSERT_EQ(w.Stop(), 1);

    CReadAviFile r;
    ASSERT_EQ(r.Open(Path().c_str()), 1);
    AVI_VIDEO_INFO got;
    r.GetVideoInfo(&got);
    EXPECT_STREQ(got.szCodec, "H265");
    // The writer was given no configuration, so these bytes can only come from the first chunk:
    // the 7 bytes before the second start code.
    EXPECT_EQ(Bytes(got.config, got.config + got.nConfigLen), Bytes(k.begin(), k.begin() + 7)) << "the VPS";
    Bytes buf(AVI_MAX_FRAME);
    int bVideo = 0, bKey = 0;
    ASSERT_EQ(r.ReadFrame(buf.data(), 0, &bVideo, &bKey), int(k.size()));
    EXPECT_EQ(bKey, 1);
    ASSERT_EQ(r.ReadFrame(buf.data(), 0, &bVideo, &bKey), int(p.size()));
    EXPECT_EQ(bKey, 0);
}

// A file named for a record is not touched until the record starts.
TEST_F(AviWriterTest, NamingAFileDoesNotDeleteIt)
{
    WriteFileText(Path(), "kept");
    CWriteAviFile w;
    const AVI_VIDEO_INFO v = H264Info();
    w.SetFileName(Path().c_str());
    w.SetMediaParam(0, nullptr, &v);
    EXPECT_EQ(ReadFileText(Path()), "kept");
    ASSERT_EQ(w.Start(), 1);
    ASSERT_EQ(w.Stop(), 1);
    // Exactly one header: the four old bytes were replaced, not appended to.
    EXPECT_EQ(ReadBytes(Path()).size(), 5672u);
}

// An unusable path is reported by Start, since SetFileName returns nothing here. A path of
// acceptable length in a folder that does not exist gets the other code, so the writer does not
// create folders.
TEST_F(AviWriterTest, RejectsEmptyAndOverlongPaths)
{
    const AVI_VIDEO_INFO v = H264Info();
    for (const std::string& s : {std::string(), std::string(257, 'a')}) {
        CWriteAviFile w;
        w.SetFileName(s.c_str());
        w.SetMediaParam(0, nullptr, &v);
        EXPECT_EQ(w.Start(), AVI_ERR_NO_PATH) << s.size();
    }
    CWriteAviFile w;
    w.SetFileName(Path("missing-folder/x.avi").c_str());
    w.SetMediaParam(0, nullptr, &v);
    EXPECT_EQ(w.Start(), AVI_ERR_CREATE);
}

// Audio chunks in a file whose header declares one stream are refused.
TEST_F(AviWriterTest, AudioIsRefusedWhenAudioIsOff)
{
    CWriteAviFile w;
    const AVI_VIDEO_INFO v = H264Info();
    const AVI_AUDIO_INFO a = G711Info();
    w.SetFileName(Path().c_str());
    // The sound description is passed although the flag is 0, which shows that the flag decides
    // and not the pointer.
    w.SetMediaParam(0, &a, &v);
    ASSERT_EQ(w.Start(), 1);
    const Bytes k = H264Frame(true, 300), s(8, 1);
    // The key frame goes first, so the refused sound cannot be put down to waiting for one. The
    // refusal does not spoil the file: Stop still returns 1.
    EXPECT_EQ(w.WriteVideo(1, k.data(), 300), 0);
    EXPECT_EQ(w.WriteAudio(s.data(), 8), -1);
    ASSERT_EQ(w.Stop(), 1);
    CReadAviFile r;
    ASSERT_EQ(r.Open(Path().c_str()), 1);
    EXPECT_EQ(r.GetStreamKind(), AVI_STREAM_VIDEO);
    EXPECT_EQ(r.GetAudioChunkCount(), 0u);
}

// Finishing that fails (here: the disk is full) is not reported as success.
TEST_F(AviWriterTest, StopReportsAFailedFinish)
{
    // On Linux each write that reaches this device fails with "no space left"; systems without it
    // skip the test.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CWriteAviFile w;
    const AVI_VIDEO_INFO v = H264Info();
    w.SetFileName("/dev/full");
    w.SetMediaParam(0, nullptr, &v);
    ASSERT_EQ(w.Start(), 1);   // the header is still in the output buffer
    const Bytes k = H264Frame(true, 64);
    // The result is not checked, because a chunk this small can stay in the output buffer; the
    // error has to surface at the latest in Stop.
    w.WriteVideo(1, k.data(), 64);
    EXPECT_EQ(w.Stop(), AVI_ERR_FINISH);
}

TEST_F(AviWriterTest, StopAfterAFailedWriteReportsIt)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CWriteAviFile w;
    const AVI_VIDEO_INFO v = H264Info();
    w.SetFileName("/dev/full");
    w.SetMediaParam(0, nullptr, &v);
    ASSERT_EQ(w.Start(), 1);
    const Bytes big = H264Frame(true, 400000);   // larger than the output buffer
    EXPECT_EQ(w.WriteVideo(1, big.data(), int(big.size())), -1);
    // Ten bytes would fit in the buffer, so this -1 shows the closed state and not another disk
    // error.
    EXPECT_EQ(w.WriteVideo(1, big.data(), 10), -1);   // the file is closed now
    // Not the 0 that Stop gives when nothing is running: a caller can tell a lost record from one
    // that was not started.
    EXPECT_EQ(w.Stop(), AVI_ERR_FINISH);
}

// Chunks that would carry the file past its limit are refused, and the file
// written so far is still finished properly.
TEST_F(AviWriterTest, RefusesChunksPastTheSizeLimit)
{
    CWriteAviFile w;
    const AVI_VIDEO_INFO v = H264Info();
    w.SetFileName(Path().c_str());
    w.SetMediaParam(0, nullptr, &v);
    // The limit has to leave room for the index, 8 bytes plus 16 per chunk: 5672 + 924 + 8 + 48 =
    // 6652. The three chunks make 924 bytes, which needs no fill, so the third one lands exactly
    // on the limit and is still accepted.
    w.SetMaxFileSize(5672 + 3 * (8 + 300) + 8 + 3 * 16);
    ASSERT_EQ(w.Start(), 1);
    const Bytes k = H264Frame(true, 300);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w.WriteVideo(1, k.data(), 300), 0) << i;
    EXPECT_EQ(w.WriteVideo(1, k.data(), 300), -1);
    // Even one byte of video would cost 8 + 1 + 16 bytes more, so it is refused as well.
    EXPECT_EQ(w.WriteVideo(1, k.data(), 1), -1);
    ASSERT_EQ(w.Stop(), 1);
    EXPECT_EQ(ReadBytes(Path()).size(), w.GetFileSizeSoFar());
    CReadAviFile r;
    ASSERT_EQ(r.Open(Path().c_str()), 1);
    EXPECT_EQ(r.GetVideoChunkCount(), 3u);
}

// The frame rate in the header is measured over the record's wall-clock
// time and capped by the description's rate.
uint32_t g_nFakeTick = 0;
// Stands in for the millisecond clock, so that a record of 100 s needs no waiting.
uint32_t FakeTick() { return g_nFakeTick; }

// The rate is frames over whole seconds, held between 1 and the description's 25: 5000 / 100 = 50
// becomes 25, 1000 / 100 = 10 stays, 50 / 100 rounds down to 0 and becomes 1. With no frames or
// under a second there is nothing to measure.
TEST_F(AviWriterTest, FrameRateFollowsTheRecordedTime)
{
    struct Case {
        uint32_t nMs;
        int nFrames;
        uint32_t nRate;
    };
    // 100 s: 5000 frames is above the description's 25; 1000 give 10; 50
    // frames (a slow stream) give 1, not the 25 of an empty file. 0 s keeps
    // the description's rate.
    for (const Case& c : {Case{100000, 5000, 25}, Case{100000, 1000, 10}, Case{100000, 50, 1}, Case{500, 3, 25},
                          Case{100000, 0, 25}}) {
        SCOPED_TRACE(c.nFrames);
        CWriteAviFile w;
        const AVI_VIDEO_INFO v = H264Info();
        // Set before Start, so that the start and the end of the record are read from the same
        // clock.
        w.SetTickSource(&FakeTick);
        w.SetFileName(Path().c_str());
        w.SetMediaParam(0, nullptr, &v);
        g_nFakeTick = 0xFFFFFF00;   // the tick wraps during the record
        ASSERT_EQ(w.Start(), 1);
        const Bytes k = H264Frame(true, 8);
        for (int i = 0; i < c.nFrames; ++i)
            ASSERT_EQ(w.WriteVideo(1, k.data(), 8), 0);
        // Moved before Stop, which works out the rate. The counter wraps after 256 ms, so 100000
        // ms end at 99744; an unsigned difference still gives 100000.
        g_nFakeTick += c.nMs;
        ASSERT_EQ(w.Stop(), 1);
        const Bytes f = ReadBytes(Path());
        EXPECT_EQ(U32At(f, 132), c.nRate);
        // The frame duration has to follow the measured rate: 10 gives 100000 microseconds and 1
        // gives 1000000.
        EXPECT_EQ(U32At(f, 32), 1000000 / c.nRate);
    }
}

} // namespace
