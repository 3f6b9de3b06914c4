// CReadAviFile on made-to-measure files: the key-frame table, the result
// codes, the descriptions, and files that are cut or corrupted.
#include "AviTestMedia.h"

#include "media/ReadAviFile.h"
#include "media/WriteAviFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace {

Bytes Frame(bool bKey, size_t n)
{
    Bytes b(n, 0x5A);
    const unsigned char key[] = {0, 0, 0, 1, 0x65, 0x88};
    const unsigned char p[] = {0, 0, 0, 1, 0x41, 0x9A};
    std::memcpy(b.data(), bKey ? key : p, std::min<size_t>(6, n));
    return b;
}

struct FileSpec {
    int nFrames = 10;
    int nKeyEvery = 25;        // 0: only the first frame is key
    int nFps = 25;
    int nWidth = 352;
    bool bAudio = false;
    const char* pszCodec = "H264";
    const char* pszAudio = "G711";
    Bytes config;
    std::function<Bytes(int)> frame;   // overrides the frame content
    bool bFirstKey = true;
};

void WriteFile(const std::string& strPath, const FileSpec& s)
{
    CWriteAviFile w;
    AVI_VIDEO_INFO v;
    std::strcpy(v.szCodec, s.pszCodec);
    v.nWidth = s.nWidth;
    v.nHeight = 288;
    v.nFrameRate = s.nFps;
    v.nBitRate = 1000000;
    std::copy(s.config.begin(), s.config.end(), v.config);
    v.nConfigLen = int(s.config.size());
    AVI_AUDIO_INFO a;
    std::strcpy(a.szCodec, s.pszAudio);
    a.nSampleRate = 16000;
    a.nBitsPerSample = 16;
    a.nChannels = 2;
    w.SetFileName(strPath.c_str());
    w.SetMediaParam(s.bAudio, &a, &v);
    ASSERT_EQ(w.Start(), 1);
    for (int i = 0; i < s.nFrames; ++i) {
        const bool bKey = i == 0 || (s.nKeyEvery && i % s.nKeyEvery == 0);
        const Bytes f = s.frame ? s.frame(i) : Frame(bKey, 40 + i % 7);
        // The gate opens with the first frame flagged key; a file whose first
        // chunk is not key is made by flagging it key here and clearing the
        // index flag below.
        ASSERT_EQ(w.WriteVideo(bKey ? 1 : 0, f.data(), int(f.size())), 0) << i;
        if (s.bAudio) {
            const Bytes au(33, 0x11);
            ASSERT_EQ(w.WriteAudio(au.data(), 33), 0);
        }
    }
    ASSERT_EQ(w.Stop(), 1);
    if (!s.bFirstKey) {
        Bytes f = ReadBytes(strPath);
        const size_t nHeader = s.bAudio ? 9896 : 5672;
        const size_t nIdx = nHeader - 4 + U32At(f, nHeader - 8);
        f[nIdx + 8 + 4] = 0;   // flags of the first entry
        WriteBytes(strPath, f);
    }
}

class AviReaderTest : public ::testing::Test {
protected:
    CTempDir m_dir;
    std::string m_strPath = m_dir.File("r.avi");
    Bytes m_buf = Bytes(AVI_MAX_FRAME + 16);
    int m_bVideo = -1, m_bKey = -1;
    int Read(CReadAviFile& r) { return r.ReadFrame(m_buf.data(), int(m_buf.size()), &m_bVideo, &m_bKey); }
};

TEST_F(AviReaderTest, ClosedReaderReportsItsCodes)
{
    CReadAviFile r;
    EXPECT_EQ(r.GetStreamKind(), 0);
    EXPECT_EQ(Read(r), AVI_READ_NOT_OPEN);
    EXPECT_EQ(r.SeekToSecond(0), -1);
    EXPECT_EQ(r.SeekNextSecond(), -1);
    EXPECT_EQ(r.GetCurSecond(), -1);
    EXPECT_EQ(r.GetPlayRatio(), 0.0);
    EXPECT_EQ(r.Open(m_dir.File("none.avi").c_str()), 0);
    EXPECT_EQ(r.Open(nullptr), 0);
}

TEST_F(AviReaderTest, TenFramesMakeOneSecond)
{
    WriteFile(m_strPath, FileSpec{});
    CReadAviFile r;
    ASSERT_EQ(r.Open(m_strPath.c_str()), 1);
    EXPECT_EQ(r.GetTotalSeconds(), 1u);
    EXPECT_EQ(r.GetCurSecond(), 0);
    EXPECT_EQ(r.SeekToSecond(1), -1);
    EXPECT_EQ(r.SeekToSecond(-1), -1);
    ASSERT_GT(Read(r), 0);
    EXPECT_EQ(r.GetCurSecond(), -1);   // past table[0], and nothing later can be sought
    EXPECT_EQ(r.SeekNextSecond(), -4);
    ASSERT_EQ(r.SeekToSecond(0), 0);
    EXPECT_EQ(r.GetCurSecond(), 0);
    r.Close();
    EXPECT_EQ(Read(r), AVI_READ_NOT_OPEN);
    EXPECT_EQ(r.GetStreamKind(), AVI_STREAM_VIDEO);   // kept after Close
}

// Key frames every 50 frames at 25 fps: table entries repeat in pairs, and
// once the key frame of second 2 is read the next one that counts is 4.
TEST_F(AviReaderTest, SparseKeyFramesRepeatInTheTable)
{
    FileSpec s;
    s.nFrames = 150;
    s.nKeyEvery = 50;
    WriteFile(m_strPath, s);
    CReadAviFile r;
    ASSERT_EQ(r.Open(m_strPath.c_str()), 1);
    ASSERT_EQ(r.GetTotalSeconds(), 6u);
    ASSERT_EQ(r.SeekToSecond(3), 0);
    EXPECT_EQ(r.GetCurSecond(), 2);   // the earliest of equal entries
    ASSERT_GT(Read(r), 0);
    EXPECT_EQ(m_bKey, 1);
    EXPECT_EQ(r.GetCurSecond(), 4);
    ASSERT_EQ(r.SeekNextSecond(), 0);
    EXPECT_EQ(r.GetCurSecond(), 4);
    ASSERT_EQ(r.SeekToSecond(1), 0);
    EXPECT_EQ(r.GetCurSecond(), 0);
}

TEST_F(AviReaderTest, ChunkLengthLimit)
{
    FileSpec s;
    s.nFrames = 3;
    s.frame = [](int i) { return Frame(true, i == 1 ? AVI_MAX_FRAME : i == 2 ? AVI_MAX_FRAME + 1 : 10); };
    WriteFile(m_strPath, s);
    CReadAviFile r;
    ASSERT_EQ(r.Open(m_strPath.c_str()), 1);
    EXPECT_EQ(Read(r), 10);
    EXPECT_EQ(Read(r), int(AVI_MAX_FRAME));
    EXPECT_EQ(Read(r), AVI_READ_TOO_LONG);
}

// When the first video chunk is not a key frame, second 0 points at the
// "movi" list type, and reading from there is refused as too long.
TEST_F(AviReaderTest, FirstChunkNotKey)
{
    FileSpec s;
    s.bFirstKey = false;
    WriteFile(m_strPath, s);
    CReadAviFile r;
    ASSERT_EQ(r.Open(m_strPath.c_str()), 1);
    ASSERT_EQ(r.SeekToSecond(0), 0);
    EXPECT_EQ(Read(r), AVI_READ_TOO_LONG);
}

TEST_F(AviReaderTest, SingleChunkHasNoPlayRatio)
{
    FileSpec s;
    s.nFrames = 1;
    s.frame = [](int) { return Frame(true, 300); };
    WriteFile(m_strPath, s);
    CReadAviFile r;
    ASSERT_EQ(r.Open(m_strPath.c_str()), 1);
    ASSERT_GT(Read(r), 0);
    EXPECT_EQ(r.GetPlayRatio(), 0.0);
}

// The H.264 configuration ends two bytes after 00 00 00 01 28 CE when that
// is found in the first 249 positions; otherwise a length by picture width.
// The decoder configuration a reader hands on (to a clip, to a player) is
// the parameter sets at the head of the first chunk, each whole: a cut one
// leaves a decoder with a broken SPS, a missing one with no PPS at all.
TEST_F(AviReaderTest, ConfigurationIsTheWholeParameterSetsOfTheFirstChunk)
{
    const Bytes aud = {0, 0, 0, 1, 0x09, 0xF0};
    const Bytes sps = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xA0, 0x47, 0xFE, 0xC8};
    const Bytes pps = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
    const Bytes idr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0x00};
    const Bytes vps = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0x01, 0xFF};
    const Bytes hsps = {0, 0, 0, 1, 0x42, 0x01, 0x01, 0x01, 0x60};
    const Bytes hpps = {0, 0, 0, 1, 0x44, 0x01, 0xC1, 0x72};
    const Bytes haud = {0, 0, 0, 1, 0x46, 0x01, 0x10};
    const Bytes hidr = {0, 0, 0, 1, 0x26, 0x01, 0xAF, 0x09};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& b : parts)
            out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    Bytes big(300, 0x11); // an SPS too large for the 256 bytes
    std::memcpy(big.data(), sps.data(), 6);
    struct Case {
        const char* pszName;
        const char* pszCodec;
        Bytes config;  // what the writer puts in front of the first frame
        Bytes frame;
        Bytes expect;
    };
    const Case cases[] = {
        {"config then a frame with its own", "H264", cat({sps, pps}), cat({aud, sps, pps, idr}), cat({sps, pps})},
        {"no config, sets in the frame", "H264", {}, cat({aud, sps, pps, idr}), cat({sps, pps})},
        {"sets after the slice do not count", "H264", {}, cat({idr, sps}), {}},
        {"too large: the whole units that fit", "H264", {}, cat({pps, big, idr}), pps},
        {"H.265", "H265", cat({vps, hsps, hpps}), cat({haud, hidr}), cat({vps, hsps, hpps})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        FileSpec s;
        s.pszCodec = c.pszCodec;
        s.config = c.config;
        s.nFrames = 2;
        s.frame = [&](int) { return c.frame; };
        WriteFile(m_strPath, s);
        CReadAviFile r;
        ASSERT_EQ(r.Open(m_strPath.c_str()), 1);
        AVI_VIDEO_INFO v;
        r.GetVideoInfo(&v);
        EXPECT_STREQ(v.szCodec, c.pszCodec);
        EXPECT_EQ(Bytes(v.config, v.config + v.nConfigLen), c.expect);
    }
}

TEST_F(AviReaderTest, AudioDescriptions)
{
    struct Case {
        const char* pszWritten;
        const char* pszName;
        int nRate, nBits, nChannels, nBitRate;
    };
    // G.711 is always reported as the devices send it, whatever the header says.
    for (const Case& c : {Case{"G711", "G711", 8000, 16, 1, 64000}, Case{"AAC", "AAC", 16000, 16, 2, 32000}}) {
        FileSpec s;
        s.bAudio = true;
        s.pszAudio = c.pszWritten;
        WriteFile(m_strPath, s);
        CReadAviFile r;
        ASSERT_EQ(r.Open(m_strPath.c_str()), 1);
        int nKind = 0;
        _VIDEO_PARAM vp{};
        _AUDIO_PARAM ap{};
        r.GetMediaParam(&nKind, &vp, &ap);
        EXPECT_EQ(nKind, AVI_STREAM_AV);
        EXPECT_STREQ(ap.szCodec, c.pszName);
        EXPECT_EQ(ap.nSampleRate, c.nRate);
        EXPECT_EQ(ap.nBitsPerSample, c.nBits);
        EXPECT_EQ(ap.nChannels, c.nChannels);
        EXPECT_EQ(ap.nBitRate, c.nBitRate);
        EXPECT_EQ(ap.nParam, 8);
        EXPECT_EQ(r.GetAudioChunkCount(), 10u);
    }
}

TEST_F(AviReaderTest, Mpeg4KeyFramesAndConfiguration)
{
    // 18-byte form: video object 1 and a VOL, then an I-VOP; then a P-VOP.
    const Bytes cfg18 = {0, 0, 1, 1, 0, 0, 1, 0x20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    FileSpec s;
    s.pszCodec = "MPEG4";
    s.config = cfg18;
    s.nFrames = 3;
    s.frame = [](int i) { return Bytes{0, 0, 1, 0xB6, static_cast<unsigned char>(i == 0 ? 0x10 : 0x50), 1, 2}; };
    WriteFile(m_strPath, s);
    CReadAviFile r;
    ASSERT_EQ(r.Open(m_strPath.c_str()), 1);
    AVI_VIDEO_INFO v;
    r.GetVideoInfo(&v);
    EXPECT_STREQ(v.szCodec, "MP4V");
    EXPECT_EQ(v.nConfigLen, 18);
    EXPECT_EQ(Read(r), 25);
    EXPECT_EQ(m_bKey, 1);
    EXPECT_EQ(Read(r), 7);
    EXPECT_EQ(m_bKey, 0);

    // Neither configuration pattern: the file cannot be opened.
    s.config = {0, 0, 1, 0xB0, 1};
    WriteFile(m_strPath, s);
    EXPECT_EQ(r.Open(m_strPath.c_str()), 0);
}

TEST(AviKeyFrameTest, H264SliceHeaders)
{
    struct Case {
        Bytes b;
        bool bKey;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{0, 0, 0, 1, 0x65, 0x88, 0}, true},    // IDR
             {{0, 0, 0, 1, 0x67, 0x42, 0}, true},    // SPS
             {{0, 0, 0, 1, 0x68, 0xCE, 0}, true},    // PPS
             {{0, 0, 0, 1, 0x41, 0xB8, 0}, true},    // slice type 2 (I)
             {{0, 0, 0, 1, 0x41, 0x88, 0}, true},    // slice type 7 (I)
             {{0, 0, 0, 1, 0x41, 0x4C, 0}, true},
             {{0, 0, 0, 1, 0x41, 0x9A, 0}, false},   // P slice
             {{0, 0, 0, 1, 0x06, 0x05, 0}, false},   // SEI
             {{0, 0, 1, 0x65, 0x88, 0, 0}, false},   // 3-byte start code
             {{0, 0, 0, 1, 0x65, 0x88}, false},      // too short
             // A delimiter (and SEI) in front: the unit after them counts.
             {{0, 0, 0, 1, 0x09, 0x30, 0, 0, 0, 1, 0x67, 0x42, 0}, true},
             {{0, 0, 0, 1, 0x09, 0x30, 0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x65, 0x88, 0}, true},
             {{0, 0, 0, 1, 0x09, 0x30, 0, 0, 0, 1, 0x41, 0x9A, 0}, false},
             {{0, 0, 0, 1, 0x09, 0x30, 0, 0, 0, 1, 0x06, 0x05, 0}, false},
             {{0, 0, 0, 1, 0x09, 0x30, 0, 0, 0}, false}, // nothing after it
         }) {
        EXPECT_EQ(IsKeyFrame(c.b.data(), int(c.b.size())), c.bKey) << int(c.b[4]) << " " << int(c.b[5]);
    }
}

// Cut, truncated and corrupted files: Open refuses them or reading ends
// with a code, never with a read outside the file or the buffer (the
// sanitizers watch this test).
TEST_F(AviReaderTest, CorruptFilesGiveCodes)
{
    FileSpec s;
    s.bAudio = true;
    s.nFrames = 60;
    WriteFile(m_strPath, s);
    const Bytes good = ReadBytes(m_strPath);
    const size_t nIdx = 9892 + U32At(good, 9888);
    auto put = [](Bytes& b, size_t n, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[n + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    struct Case {
        const char* pszName;
        std::function<void(Bytes&)> mutate;
        int nOpen;
    };
    const std::vector<Case> cases = {
        {"empty", [](Bytes& b) { b.clear(); }, 0},
        {"cut in the header", [](Bytes& b) { b.resize(4000); }, 0},
        {"cut in the movi data", [&](Bytes& b) { b.resize(nIdx - 100); }, 0},
        {"cut in the index", [&](Bytes& b) { b.resize(nIdx + 40); }, 0},
        {"three streams", [&](Bytes& b) { put(b, 56, 3); }, 0},
        {"movi size past the end", [&](Bytes& b) { put(b, 9888, 0xFFFFFFF0); }, 0},
        {"movi size zero", [&](Bytes& b) { put(b, 9888, 0); }, 0},
        {"index size huge", [&](Bytes& b) { put(b, nIdx + 4, 0xFFFFFFF0); }, 0},
        {"index size zero", [&](Bytes& b) { put(b, nIdx + 4, 0); }, 0},
        {"negative frame rate", [&](Bytes& b) { put(b, 132, 0xFFFFFFFF); }, 1},
        {"huge frame rate", [&](Bytes& b) { put(b, 132, 0x7FFFFFFF); }, 1},
        {"index offsets past the data", [&](Bytes& b) {
             for (size_t e = nIdx + 8; e + 16 <= b.size(); e += 16)
                 put(b, e + 8, 0xFFFFFF00);
         }, 0},
        {"one offset past the data", [&](Bytes& b) { put(b, nIdx + 8 + 16 * 5 + 8, 0x7FFFFFF0); }, 1},
        {"chunk length with the top bit", [&](Bytes& b) { put(b, 9896 + 4, 0x80000010); }, 1},
        {"chunk length into the index", [&](Bytes& b) { put(b, 9896 + 4, nIdx - 9896 - 8); }, 1},
        {"empty chunk", [&](Bytes& b) { put(b, 9896 + 8 + U32At(b, 9900) + 4, 0); }, 1},
        {"unknown chunk id", [&](Bytes& b) { std::memcpy(b.data() + 9896, "JUNK", 4); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Bytes b = good;
        c.mutate(b);
        WriteBytes(m_strPath, b);
        CReadAviFile r;
        ASSERT_EQ(r.Open(m_strPath.c_str()), c.nOpen);
        if (!c.nOpen) {
            EXPECT_EQ(Read(r), AVI_READ_NOT_OPEN);
            continue;
        }
        int n = 0, nReads = 0;
        while ((n = Read(r)) > 0)
            ASSERT_LT(++nReads, 1000);
        EXPECT_LE(n, 0);
        for (uint32_t sec = 0; sec < r.GetTotalSeconds(); ++sec) {
            ASSERT_EQ(r.SeekToSecond(int(sec)), 0);
            Read(r);
            r.GetCurSecond();
            r.GetPlayRatio();
        }
    }
}

// Positions past 2 GiB (a long high-rate record) are sought and read like
// any other. The file is sparse: a key frame at the start, one 2.25 GiB in.
TEST_F(AviReaderTest, SeeksPastTwoGigabytes)
{
    FileSpec s;
    s.nFrames = 1;
    s.nFps = 1;
    s.frame = [](int) { return Frame(true, 300); };
    WriteFile(m_strPath, s);
    Bytes f = ReadBytes(m_strPath);
    f.resize(5672 + 8 + 300);   // header and the first chunk
    const uint64_t nFar = (9ull << 28) & ~uint64_t(3);   // 2.25 GiB
    const Bytes second = Frame(true, 500);
    const uint64_t nIdx = nFar + 8 + second.size();
    auto put = [](unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); };
    put(f.data() + 5664, uint32_t(nIdx - 5668));
    put(f.data() + 48, 2);
    WriteBytes(m_strPath, f);

    FILE* fp = std::fopen(m_strPath.c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    unsigned char head[8];
    put(head, 0x63643030);   // "00dc"
    put(head + 4, uint32_t(second.size()));
    unsigned char idx[8 + 32];
    std::memcpy(idx, "idx1", 4);
    put(idx + 4, 32);
    const uint32_t entries[8] = {0x63643030, 0x10, 4, 300, 0x63643030, 0x10, uint32_t(nFar - 5668), 500};
    std::memcpy(idx + 8, entries, 32);
    ASSERT_EQ(fseeko(fp, off_t(nFar), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(head, 1, 8, fp), 8u);
    ASSERT_EQ(std::fwrite(second.data(), 1, second.size(), fp), second.size());
    ASSERT_EQ(std::fwrite(idx, 1, sizeof(idx), fp), sizeof(idx));
    std::fclose(fp);

    CReadAviFile r;
    ASSERT_EQ(r.Open(m_strPath.c_str()), 1);
    ASSERT_EQ(r.GetTotalSeconds(), 2u);
    ASSERT_EQ(r.SeekToSecond(1), 0);
    EXPECT_EQ(r.GetCurSecond(), 1);
    EXPECT_EQ(Read(r), 500);
    EXPECT_EQ(m_bKey, 1);
    EXPECT_EQ(Read(r), AVI_READ_END);
    EXPECT_GT(r.GetPlayRatio(), 1.0);
    std::filesystem::remove(m_strPath);
}

// An empty chunk is skipped, not taken for the end of the file.
TEST_F(AviReaderTest, EmptyChunkIsSkipped)
{
    FileSpec s;
    s.nFrames = 3;
    s.frame = [](int i) { return i == 1 ? Bytes{} : Frame(i == 0, 300); };
    WriteFile(m_strPath, s);
    CReadAviFile r;
    ASSERT_EQ(r.Open(m_strPath.c_str()), 1);
    EXPECT_EQ(Read(r), 300);
    EXPECT_EQ(Read(r), 300);
    EXPECT_EQ(Read(r), AVI_READ_END);
}

} // namespace
