// devsim: cameras, video servers, decoders, recorders and ONVIF cameras,
// each on its own loopback address, for tests and for trying VQ without
// cameras. See README.md for the options and the control commands.
#include "tools/devsim/DevSim.h"
#include "tools/devsim/DevSimTransfer.h"
#include "tools/onvifsim/COnvifDeviceSim.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// A pipe from the signal handler to the main loop: OnSignal writes to [1] and main polls [0], so a
// signal wakes the loop like any other input.
int g_fdSignal[2] = {-1, -1};

// Runs in signal context, where few functions may be called; write is one of them. The shutdown
// itself is done by main once it sees the byte.
void OnSignal(int)
{
    char c = 1;
    [[maybe_unused]] ssize_t n = write(g_fdSignal[1], &c, 1);
}

void Usage()
{
    fprintf(stderr,
            "usage: devsim [--cameras N] [--h265-cameras N] [--video-servers N] [--decoders N]\n"
            "              [--multi-decoders N] [--recorders N] [--gxl-recorders N] [--channels N]\n"
            "              [--onvif N] [--user U] [--password P]\n"
            "              [--other-logins N] [--other-user U] [--other-password P]\n"
            "              [--base-address A] [--search-address A] [--search-port P|-1]\n"
            "              [--onvif-search-port P] [--onvif-on-devices] [--xml-port BASE] [--no-rtsp]\n"
            "              [--upload-rate BYTES_PER_SEC] [--reboot-ms MS]\n"
            "ports: 0 picks a free port; device i listens on the i-th address from the base\n");
}

// The word used in the DEVICE line at startup. The "?" is left for a value outside the
// enumeration.
const char* KindName(DevSimKind kind)
{
    switch (kind) {
    case DevSimKind::Camera:
        return "camera";
    case DevSimKind::H265Camera:
        return "h265camera";
    case DevSimKind::VideoServer:
        return "dvs";
    case DevSimKind::Decoder:
        return "decoder";
    case DevSimKind::MultiDecoder:
        return "multidecoder";
    case DevSimKind::Recorder:
        return "nvr";
    case DevSimKind::GxlRecorder:
        return "gxlnvr";
    }
    return "?";
}

// Takes a whole decimal number from -1 to 65535 and leaves n alone otherwise. -1 must pass because
// --search-port accepts it, so the counts are checked for negatives later in main.
bool ParseInt(const char* psz, int& n)
{
    char* pEnd = nullptr;
    long v = strtol(psz, &pEnd, 10);
    // An empty text is refused here, since strtol would read it as 0; *pEnd catches trailing
    // characters, as in "80x".
    if (!*psz || *pEnd || v < -1 || v > 65535)
        return false;
    n = static_cast<int>(v);
    return true;
}

// Keeps a text on one line of output, so that a reader can take one line as one entry. All other
// characters, the backslash included, pass unchanged.
std::string Escaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// One control command; returns false for "quit".
bool Command(CDevSim& sim, const std::string& strLine)
{
    // A line is the command word, a number and then what the command needs. Data lines are printed
    // first and a single OK or ERROR line closes the answer; an empty line and "quit" get none.
    std::istringstream ss(strLine);
    std::string strCmd;
    // Stays -1 when the line has no number, which the range tests below refuse.
    int nDev = -1;
    ss >> strCmd;
    if (strCmd.empty())
        return true;
    if (strCmd == "quit")
        return false;
    ss >> nDev;
    bool bOk = false;
    // True means the word was known there; whether it worked is in bOk, so a failed one ends in
    // ERROR without being tried below.
    if (RunTransferCommand(sim, strCmd, nDev, ss, bOk)) {
        // pace, uploadfail, uploaddrop, upgraderefuse, upgradeok, reboottime
    } else if (strCmd == "alarm") {
        // "alarm 0 5" raises type 5 with value 1, as a missing value keeps its start; a missing
        // type stays 0 and is refused.
        int nType = 0, nValue = 1;
        ss >> nType >> nValue;
        bOk = nType > 0 && sim.RaiseAlarm(nDev, nType, nValue, "devsim");
    } else if (strCmd == "onvifalarm") {
        // ONVIF camera N (its service serves camera 1) raises an event.
        std::string strTopic = "tns1:VideoSource/MotionAlarm";
        // Without a topic on the line the read fails before it touches strTopic, so the motion
        // topic stays.
        ss >> strTopic;
        if (COnvifDeviceSim* pCam = nDev >= 0 && nDev < sim.OnvifCount() ? sim.Onvif(nDev) : nullptr) {
            pCam->RaiseAlarm(1, strTopic);
            bOk = true;
        }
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
        // The call above reports no outcome here, so the answer rests on whether the number names
        // a device.
        bOk = nDev >= 0 && nDev < sim.DeviceCount();
    } else if (strCmd == "tone") {
        double fHz = 0;
        ss >> fHz;
        bOk = sim.SetTalkTone(nDev, fHz);
    } else if (strCmd == "audio") {
        // How much talk and broadcast audio device D has received.
        const auto seqs = sim.ReceivedAudioSeqs(nDev);
        // Printed for an unknown device number too; the ERROR line that follows tells the reader
        // to disregard it.
        printf("AUDIO %d %zu\n", nDev, seqs.size());
        bOk = nDev >= 0 && nDev < sim.DeviceCount();
    } else if (strCmd == "move") {
        std::string strIp;
        ss >> strIp;
        bOk = sim.MoveTo(nDev, strIp);
    } else if (strCmd == "ptzlog") {
        // The PTZ texts the device received, one "PTZ <text>" line each
        // (tabs as \t, line feeds as \n); "onvifptz N" the moves and
        // stops of ONVIF camera N.
        bOk = nDev >= 0 && nDev < sim.DeviceCount();
        // The range is tested before Received is called.
        if (bOk)
            for (const travik::SMessage& m : sim.Received(nDev))
                if (m.strType == travik::MSG_PTZ)
                    printf("PTZ %s\n", Escaped(m.strBody).c_str());
    } else if (strCmd == "onvifptz") {
        bOk = nDev >= 0 && nDev < sim.OnvifCount();
        if (bOk)
            for (const std::string& s : sim.Onvif(nDev)->Ptz(1).vecCalls)
                printf("ONVIFPTZ %s\n", s.c_str());
    } else if (strCmd == "presets") {
        std::string strList;
        ss >> strList;
        sim.SetPresetList(nDev, strList);
        bOk = nDev >= 0 && nDev < sim.DeviceCount();
    } else if (strCmd == "silent" || strCmd == "answering") {
        bOk = sim.SetSilent(nDev, strCmd == "silent");
    } else if (strCmd == "decoder") {
        // What decoder D shows: a DECODER line, then a PANE line per pull
        // (the password is not printed; LOGIN says whether it is the named
        // device's).
        bOk = nDev >= 0 && nDev < sim.DeviceCount() && CDevSim::IsDecoder(sim.Kind(nDev));
        if (bOk) {
            const SDecoderView v = sim.DecoderView(nDev);
            // An empty mode is printed as "-", so that the fields split at spaces keep their
            // positions. The PANE lines do the same for an empty user.
            printf("DECODER %d %s SCHEME %d OF %d MODE %s\n", nDev, v.bPlaying ? "PLAYING" : "STOPPED", v.nScheme,
                   v.nSchemes, v.strMode.empty() ? "-" : v.strMode.c_str());
            // LOGIN is "unknown" when the entry names no known device; otherwise it is "ok" or
            // "wrong" by the login held in the entry.
            for (const SDecoderPane& p : v.panes)
                printf("PANE %d URL %s USER %s LOGIN %s TCP %d FRAMES %lld\n", p.entry.nPane, p.entry.strUrl.c_str(),
                       p.entry.strUser.empty() ? "-" : p.entry.strUser.c_str(),
                       !p.entry.bKnownDevice ? "unknown" : p.entry.bLoginOk ? "ok" : "wrong", p.entry.bTcp ? 1 : 0,
                       static_cast<long long>(p.nFrames));
        }
    } else if (strCmd == "decoderstep") {
        bOk = sim.StepDecoder(nDev);
    } else if (strCmd == "card" || strCmd == "recordings") {
        std::string strFolder;
        // The rest of the line is taken whole after the leading blanks, so a folder name may
        // contain spaces.
        std::getline(ss >> std::ws, strFolder);
        bOk = !strFolder.empty() &&
              (strCmd == "card" ? sim.SetCardFolder(nDev, strFolder) : sim.SetRecorderFolder(nDev, strFolder));
    } else if (strCmd == "downloadmode") {
        int nMode = -1;
        ss >> nMode;
        bOk = sim.SetDownloadMode(nDev, nMode);
    } else if (strCmd == "login") {
        std::string strUser, strPassword;
        ss >> strUser >> strPassword;
        // A user is required, but the password may be left out and is then empty.
        bOk = !strUser.empty() && sim.SetLogin(nDev, strUser, strPassword);
    }
    // The command is echoed so that the reader can match answer and request. An unknown word lands
    // here with bOk still false.
    printf("%s %s\n", bOk ? "OK" : "ERROR", strLine.c_str());
    // Output to a pipe is buffered in blocks, so without the flush the other side would wait for
    // its answer.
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
        // Takes the next argument as the value and moves i past it; a missing or bad one ends the
        // program with 2. --upload-rate is read with strtoll instead, since a rate such as 2097152
        // is beyond ParseInt's 65535.
        auto value = [&](int& n) {
            if (i + 1 >= argc || !ParseInt(argv[++i], n)) {
                Usage();
                exit(2);
            }
        };
        // Any following argument is taken as the text, even one that begins with dashes.
        auto text = [&](std::string& str) {
            if (i + 1 >= argc) {
                Usage();
                exit(2);
            }
            str = argv[++i];
        };
        if (a == "--cameras")
            value(opt.nCameras);
        else if (a == "--recorders")
            value(opt.nRecorders);
        else if (a == "--h265-cameras")
            value(opt.nH265Cameras);
        else if (a == "--video-servers")
            value(opt.nVideoServers);
        else if (a == "--decoders")
            value(opt.nDecoders);
        else if (a == "--multi-decoders")
            value(opt.nMultiDecoders);
        else if (a == "--gxl-recorders")
            value(opt.nGxlRecorders);
        else if (a == "--onvif")
            value(opt.nOnvifCameras);
        else if (a == "--onvif-on-devices")
            opt.bOnvifOnDevices = true;
        else if (a == "--onvif-search-port")
            value(opt.nOnvifSearchPort);
        else if (a == "--other-logins")
            value(opt.nOtherLogins);
        else if (a == "--other-user")
            text(opt.strOtherUser);
        else if (a == "--other-password")
            text(opt.strOtherPassword);
        else if (a == "--base-address")
            text(opt.strBaseAddress);
        else if (a == "--search-address")
            text(opt.strSearchAddress);
        else if (a == "--channels")
            value(opt.nRecorderChannels);
        else if (a == "--xml-port")
            value(opt.nXmlBasePort);
        else if (a == "--search-port")
            value(opt.nSearchPort);
        else if (a == "--upload-rate" && i + 1 < argc)
            opt.nUploadBytesPerSec = strtoll(argv[++i], nullptr, 10);
        else if (a == "--reboot-ms")
            value(opt.nUpgradeRebootMs);
        else if (a == "--no-rtsp")
            opt.bRtsp = false;
        else if (a == "--user")
            text(opt.strUser);
        else if (a == "--password")
            text(opt.strPassword);
        else {
            // Also reached by --upload-rate as the last argument, because its branch asks for a
            // value after it.
            Usage();
            return 2;
        }
    }
    // Each count is at most 65535 after ParseInt, so the sum of eight fits an int.
    const int nAll = opt.nCameras + opt.nH265Cameras + opt.nVideoServers + opt.nDecoders + opt.nMultiDecoders +
                     opt.nRecorders + opt.nGxlRecorders + opt.nOnvifCameras;
    // Other logins are tested for a negative count but are not part of the limit of 1000.
    if (std::min({opt.nCameras, opt.nH265Cameras, opt.nVideoServers, opt.nDecoders, opt.nMultiDecoders,
                  opt.nRecorders, opt.nGxlRecorders, opt.nOnvifCameras, opt.nOtherLogins}) < 0 ||
        nAll > 1000) {
        Usage();
        return 2;
    }
    // Made before the handlers are installed, since OnSignal writes to it.
    if (pipe(g_fdSignal) != 0)
        return 1;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Writing to a connection the other side has closed then fails with an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);

    CDevSim sim(opt);
    std::string strError;
    if (!sim.Start(&strError)) {
        fprintf(stderr, "devsim: %s\n", strError.c_str());
        return 1;
    }
    // The addresses and ports are asked from the running simulator, since port 0 lets it pick free
    // ones.
    for (int i = 0; i < sim.DeviceCount(); ++i)
        printf("DEVICE %d %s %s XML %d VIDEO %d SERIAL %s MAC %s MODEL %s\n", i, KindName(sim.Kind(i)),
               sim.IpAddr(i).c_str(), sim.XmlPort(i), sim.VideoPort(i), sim.SerialNo(i).c_str(), sim.MacAddr(i).c_str(),
               sim.Model(i).c_str());
    for (int n = 0; n < sim.OnvifCount(); ++n)
        printf("ONVIF %d %s SERVICE %s\n", n, sim.OnvifIpAddr(n).c_str(), sim.OnvifDeviceAddr(n).c_str());
    if (sim.SearchPort() > 0)
        printf("SEARCH %s %d\n", sim.SearchAddress().c_str(), sim.SearchPort());
    if (sim.OnvifSearchPort() > 0)
        printf("ONVIF-SEARCH %s %d\n", sim.SearchAddress().c_str(), sim.OnvifSearchPort());
    if (sim.HasStreams())
        printf("STREAMS\n");
    // Comes after all the address lines, so a program that starts devsim can read up to READY and
    // then send commands.
    printf("READY\n");
    fflush(stdout);

    std::string strLine;
    bool bRun = true;
    while (bRun) {
        pollfd pfd[2] = {{0, POLLIN, 0}, {g_fdSignal[0], POLLIN, 0}};
        // A signal interrupts poll with an error; the next round finds the byte OnSignal wrote and
        // leaves the loop.
        if (poll(pfd, 2, -1) < 0)
            continue;
        if (pfd[1].revents)
            break;
        // Any event counts, not just data: a closed input may show as a hang-up, and the read then
        // returns 0.
        if (pfd[0].revents) {
            char buf[512];
            ssize_t n = read(0, buf, sizeof(buf));
            if (n <= 0)
                break; // stdin closed: whoever started us is gone
            // One read may bring part of a command or several. strLine keeps the unfinished part
            // for the next read, and after "quit" the remaining bytes are not run.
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
    // Reached from each way out of the loop: "quit", a signal and a closed input.
    sim.Stop();
    return 0;
}
