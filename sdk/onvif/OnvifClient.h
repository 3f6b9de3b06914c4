// Inside the ONVIF library: one SOAP request and its checked answer.
#pragma once

#include "sdk/onvif/OnvifSoap.h"

#include <atomic>
#include <string>

namespace onvif {

// Posts the body in an envelope (with a UsernameToken when a user is given)
// and finds the answer element pszAnswer in the reply's Body. Returns OVF_OK
// or one of the OVF_ERR_ codes; doc keeps the parsed reply alive.
int SoapCall(const std::string& strUrl, const char* pszAction, const std::string& strBody,
             const std::string& strUser, const std::string& strPassword, TiXmlDocument& doc,
             const TiXmlElement*& pAnswer, const char* pszAnswer, const std::atomic<bool>* pStop = nullptr,
             int nTimeoutMs = HTTP_TIMEOUT_MS);

// The host part of an http address, "" when it is none.
std::string HostOf(const std::string& strUrl);

// A service address a device gave, moved onto the host and port of the
// address we asked (strDeviceAddr) when it names another host.
std::string OnDeviceHost(const std::string& strAddr, const std::string& strDeviceAddr);

} // namespace onvif
