// Where the cloud service lives and how far the client trusts it.
//
// Every value is a setting of the registry group
// HKEY_CURRENT_USER/Software/VQ/Cloud (foundation/Registry.h):
//   Port        TCP port of every HTTPS request (443)
//   ReportHost  host of the connection reports and login statistics
//               ("" = the cloud server of the login)
//   WebHost     host of the device rename ("" = the cloud server)
//   LoginKey    the 25-character text mixed into the login key; it must
//               equal the service's. Unset, no cloud login is made.
//   CaFile      PEM file of the certificate authorities the service's
//               certificate must chain to ("" = the system's store)
//   AlarmPort   UDP port of the alarm server (6060)
// The times are for tests; the program keeps the defaults.
#pragma once

#include <string>

struct CCloudSettings {
    int nPort = 443;
    std::string strReportHost;
    std::string strWebHost;
    std::string strLoginKey;
    std::string strCaFile;
    int nAlarmPort = 6060;
    int nWaitMs = 8000; // each connect, send and receive wait of an exchange
    int nKeepAliveMs = 7000; // UDP keep-alive period
    int nReplyTimeoutMs = 22000; // no keep-alive reply for this long ends the UDP login
    int nRetryBaseMs = 5000; // first pause before a new UDP login after a failure
    int nRetryMaxMs = 60000; // the pause doubles up to this
};

constexpr int CLOUD_LOGIN_KEY_LENGTH = 25;

// Reads the settings from the registry (missing values keep the defaults).
CCloudSettings LoadCloudSettings();

// The settings in force. Any thread; each call returns a copy.
CCloudSettings GetCloudSettings();
void SetCloudSettings(const CCloudSettings& settings);
