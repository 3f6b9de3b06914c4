// relaysim: a relay platform on 127.0.0.1 for trying the client's platform
// pages without a real platform. It offers two cameras and answers the
// client's invitations from canned data until it is interrupted.
//
//   relaysim [port] [user] [password MD5 text]
#include "tools/relaysim/CRelaySim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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

} // namespace

int main(int argc, char** argv)
{
    int nPort = argc > 1 ? std::atoi(argv[1]) : 9800;
    CRelaySim::Options opt;
    opt.strUser = argc > 2 ? argv[2] : "admin";
    // The MD5 text of "123456" unless another is given.
    opt.strPassword = argc > 3 ? argv[3] : "E10ADC3949BA59ABBE56E057F20F883E";
    opt.nFrames = 25;
    opt.vecDevices = {Camera("192.0.2.10", "Platform gate", 1), Camera("192.0.2.11", "Platform hall", 2)};
    CRelaySim sim;
    if (!sim.Start(opt, nPort)) {
        std::fprintf(stderr, "relaysim: cannot listen on 127.0.0.1:%d\n", nPort);
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("relaysim: listening on 127.0.0.1:%d, user %s\n", sim.Port(), opt.strUser.c_str());
    std::fflush(stdout);
    while (!g_bQuit)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sim.Stop();
    return 0;
}
