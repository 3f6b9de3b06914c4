// relaysim: a relay platform on 127.0.0.1 for trying the client's platform
// pages without a real platform. It offers two canned cameras with a real
// H.264 clip, and with --route joins the clients logged in to it: each sees
// the others' devices and their video, PTZ and presets go to the owner.
//
//   relaysim [--route] [--clip FILE.h264] [--records FOLDER] [--drip-login MS] [port] [user] [password MD5 text]
//
// --records: the platform's recordings, FOLDER/YYYYMMDD/HHMMSS.avi files
// searched, replayed by file and by day and downloaded for every camera.
//
// --drip-login: a hostile platform that announces a 100-byte login answer and
// sends it one byte every MS milliseconds.
//
// Without --clip a 10 s clip is made with /usr/bin/ffmpeg into a temporary
// file (and removed again).
#include "tools/relaysim/CRelaySim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

volatile std::sig_atomic_t g_bQuit = 0;

void OnSignal(int)
{
    g_bQuit = 1;
}

_WZ_DEVICE_ITEM Camera(const char* pszAddress, const char* pszName, int nNode)
{
    _WZ_DEVICE_ITEM it{};
    it.nType = 1;
    wz::CopyField(it.szAddress, sizeof it.szAddress, pszAddress);
    wz::CopyField(it.szName, sizeof it.szName, pszName);
    wz::CopyField(it.szMac, sizeof it.szMac, "02-00-00-00-00-01");
    it.nNodeId = nNode;
    it.nState = 1;
    it.nMain = 1;
    return it;
}

// A clip of test pictures, H.264 Annex B with access-unit delimiters.
std::string MakeClip()
{
    char szPath[] = "/tmp/relaysim-clip-XXXXXX";
    int fd = mkstemp(szPath);
    if (fd < 0)
        return {};
    close(fd);
    std::string strOut = std::string(szPath) + ".h264";
    std::vector<std::string> args = {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=640x360:rate=25:duration=10", "-c:v", "libx264", "-g", "25",
                                     "-bf", "0", "-x264-params", "repeat-headers=1", "-pix_fmt", "yuv420p", "-bsf:v", "h264_metadata=aud=insert",
                                     "-f", "h264", strOut};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    std::string strClip;
    if (posix_spawn(&pid, "/usr/bin/ffmpeg", nullptr, nullptr, argv.data(), environ) == 0) {
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        std::ifstream in(strOut, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        strClip = ss.str();
    }
    unlink(strOut.c_str());
    unlink(szPath);
    return strClip;
}

} // namespace

int main(int argc, char** argv)
{
    CRelaySim::Options opt;
    std::vector<std::string> vecPos;
    std::string strClipFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--route")
            opt.bRouting = true;
        else if (a == "--clip" && i + 1 < argc)
            strClipFile = argv[++i];
        else if (a == "--records" && i + 1 < argc)
            opt.strRecordFolder = argv[++i];
        else if (a == "--drip-login" && i + 1 < argc)
            opt.nDripLoginMs = std::atoi(argv[++i]);
        else
            vecPos.push_back(a);
    }
    int nPort = vecPos.size() > 0 ? std::atoi(vecPos[0].c_str()) : 9800;
    opt.strUser = vecPos.size() > 1 ? vecPos[1] : "admin";
    // The MD5 text of "123456" unless another is given.
    opt.strPassword = vecPos.size() > 2 ? vecPos[2] : "E10ADC3949BA59ABBE56E057F20F883E";
    opt.nFrames = 25;
    if (!strClipFile.empty()) {
        std::ifstream in(strClipFile, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        opt.strClip = ss.str();
    } else {
        opt.strClip = MakeClip();
    }
    opt.nClipFrames = 25 * 3600; // an hour of live video per open
    opt.vecDevices = {Camera("192.0.2.10", "Platform gate", 1), Camera("192.0.2.11", "Platform hall", 2)};
    CRelaySim sim;
    if (!sim.Start(opt, nPort)) {
        std::fprintf(stderr, "relaysim: cannot listen on 127.0.0.1:%d\n", nPort);
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("relaysim: listening on 127.0.0.1:%d, user %s%s\n", sim.Port(), opt.strUser.c_str(),
                opt.bRouting ? ", routing" : "");
    std::fflush(stdout);
    while (!g_bQuit)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sim.Stop();
    return 0;
}
