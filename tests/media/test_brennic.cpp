// The AVI recording control through its dispatch wrapper, as a stream slot
// drives it: parameters, pre-record buffer, record files in a folder, file
// rotation and the end of a record.
#include "AviTestMedia.h"

#include "devices/conn/CBrennicCtrl.h"
#include "media/ReadAviFile.h"
#include "sdk/brennic/BrennicControl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr long kStream = 7;

_VIDEO_PARAM VideoParam(const CClip& clip)
{
    _VIDEO_PARAM p{};
    std::strcpy(p.szCodec, clip.video.szCodec);
    p.nWidth = clip.video.nWidth;
    p.nHeight = clip.video.nHeight;
    p.nFrameRate = clip.video.nFrameRate;
    p.nBitRate = clip.video.nBitRate;
    std::memcpy(p.config, clip.video.config, 256);
    p.nConfigLen = clip.video.nConfigLen;
    return p;
}

_AUDIO_PARAM AudioParam()
{
    _AUDIO_PARAM p{};
    std::strcpy(p.szCodec, "G711");
    p.nSampleRate = 8000;
    p.nBitsPerSample = 8;
    p.nChannels = 1;
    p.nBitRate = 64000;
    return p;
}

struct Head {
    unsigned char b[16] = {};
    Head(bool bKey, double tMs)
    {
        const uint32_t nFlag = bKey ? 1 : 0;
        std::memcpy(b, &nFlag, 4);
        std::memcpy(b + 8, &tMs, 8);
    }
};

class BrennicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_ctrl.BeginStream(kStream), 0);
        const _VIDEO_PARAM v = VideoParam(m_clip);
        ASSERT_EQ(m_ctrl.SetVideoParam(kStream, reinterpret_cast<const unsigned char*>(&v), sizeof(v)), 0);
    }
    // Video frames [from, to) of the clip, at 40 ms steps from tBase, each
    // followed by one audio packet when bAudio.
    void Feed(size_t nFrom, size_t nTo, double tBase = 0, bool bAudio = false)
    {
        for (size_t i = nFrom; i < nTo; ++i) {
            const size_t k = i % m_clip.frames.size();
            const Head h(m_clip.keys[k], tBase + 40.0 * double(i));
            const Bytes& f = m_clip.frames[k];
            m_ctrl.WriteVideo(kStream, f.data(), long(f.size()), h.b, 16);
            if (bAudio) {
                const Bytes& a = MulawPackets()[k % MulawPackets().size()];
                m_ctrl.WriteAudio(kStream, a.data(), long(a.size()), h.b, 16);
            }
        }
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(m_dir.Path()))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
    static uint32_t VideoChunks(const std::string& strPath)
    {
        CReadAviFile r;
        EXPECT_EQ(r.Open(strPath.c_str()), 1) << strPath;
        return r.GetVideoChunkCount();
    }

    CTempDir m_dir;
    const CClip& m_clip = H264Clip();
    CBrennicCtrl m_ctrl;
};

// Frames before the record starts reach the file through the pre-record
// buffer; the file is named by time, audio mark and stream digit.
TEST_F(BrennicTest, RecordsIntoAFolderWithPreRecord)
{
    ASSERT_EQ(m_ctrl.SetPreRecBuffer(kStream, "", 2, 0, 0), 0);
    Feed(0, 25);
    const long nFile = m_ctrl.BeginRecordFile(kStream, m_dir.Path().c_str(), 2, 3600, 1800, 1);
    ASSERT_GT(nFile, 0);
    Feed(25, 50);
    EXPECT_EQ(m_ctrl.CloseFile(nFile), 0);
    EXPECT_LT(m_ctrl.CloseFile(nFile), 0);   // already closed

    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size(), std::string("083000-vv-1.avi").size());
    EXPECT_EQ(files[0].substr(6), "-vv-1.avi");
    const std::string strPath = m_dir.File(files[0]);
    EXPECT_EQ(VideoChunks(strPath), 50u);
    auto probe = Probe(strPath);
    EXPECT_EQ(probe["streams.stream.0.codec_name"], "h264");
    EXPECT_EQ(probe["streams.stream.0.nb_read_frames"], "50");
    EXPECT_EQ(DecodeErrors(strPath), "");
}

// With audio described, files carry "-av-" and the audio chunks; the sub
// stream's digit is 2.
TEST_F(BrennicTest, AudioAndSubStream)
{
    const _AUDIO_PARAM a = AudioParam();
    ASSERT_EQ(m_ctrl.SetAudioParam(kStream, reinterpret_cast<const unsigned char*>(&a), sizeof(a)), 0);
    const long nFile = m_ctrl.BeginRecordFile(kStream, m_dir.Path().c_str(), 0, 0, 0, 2);
    ASSERT_GT(nFile, 0);
    Feed(0, 50, 0, true);
    ASSERT_EQ(m_ctrl.EndStream(kStream), 0);   // finishes the stream's files
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(6), "-av-2.avi");
    CReadAviFile r;
    ASSERT_EQ(r.Open(m_dir.File(files[0]).c_str()), 1);
    EXPECT_EQ(r.GetStreamKind(), AVI_STREAM_AV);
    EXPECT_EQ(r.GetVideoChunkCount(), 50u);
    EXPECT_EQ(r.GetAudioChunkCount(), 50u);
    EXPECT_EQ(DecodeErrors(m_dir.File(files[0])), "");
}

// A new file starts at the first key frame after the seconds per file, and
// writing ends after the total seconds.
TEST_F(BrennicTest, CutsFilesAndEndsTheRecord)
{
    const long nFile = m_ctrl.BeginRecordFile(kStream, m_dir.Path().c_str(), 0, 3, 1, 1);
    ASSERT_GT(nFile, 0);
    Feed(0, 50);           // key frames at 0 s and 1 s
    Feed(50, 150, 0);      // 2 s to 6 s: the record ends at 3 s
    m_ctrl.CloseFile(nFile);
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 3u);
    for (const std::string& f : files) {
        EXPECT_EQ(VideoChunks(m_dir.File(f)), 25u) << f;
        EXPECT_EQ(DecodeErrors(m_dir.File(f)), "") << f;
    }
}

// A file closed for the next one (a new folder, a new day) leaves the frames
// since its last key frame, and those that come before the next file begins,
// to that next file: every frame from the first key frame on is in exactly
// one file, each file starts on a key frame and decodes. With a pre-record
// buffer the next file still starts with the open group, not the buffer.
TEST_F(BrennicTest, ClosingForTheNextFileLosesNoFrame)
{
    const _AUDIO_PARAM a = AudioParam();
    ASSERT_EQ(m_ctrl.SetAudioParam(kStream, reinterpret_cast<const unsigned char*>(&a), sizeof(a)), 0);
    for (const long nPreRec : {0L, 4L}) {
        SCOPED_TRACE(nPreRec);
        ASSERT_EQ(m_ctrl.SetPreRecBuffer(kStream, "", nPreRec, 0, 0), 0);
        const std::string strDir = m_dir.File("pre" + std::to_string(nPreRec)) + "/";
        fs::create_directories(strDir);
        long nFile = m_ctrl.BeginRecordFile(kStream, strDir.c_str(), nPreRec, 0, 0, 1);
        ASSERT_GT(nFile, 0);
        Feed(0, 37, 0, true);                        // one group and half of the next
        ASSERT_EQ(m_ctrl.CloseFileForNext(nFile), 0);
        Feed(37, 41, 0, true);                       // while no file is open
        nFile = m_ctrl.BeginRecordFile(kStream, strDir.c_str(), nPreRec, 0, 0, 1);
        ASSERT_GT(nFile, 0);
        Feed(41, 90, 0, true);
        ASSERT_EQ(m_ctrl.CloseFileForNext(nFile), 0);
        nFile = m_ctrl.BeginRecordFile(kStream, strDir.c_str(), nPreRec, 0, 0, 1);
        ASSERT_GT(nFile, 0);
        Feed(90, 100, 0, true);
        ASSERT_EQ(m_ctrl.CloseFile(nFile), 0);       // a plain close keeps its open group

        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(strDir))
            files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files.size(), 3u);
        const uint32_t expected[] = {25, 50, 25};    // groups of 25 frames
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i]);
            auto probe = Probe(files[i]);
            EXPECT_EQ(probe["streams.stream.0.nb_read_frames"], std::to_string(expected[i]));
            EXPECT_EQ(probe["streams.stream.1.codec_name"], "pcm_mulaw");
            EXPECT_EQ(DecodeErrors(files[i]), "");
            CReadAviFile r;
            ASSERT_EQ(r.Open(files[i].c_str()), 1);
            EXPECT_EQ(r.GetVideoChunkCount(), expected[i]);
            EXPECT_EQ(r.GetAudioChunkCount(), expected[i]);
        }
    }
    EXPECT_EQ(m_ctrl.GetControl()->GroupsNotHandedOn(), 0);
}

// A stream that sends no key frame for longer than the buffer can hold does
// not grow the pre-record buffer without end: it starts again at the next
// key frame.
TEST_F(BrennicTest, PreRecordBufferIsBounded)
{
    ASSERT_EQ(m_ctrl.SetPreRecBuffer(kStream, "", 600, 0, 0), 0);
    const Bytes& key = m_clip.frames[0];
    const Bytes& p = m_clip.frames[1];
    Bytes big = p;
    big.resize(1 << 20, 0x11);   // 1 MiB non-key frames
    m_ctrl.WriteVideo(kStream, key.data(), long(key.size()), Head(true, 0).b, 16);
    const size_t nBig = CBrennicControl::MAX_PREREC_BYTES / big.size() + 2;
    for (size_t i = 1; i <= nBig; ++i)
        m_ctrl.WriteVideo(kStream, big.data(), long(big.size()), Head(false, 40.0 * double(i)).b, 16);
    const long nFile = m_ctrl.BeginRecordFile(kStream, m_dir.Path().c_str(), 600, 0, 0, 1);
    ASSERT_GT(nFile, 0);
    Feed(25, 50, 0);   // the next key frame and its group
    m_ctrl.CloseFile(nFile);
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(VideoChunks(m_dir.File(files[0])), 25u);
}

TEST_F(BrennicTest, WritesToAGivenFilePath)
{
    const std::string strPath = m_dir.File("manual.avi");
    const long nFile = m_ctrl.BeginRecordFile(kStream, strPath.c_str(), 0, 2592000, 1800, 1);
    ASSERT_GT(nFile, 0);
    Feed(5, 50);   // starts at the key frame of frame 25
    m_ctrl.CloseFile(nFile);
    EXPECT_EQ(VideoChunks(strPath), 25u);
}

TEST_F(BrennicTest, FailuresAreNotPositive)
{
    EXPECT_LE(m_ctrl.BeginRecordFile(99, m_dir.Path().c_str(), 0, 10, 10, 1), 0);   // no such stream
    EXPECT_LE(m_ctrl.BeginRecordFile(kStream, m_dir.File("no/such/folder/").c_str(), 0, 10, 10, 1), 0);
    EXPECT_LE(m_ctrl.BeginRecordFile(kStream, "", 0, 10, 10, 1), 0);
    ASSERT_EQ(m_ctrl.BeginStream(8), 0);
    EXPECT_LE(m_ctrl.BeginRecordFile(8, m_dir.Path().c_str(), 0, 10, 10, 1), 0);   // no video parameters
    const unsigned char shortBlock[100] = {};
    EXPECT_NE(m_ctrl.SetVideoParam(kStream, shortBlock, 100), 0);
    EXPECT_NE(m_ctrl.SetPreRecBuffer(kStream, "", -1, 0, 0), 0);
    // The dispatch itself refuses unknown ids and wrong argument kinds.
    const CDispArg args[] = {CDispArg::FromText("x")};
    EXPECT_EQ(m_ctrl.GetControl()->Invoke(BRENNIC_DISPID_BEGIN_STREAM, args, 1), BRENNIC_ERR_DISPATCH);
    EXPECT_EQ(m_ctrl.GetControl()->Invoke(2, nullptr, 0), BRENNIC_ERR_DISPATCH);
    EXPECT_TRUE(Files().empty());
}

TEST(BrennicNames, RecordFileNames)
{
    EXPECT_EQ(MakeAviRecordName(8, 30, 0, false, 1), "083000-vv-1.avi");
    EXPECT_EQ(MakeAviRecordName(23, 59, 59, true, 2), "235959-av-2.avi");
}

} // namespace
