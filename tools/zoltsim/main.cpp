// zoltsim: a ZOLT recorder on 127.0.0.1 for trying the configuration
// plug-in by hand (tools/zolthost). Runs until interrupted.
//
//   zoltsim [--address 127.x.x.x] [--port N] [--user NAME] [--channels N]
//
// The password is read from the environment variable ZOLTSIM_PASSWORD
// (default "123456"), so it does not show in the process list.
#include "tools/zoltsim/CZoltSim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t s_bStop = 0;
void OnSignal(int) { s_bStop = 1; }
} // namespace

int main(int argc, char** argv)
{
    int nPort = 8000;
    std::string strAddress = "127.0.0.1";
    std::string strUser = "admin";
    std::string strChannels = "8";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--address"))
            strAddress = argv[i + 1];
        else if (!std::strcmp(argv[i], "--port"))
            nPort = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--user"))
            strUser = argv[i + 1];
        else if (!std::strcmp(argv[i], "--channels"))
            strChannels = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: zoltsim [--address 127.x.x.x] [--port N] [--user NAME] [--channels N]\n");
            return 2;
        }
    }
    const char* pszPassword = std::getenv("ZOLTSIM_PASSWORD");
    CZoltSim sim;
    sim.SetChannelCountText(strChannels);
    sim.SetCredentials(strUser, pszPassword ? pszPassword : "123456");
    if (!sim.Start(nPort, strAddress)) {
        std::fprintf(stderr, "zoltsim: cannot listen on %s:%d\n", strAddress.c_str(), nPort);
        return 1;
    }
    std::printf("zoltsim: recorder on %s:%d, user %s, %s channels\n", strAddress.c_str(), sim.Port(), strUser.c_str(),
                strChannels.c_str());
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!s_bStop)
        pause();
    sim.Stop();
    return 0;
}
