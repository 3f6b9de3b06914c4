// Peer-to-peer addresses of cloud devices: "p2p://DevId@server/path#list".
//
// The cloud service's own peer-to-peer transport is not available here. In
// its place the pull client asks the peer-to-peer server named in the
// address, over one short TCP exchange, where the device's RTSP service is,
// and plays that as an ordinary RTSP stream (README.md, "Peer-to-peer
// addresses"):
//
//   client: "LOCATE <DevId>\n"
//   server: "OK <host>:<port> [<channels>]\n"  or  "ERR <text>\n"
//
// <channels> is the recorder's channel count (0 or absent: a camera). Every
// wait is bounded and ends early when the caller's stop flag is raised.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The server's port when the address names none.
constexpr uint16_t P2P_DEFAULT_PORT = 7600;
// Longest answer line taken, its line end included.
constexpr size_t P2P_MAX_ANSWER = 256;

struct CP2pAddress {
    std::string strDevId;
    std::string strServer; // host name or IPv4 address
    uint16_t nServerPort = P2P_DEFAULT_PORT;
    std::string strPath;   // "/mpeg4" or "/mpeg4cif"
    int nChannel = -1;     // the trailing "-N" of the list part; -1 none
    bool bLoginOnly = false; // "\r\nonlylogin=true": the device is looked up, not played
};

// Reads a "p2p://" address; false with the reason in *pWhy when it is not
// one this client can serve.
bool ParseP2pUrl(const std::string& strUrl, CP2pAddress& out, std::string* pWhy);

struct CP2pAnswer {
    std::string strHost;
    uint16_t nPort = 0;
    int nChannels = 0; // 0: a camera
};

// True for a DNS name or a dotted IPv4 address an answer may name.
bool IsValidP2pHost(const std::string& strHost);

// Reads one answer line (without its line end); false with the reason.
bool ParseP2pAnswer(const std::string& strLine, CP2pAnswer& out, std::string* pWhy);

// Asks the server for the device. nTimeoutMs bounds the whole exchange
// (name lookup, connect, request, answer); bStop, polled every few
// milliseconds, ends it early. False with the reason (also "stopped").
bool P2pLocate(const CP2pAddress& addr, int nTimeoutMs, const std::atomic<bool>& bStop, CP2pAnswer& out,
               std::string* pWhy);

// The RTSP address to play for the device: its host and port from the
// answer, the address's path, and for a recorder's channel "-N".
// False when the address names no channel the recorder has.
bool P2pRtspUrl(const CP2pAddress& addr, const CP2pAnswer& answer, std::string& strUrl, std::string* pWhy);
