// The reply document of the cloud service (CloudDeviceReply) and the one
// rule by which a device entry of it becomes device records. The cloud
// login, the device page's cloud add, the device tree's status thread and
// the alarm server's add notice all read replies through here.
#pragma once

#include "foundation/DevInfo.h"

#include <list>
#include <string>
#include <vector>

// The device-record fields an entry carries (named as in _DEV_INFO).
struct CloudDeviceFields {
    std::string DevId, DevSN, DevName, IPAddr, LoginName, LoginPsw;
    int DevType = 0, WebPort = 0, PtzPort = 0, VideoPort = 0, Online = 0, NVRChannels = 0;
};

// One "ls" entry as the service sent it.
struct CloudDeviceEntry {
    CloudDeviceFields dev;
    bool bHasOnline = false; // devisonline was present
    std::string strChannelState; // devchannelstate, at most 64 characters
    // devreginfo's network values
    bool bRegInfo = false;
    std::string strLanIp;
    int nLanWeb = 0, nLanPtz = 0, nLanVideo = 0;
    std::string strP2pServer; // the p2pserver in force for this entry
};

struct CloudDeviceReply {
    int nErr = 0; // the first non-zero err, 0 when none
    int nRet = 0; // ret of a rename
    std::string strMsg; // at most 1,023 characters
    std::string strIp; // the client's public address as the service sees it
    std::string strRelayList;
    std::vector<CloudDeviceEntry> vecEntries; // in document order
    // Entries before the first non-zero err: the walk of a login ends there.
    size_t nEntriesBeforeErr = 0;
};

// Reads a reply. strPartnerNumber not empty: device passwords are taken in
// their MD5 form. False when the text is not an XML document with a root.
bool ReadCloudDeviceReply(const std::string& strText, const std::string& strPartnerNumber, CloudDeviceReply& reply);

// The device records of one entry: none without devip; else the device
// (LAN address and ports when devip is the client's public address;
// recorder ports rearranged; peer-to-peer access) followed, for a recorder,
// by one record per channel. nMaxChannels bounds the channel records.
void CloudEntryToRecords(const CloudDeviceReply& reply, const CloudDeviceEntry& entry, std::vector<_DEV_INFO>& out,
                         int nMaxChannels = 1024);

// The cloud login's reply as the login dialog takes it.
struct CCloudLoginReply {
    int nErr = 0; // the reply's err (0 success)
    std::string strMsg; // not shown to the operator
    std::list<_DEV_INFO> lstDevices; // recorders followed by their channels
};

// Reads the XML reply of a cloud login: the records of every entry up to a
// non-zero err; an entry whose serial number came before adds nothing.
// strDeviceDomain: the service's device domain appended to each DevId in
// DevDomainName. False when the text is not XML at all (the caller shows
// the login failure).
bool ParseCloudLoginReply(const std::string& strReply, const std::string& strPartnerNumber,
                          const std::string& strDeviceDomain, CCloudLoginReply& reply);
