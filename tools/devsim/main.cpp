// devsim: cameras and recorders on 127.0.0.1 for tests and for trying VQ
// without cameras. See README.md for the options and the control commands.
#include "tools/devsim/DevSim.h"
#include "tools/devsim/DevSimTransfer.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

int g_fdSignal[2] = {-1, -1};

void OnSignal(int)
{
    char c = 1;
    [[maybe_unused]] ssize_t n = write(g_fdSignal[1], &c, 1);
}

void Usage()
{
    fprintf(stderr,
            "usage: devsim [--cameras N] [--recorders N] [--channels N] [--user U] [--password P]\n"
            "              [--xml-port BASE] [--search-port P|-1] [--rtsp-port P] [--no-rtsp]\n"
            "              [--upload-rate BYTES_PER_SEC] [--reboot-ms MS]\n"
            "ports: 0 picks a free port; every port is on 127.0.0.1\n");
}

bool ParseInt(const char* psz, int& n)
{
    char* pEnd = nullptr;
    long v = strtol(psz, &pEnd, 10);
    if (!*psz || *pEnd || v < -1 || v > 65535)
        return false;
    n = static_cast<int>(v);
    return true;
}

// One control command; returns false for "quit".
bool Command(CDevSim& sim, const std::string& strLine)
{
    std::istringstream ss(strLine);
    std::string strCmd;
    int nDev = -1;
    ss >> strCmd;
    if (strCmd.empty())
        return true;
    if (strCmd == "quit")
        return false;
    ss >> nDev;
    bool bOk = false;
    if (RunTransferCommand(sim, strCmd, nDev, ss, bOk)) {
        // pace, uploadfail, uploaddrop, upgraderefuse, upgradeok, reboottime
    } else if (strCmd == "alarm") {
        int nType = 0, nValue = 1;
        ss >> nType >> nValue;
        bOk = nType > 0 && sim.RaiseAlarm(nDev, nType, nValue, "devsim");
    } else if (strCmd == "status") {
        int nType = 0;
        std::string strText;
        ss >> nType >> strText;
        bOk = nType > 0 && sim.SendStatus(nDev, nType, strText);
    } else if (strCmd == "channels") {
        std::string strState;
        ss >> strState;
        bOk = sim.SetChannelState(nDev, strState);
    } else if (strCmd == "offline" || strCmd == "online") {
        bOk = sim.SetOnline(nDev, strCmd == "online");
    } else if (strCmd == "talkfail" || strCmd == "talkok") {
        sim.SetTalkRefused(nDev, strCmd == "talkfail");
        bOk = nDev >= 0 && nDev < sim.DeviceCount();
    }
    printf("%s %s\n", bOk ? "OK" : "ERROR", strLine.c_str());
    fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    SDevSimOptions opt;
    opt.bRtsp = true;
    opt.nUploadBytesPerSec = 2 * 1024 * 1024; // uploads take a while, so their progress shows
    opt.nUpgradeRebootMs = 3000; // an upgraded device restarts
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](int& n) {
            if (i + 1 >= argc || !ParseInt(argv[++i], n)) {
                Usage();
                exit(2);
            }
        };
        if (a == "--cameras")
            value(opt.nCameras);
        else if (a == "--recorders")
            value(opt.nRecorders);
        else if (a == "--channels")
            value(opt.nRecorderChannels);
        else if (a == "--xml-port")
            value(opt.nXmlBasePort);
        else if (a == "--search-port")
            value(opt.nSearchPort);
        else if (a == "--rtsp-port")
            value(opt.nRtspPort);
        else if (a == "--upload-rate" && i + 1 < argc)
            opt.nUploadBytesPerSec = strtoll(argv[++i], nullptr, 10);
        else if (a == "--reboot-ms")
            value(opt.nUpgradeRebootMs);
        else if (a == "--no-rtsp")
            opt.bRtsp = false;
        else if (a == "--user" && i + 1 < argc)
            opt.strUser = argv[++i];
        else if (a == "--password" && i + 1 < argc)
            opt.strPassword = argv[++i];
        else {
            Usage();
            return 2;
        }
    }
    if (opt.nCameras < 0 || opt.nRecorders < 0 || opt.nCameras + opt.nRecorders > 1000) {
        Usage();
        return 2;
    }
    if (pipe(g_fdSignal) != 0)
        return 1;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    CDevSim sim(opt);
    std::string strError;
    if (!sim.Start(&strError)) {
        fprintf(stderr, "devsim: %s\n", strError.c_str());
        return 1;
    }
    for (int i = 0; i < sim.DeviceCount(); ++i)
        printf("DEVICE %d %s XML %d SERIAL %s MAC %s CAM %d\n", i,
               sim.Kind(i) == DevSimKind::Camera ? "camera" : "recorder", sim.XmlPort(i), sim.SerialNo(i).c_str(),
               sim.MacAddr(i).c_str(), sim.RtspPathOf(i));
    if (sim.SearchPort() > 0)
        printf("SEARCH %d\n", sim.SearchPort());
    if (sim.RtspPort() > 0)
        printf("RTSP %d\n", sim.RtspPort());
    printf("READY\n");
    fflush(stdout);

    std::string strLine;
    bool bRun = true;
    while (bRun) {
        pollfd pfd[2] = {{0, POLLIN, 0}, {g_fdSignal[0], POLLIN, 0}};
        if (poll(pfd, 2, -1) < 0)
            continue;
        if (pfd[1].revents)
            break;
        if (pfd[0].revents) {
            char buf[512];
            ssize_t n = read(0, buf, sizeof(buf));
            if (n <= 0)
                break; // stdin closed: whoever started us is gone
            for (ssize_t k = 0; k < n && bRun; ++k) {
                if (buf[k] != '\n') {
                    strLine += buf[k];
                    continue;
                }
                bRun = Command(sim, strLine);
                strLine.clear();
            }
        }
    }
    sim.Stop();
    return 0;
}
