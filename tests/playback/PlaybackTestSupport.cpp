/*
 * Sets up the recording schemes and media files that playback tests work on, and watches a
 * replay's progress bar. Schemes live in a global list guarded by g_csDevInfo; the fixture empties
 * it when built and when destroyed, so no scheme passes from one test to the next. The file
 * writers range from plain filler bytes to real video, depending on whether a test needs only a
 * size, a length or decodable pictures.
 */
#include "PlaybackTestSupport.h"

#include "media/AviTestMedia.h"
#include "media/WriteAviFile.h"
#include "sdk/cadmor/CCadmorPlayer.h"
#include "sdk/cadmor/CCadmorToolbar.h"
#include "support/PumpUntil.h"

#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

_DEV_INFO MakeDev(const std::string& strName, const std::string& strIp, int nType, const std::string& strId,
                  int nChannel)
{
    _DEV_INFO d;
    d.DevName = strName;
    d.IPAddr = strIp;
    d.DevType = nType;
    // Without an id one is derived from the name, so "Gate" becomes "Gate-id" and differently
    // named devices stay distinct.
    d.DevId = strId.empty() ? strName + "-id" : strId;
    d.CurNVRChannel = nChannel;
    return d;
}

void AddScheme(const std::string& strPath1, std::initializer_list<_DEV_INFO> devs, const std::string& strPath2)
{
    auto p = std::make_unique<_REC_SCHEME_INFO>();
    // Numbered by the list's current size, so the first scheme after a clear is "scheme0".
    p->SchemeName = "scheme" + std::to_string(g_lstRecSchemeInfo.size());
    p->StoragePath1 = strPath1;
    p->StoragePath2 = strPath2;
    p->lstDevInfo.assign(devs.begin(), devs.end());
    std::lock_guard lock(g_csDevInfo);
    g_lstRecSchemeInfo.push_back(std::move(p));
}

void ClearSchemes()
{
    // The list owns its schemes, so clearing destroys them and any pointer kept from it dangles.
    std::lock_guard lock(g_csDevInfo);
    g_lstRecSchemeInfo.clear();
}

void WriteSizedFile(const std::string& strPath, size_t nBytes)
{
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
    std::ofstream f(strPath, std::ios::binary);
    const std::string s(nBytes, 'x');
    f.write(s.data(), static_cast<std::streamsize>(s.size()));
}

void WriteAviOfSeconds(const std::string& strPath, int nSeconds)
{
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
    AVI_VIDEO_INFO v{};
    strcpy(v.szCodec, "H264");
    v.nWidth = 352;
    v.nHeight = 288;
    // At one frame per second, the number of frames written is the length in seconds.
    v.nFrameRate = 1;
    CWriteAviFile w;
    w.SetFileName(strPath.c_str());
    w.SetMediaParam(0, nullptr, &v);
    w.Start();
    // A start code and an IDR header with filler behind it: enough for a file of known length, not
    // for decoding a picture.
    const unsigned char frame[8] = {0, 0, 0, 1, 0x65, 1, 2, 3};
    for (int i = 0; i < nSeconds; ++i)
        w.WriteVideo(1, frame, sizeof frame);
    w.Stop();
}

bool WriteMp4OfSeconds(const std::string& strPath, int nSeconds, bool bFragmented, int nFps)
{
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
    // The key frame interval equals the frame rate, which gives one key frame per second.
    std::vector<std::string> args = {"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "testsrc=size=160x120:rate=" + std::to_string(nFps), "-t",
                                     std::to_string(nSeconds), "-c:v", "mpeg4", "-g", std::to_string(nFps)};
    if (bFragmented) {
        args.push_back("-movflags");
        // Each key frame opens a new fragment and the leading moov lists no samples, so the length
        // can't be read from its sample tables.
        args.push_back("frag_keyframe+empty_moov+default_base_moof");
    }
    args.push_back("-f");
    args.push_back("mp4");
    args.push_back(strPath);
    return RunTool(args) == 0;
}

void WriteH264Avi(const std::string& strPath, int nSeconds)
{
    const CClip& clip = H264Clip(); // 2 s at 25 fps
    CWriteAviFile w;
    w.SetFileName(strPath.c_str());
    w.SetMediaParam(0, nullptr, &clip.video);
    w.Start();
    // Whole clips of 2 s are repeated, so an odd length rounds down: 5 gives 4 s, and 1 writes no
    // frame.
    for (int n = 0; n < nSeconds / 2; ++n)
        for (size_t i = 0; i < clip.frames.size(); ++i)
            w.WriteVideo(clip.keys[i] ? 1 : 0, clip.frames[i].data(), static_cast<int>(clip.frames[i].size()));
    w.Stop();
}

CRecTreeFixture::CRecTreeFixture() { ClearSchemes(); }

CRecTreeFixture::~CRecTreeFixture() { ClearSchemes(); }

std::string CRecTreeFixture::DayFile(const std::string& strDev, const char* pszTrigger, int y, int m, int d,
                                     const std::string& strName) const
{
    // Month and day are not padded, as in 2024/3/7.
    return Root() + "/Record/" + strDev + "/Local/" + pszTrigger + "/" + std::to_string(y) + "/" + std::to_string(m) +
           "/" + std::to_string(d) + "/" + strName;
}

bool ProgressFollowsReplay(const CCadmorPlayer& pane, int nLength, const std::function<bool()>& fnEnded)
{
    const QSlider* pProgress = pane.Toolbar()->Progress();
    EXPECT_EQ(pProgress->maximum(), nLength);
    EXPECT_LE(pProgress->value(), 1);
    // The highest value is kept because the bar may already be back at the start when the replay
    // ends.
    int nMost = 0;
    const bool bEnded = PumpUntil([&] {
        nMost = std::max(nMost, pProgress->value());
        return fnEnded();
    });
    EXPECT_GE(nMost, 1) << "the bar moved with the replay";
    return bEnded;
}
