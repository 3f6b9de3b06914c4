// Small network probes: is an IPv4 address in use (ping), which addresses of
// the workstation's subnet are free, the workstation's own addresses, and a
// TCP reachability check.
//
// The ping probe uses an unprivileged ICMP datagram socket where the system
// allows one (net.ipv4.ping_group_range); elsewhere it falls back to a TCP
// connect probe, in which a refused connection also proves that the address
// is in use. The client never needs raw sockets or root for it.
//
// PintTest, FindFreeIpAddrs and CheckIpPort block (up to ~300 ms per probed
// address, seconds for CheckIpPort) and run on worker threads only. Nothing
// here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Longest dotted address text a slot holds (the Windows client's 32-byte slots).
constexpr size_t IP_TEXT_MAX = 31;

// 1 no echo reply within three tries (the address is free), 0 the address
// answered, -1 no socket could be made or a send, wait or receive failed.
// The address is in network byte order.
int PintTest(uint32_t nAddrNet);
// PintTest of a dotted text; -1 for an empty or malformed text.
int PintTestAddr(const std::string& strAddr);

// The Internet checksum (RFC 1071) over bytes as they lie in memory.
uint16_t IcmpChecksum(const void* pData, size_t nLength);

// Builds the 12-byte echo request of try nTry (identifier and sequence both
// nTry, data the 32-bit tick count), checksum filled in.
void BuildEchoRequest(uint8_t packet[12], uint16_t nTry, uint32_t nTick);

// True when a received packet is the echo reply of the probed address.
// bWithIpHeader: the packet starts with the IPv4 header (raw sockets);
// otherwise it starts with the ICMP header and nFromNet is the sender the
// socket reported. Addresses in network byte order.
bool IsEchoReplyFrom(const uint8_t* pPacket, size_t nLength, bool bWithIpHeader, uint32_t nFromNet,
                     uint32_t nProbedNet);

// The workstation's IPv4 addresses of interfaces that are up, from
// getifaddrs: other interfaces first, loopback last. At most nMax.
int GetLocalIpList(std::vector<std::string>& vecOut, int nMax);

// The first non-loopback adapter's MAC address as "AA-BB-CC-DD-EE-FF"; 0, or
// -1 when there is none. VQ_LOCAL_MAC (17 characters) replaces it, so that
// two clients on one workstation have two node names.
int GetLocalMacText(std::string& strOut);

// A probe as PintTest gives it: 1 free, 0 in use, -1 failed.
using CAddrProber = std::function<int(uint32_t nAddrNet)>;

// Up to nMax free addresses of the /24 of strOwnAddr, probed with prober
// from .254 down to .1 (the own address, .0 and .255 are never probed), so
// the free ones come back highest first. A failed probe counts as not free.
// Returns the count; 0 for a malformed own address.
int FindFreeIpAddrsIn(const std::string& strOwnAddr, std::vector<std::string>& vecOut, int nMax,
                      const CAddrProber& prober);
// The same over the first address of GetLocalIpList with PintTest.
int FindFreeIpAddrs(std::vector<std::string>& vecOut, int nMax);

// True when the text up to its last dot equals that of one of the list's
// addresses (the first three octets agree). Entries without a dot are
// skipped.
bool IsLocalSubnet(const std::string& strAddr, const std::vector<std::string>& vecLocal);

// The numeric host that follows "http://" in an address: the digits and dots
// up to the first other character (a host name gives ""). Looks at the first
// 255 characters. -1 for an empty text; 0 otherwise. Without "http://" the
// host is left as it was; a run longer than IP_TEXT_MAX gives "".
int GetHostFromUrl(const std::string& strUrl, std::string& strHost);

// TCP reachability: 0 reachable; -1 the host cannot be resolved; -2 the
// socket cannot be made non-blocking; -3 no connection within the time
// limit (the time-out, but at least 4,000 ms); -4 the connection attempt
// ended with an error (for instance refused).
int CheckIpPort(const std::string& strHost, int nPort, int nTimeoutMs);
