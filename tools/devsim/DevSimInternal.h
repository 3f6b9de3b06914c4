// What the simulator's source files share: the device record and the
// socket and address helpers.
#pragma once

#include "tools/devsim/DevSim.h"

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct CDevSim::SDevice {
    int nIndex = 0;
    DevSimKind kind = DevSimKind::Camera;
    int nChannels = 0;
    std::string strIp; // where it listens now
    std::string strFactoryIp; // where a factory restore puts it
    int fdListen = -1; // XML device messages on (strIp, nPort)
    int nPort = 0;
    int fdHold = -1; // keeps (strIp, nVideoPort) for the RTSP server
    int nVideoPort = 0;
    int fdSearch = -1; // LAN search on (strIp, search port)
    bool bOnline = true;
    bool bTalkRefused = false;
    bool bSilent = false; // reads, answers nothing
    // The answer to GetPresetList: the count, then each item, each followed by '^'.
    std::string strPresetList = "4^1^2^12^1#08:00-09:00^";
    std::string strSerial, strMac, strModel, strChannelState;
    std::string strUser, strPassword; // the login it takes now
    std::string strFactoryUser, strFactoryPassword;
    std::string strChangeNonce; // for the proof of the next network change
    std::string strLastToken, strLastAnswer; // a repeated request gets the same answer
    int nRefused = 0;
    std::map<std::string, std::string> mapNet; // Ip, Mask, Gateway, Dns1, Dns2
    std::vector<travik::SMessage> vecReceived;
    std::vector<uint8_t> lastUpload;
    // The configuration file it took last (empty: its factory file), served
    // as /mnt/nand/config.xml from then on.
    std::string strConfig;
    // Talk audio: the tone a talking recorder sends, and the talk and
    // broadcast audio the device received (mu-law codes and packet numbers).
    double fTalkToneHz = 1000;
    std::vector<uint8_t> audioReceived;
    std::vector<uint32_t> audioSeqs;
    // Recordings (DevSimRecords.h): the card folder of a camera, the
    // channel folders of a recorder; empty: the built-in listing.
    std::string strCardFolder;
    std::string strRecFolder;
    int nDownloadMode = 0; // CDevSim::DownloadMode
    uint64_t nDownloadBreakFrames = 1; // video frames of a period before its stall or short end
};

namespace devsim {

std::optional<uint32_t> ParseIpv4(const std::string& strIp);
std::string Ipv4Text(uint32_t nHostOrder);
// The n-th address from the base, host numbers 0 and 255 skipped.
std::string NthAddress(const std::string& strBase, int n);
sockaddr_in SockAddr(const std::string& strIp, int nPort);
int BoundPort(int fd);
// A bound TCP socket (listening when asked) or -1.
int BindTcp(const std::string& strIp, int nPort, bool bListen);
// A bound non-blocking UDP socket or -1.
int BindUdp(const std::string& strIp, int nPort);

} // namespace devsim
