/*
 * Each clip function takes the same path: it names a cache file, has ffmpeg create it if absent,
 * splits it into packets, then derives the codec configuration from the first one. The result sits
 * in a function-local static, so a test process does this work on the first call and later calls
 * share the same read-only object. If that first call throws, the static stays unset and the next
 * call tries again. The tool runner under all this also serves the checks, which turn ffprobe and
 * ffmpeg output into values a test can compare.
 */
#include "AviTestMedia.h"

#include "support/TestSupport.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The generated clips are kept beside the test program, so that the many
// test processes ctest starts make them once. A clip is written under a
// temporary name and renamed into place, so a concurrent process never reads
// a half-written one.
std::string CacheFile(const std::string& strName)
{
    std::error_code ec;
    // If the link cannot be read, the path is empty and the folder becomes a relative "avi-media"
    // in the current directory. A folder that cannot be created shows up later, when ffmpeg fails
    // to write into it.
    const std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "avi-media";
    std::filesystem::create_directories(dir, ec);
    return (dir / strName).string();
}

// An existing file is used as it is, so after changing the ffmpeg arguments the cached clip must
// be deleted by hand. The arguments must lack only the output path, which is added last.
void Generate(const std::string& strPath, std::vector<std::string> args)
{
    if (std::filesystem::exists(strPath))
        return;
    // The process id keeps concurrent writers apart. The name then ends like "clip.264.tmp1234",
    // which tells ffmpeg nothing about the format, so callers must pass -f for the output.
    const std::string strTmp = strPath + ".tmp" + std::to_string(getpid());
    args.push_back(strTmp);
    std::string strOut;
    if (RunTool(args, &strOut) != 0)
        throw std::runtime_error("ffmpeg failed: " + strOut);
    // Two processes may both have made the clip; the later rename simply replaces the earlier
    // file.
    std::filesystem::rename(strTmp, strPath);
}

// The options after -i apply to the output, and With() appends to them. Size, rate and length are
// repeated as constants in Demux and in the tests, so change them together.
const std::vector<std::string> kTestSource = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                              "testsrc=size=352x288:rate=25", "-t", "2", "-g", "25", "-bf", "0"};

std::vector<std::string> With(std::vector<std::string> a, std::initializer_list<std::string> more)
{
    a.insert(a.end(), more);
    return a;
}

CClip Demux(const std::string& strPath, const char* pszFormat)
{
    CClip clip;
    AVFormatContext* pCtx = nullptr;
    if (avformat_open_input(&pCtx, strPath.c_str(), av_find_input_format(pszFormat), nullptr) < 0)
        throw std::runtime_error("cannot open " + strPath);
    // The guard is made only after a successful open, because avformat_open_input frees the
    // context itself on failure. It closes the input even if storing a frame throws.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> guard(pCtx, [](AVFormatContext* p) {
        avformat_close_input(&p);
    });
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(pCtx, pkt) >= 0) {
        // The bytes are copied because av_packet_unref releases the packet's data before the next
        // read.
        clip.frames.emplace_back(pkt->data, pkt->data + pkt->size);
        clip.keys.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // These values are not read from the stream; they restate kTestSource.
    clip.video.nWidth = 352;
    clip.video.nHeight = 288;
    clip.video.nFrameRate = 25;
    clip.video.nBitRate = 512000;
    return clip;
}

// Returns the index of the first 0 of a 00 00 01 whose following byte satisfies pred, or npos. In
// 00 00 00 01 67 the match is at index 1, not 0. The loop bound keeps that following byte inside
// the buffer.
size_t FindStartCode(const Bytes& b, size_t nFrom, bool (*pred)(unsigned char))
{
    for (size_t i = nFrom; i + 3 < b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && pred(b[i + 3]))
            return i;
    return std::string::npos;
}

void SetConfig(AVI_VIDEO_INFO& v, const Bytes& cfg)
{
    std::memcpy(v.config, cfg.data(), cfg.size());
    v.nConfigLen = static_cast<int32_t>(cfg.size());
}

} // namespace

const CClip& H264Clip()
{
    static const CClip clip = [] {
        const std::string strPath = CacheFile("clip.264");
        Generate(strPath, With(kTestSource, {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-bsf:v", "h264_mp4toannexb",
                                             "-f", "h264"}));
        CClip c = Demux(strPath, "h264");
        std::strcpy(c.video.szCodec, "H264");
        // SPS and PPS: everything in the first access unit before its SEI/slice.
        const Bytes& first = c.frames.at(0);
        // The low five bits are the NAL unit type: 0x67 gives 7 (SPS) and 0x68 gives 8 (PPS), so
        // both are passed over, while 0x65 gives 5 and ends the configuration.
        size_t nEnd = FindStartCode(first, 4, [](unsigned char h) { return (h & 0x1F) != 7 && (h & 0x1F) != 8; });
        // The match lies one byte into a 4-byte start code, so step back or the configuration
        // would end with a stray zero.
        if (nEnd != std::string::npos && nEnd > 0 && first[nEnd - 1] == 0)
            --nEnd;   // a 4-byte start code
        SetConfig(c.video, Bytes(first.begin(), first.begin() + static_cast<long>(nEnd)));
        return c;
    }();
    return clip;
}

const CClip& Mpeg4Clip()
{
    static const CClip clip = [] {
        const std::string strPath = CacheFile("clip.m4v");
        Generate(strPath, With(kTestSource, {"-c:v", "mpeg4", "-f", "m4v"}));
        CClip c = Demux(strPath, "m4v");
        std::strcpy(c.video.szCodec, "MPEG4");
        // Cameras send visual object sequence, a 5-byte visual object, video
        // object 1 and the VOL; build that form around ffmpeg's VOL.
        Bytes& first = c.frames.at(0);
        const size_t nVol = FindStartCode(first, 0, [](unsigned char h) { return h >= 0x20 && h <= 0x2F; });
        // Any start code ends the VOL; searching from nVol + 4 avoids finding the VOL's own.
        const size_t nVolEnd = FindStartCode(first, nVol + 4, [](unsigned char) { return true; });
        Bytes cfg = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x01};
        cfg.insert(cfg.end(), first.begin() + static_cast<long>(nVol), first.begin() + static_cast<long>(nVolEnd));
        // The fixed part is 5 + 5 + 4 = 14 bytes, which leaves 15 for ffmpeg's VOL.
        if (cfg.size() != 29)
            throw std::runtime_error("unexpected VOL size");
        SetConfig(c.video, cfg);
        // Must follow the copy into cfg, which reads these bytes. Without the cut, the VOL would
        // be both in the configuration and in the frame.
        first.erase(first.begin(), first.begin() + static_cast<long>(nVolEnd));
        return c;
    }();
    return clip;
}

const std::vector<Bytes>& MulawPackets()
{
    static const std::vector<Bytes> packets = [] {
        const std::string strPath = CacheFile("tone.ulaw");
        Generate(strPath, {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=8000",
                           "-t", "2", "-c:a", "pcm_mulaw", "-f", "mulaw"});
        const Bytes all = ReadBytes(strPath);
        std::vector<Bytes> v;
        // One byte per sample: 8000 * 0.04 = 320 bytes a packet, and 16000 bytes give 50 packets,
        // one per video frame. The min lets a last packet be shorter.
        for (size_t i = 0; i < all.size(); i += 320)
            v.emplace_back(all.begin() + static_cast<long>(i),
                           all.begin() + static_cast<long>(std::min(all.size(), i + 320)));
        return v;
    }();
    return packets;
}

// Returns -1 if the program cannot be started or is ended by a signal. If it cannot be started,
// *pOutput is left untouched.
int RunTool(const std::vector<std::string>& args, std::string* pOutput)
{
    CTempDir dir;
    const std::string strLog = dir.File("out.txt");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Has to come after descriptor 1 is opened on the log; both streams then share one file offset
    // and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> argv;
    for (const std::string& s : args)
        argv.push_back(const_cast<char*>(s.c_str()));
    // The pointers refer to the strings in args, which must outlive the spawn; the null ends the
    // list.
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child is reaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pOutput)
        *pOutput = ReadFileText(strLog);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::map<std::string, std::string> Probe(const std::string& strPath)
{
    std::string strOut;
    RunTool({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
             "stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate,channels", "-of", "flat",
             strPath},
            &strOut);
    std::map<std::string, std::string> m;
    size_t nPos = 0;
    while (nPos < strOut.size()) {
        size_t nEol = strOut.find('\n', nPos);
        // A last line without a newline is still taken; nPos then passes the end and stops the
        // loop.
        if (nEol == std::string::npos)
            nEol = strOut.size();
        const std::string line = strOut.substr(nPos, nEol - nPos);
        nPos = nEol + 1;
        const size_t nEq = line.find('=');
        // Error text from ffprobe arrives in the same output; lines without '=' are dropped.
        if (nEq == std::string::npos)
            continue;
        std::string v = line.substr(nEq + 1);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        m[line.substr(0, nEq)] = v;
    }
    return m;
}

std::string DecodeErrors(const std::string& strPath)
{
    std::string strOut;
    const int rc = RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", strPath, "-f", "null", "-"}, &strOut);
    // A failure without any message must not look like a clean decode.
    if (rc != 0 && strOut.empty())
        strOut = "ffmpeg exit " + std::to_string(rc);
    return strOut;
}

// A file that cannot be opened gives an empty vector.
Bytes ReadBytes(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& strPath, const Bytes& data)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

uint32_t U32At(const Bytes& b, size_t n)
{
    if (n + 4 > b.size())
        throw std::out_of_range("offset past the end");
    // Little-endian: 10 27 00 00 (hex) gives 10000. The top byte is cast first because shifting
    // 0x80 or more by 24 would overflow an int.
    return b[n] | (b[n + 1] << 8) | (b[n + 2] << 16) | (uint32_t(b[n + 3]) << 24);
}
