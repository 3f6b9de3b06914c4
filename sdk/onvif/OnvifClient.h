// Inside the ONVIF library: one SOAP request and its checked answer.
#pragma once

#include "sdk/onvif/OnvifSoap.h"

#include <atomic>
#include <string>

namespace onvif {

// Posts the body in an envelope (with a UsernameToken when a user is given)
// and finds the answer element pszAnswer in the reply's Body. Returns OVF_OK
// or one of the OVF_ERR_ codes; doc keeps the parsed reply alive.
//
// A UsernameToken is signed with the device's clock: the first signed call
// to a host asks its GetSystemDateAndTime (which needs no credentials) and
// keeps the difference; a refused login asks again once. A device that
// does not answer the clock query is not sent the call (OVF_ERR_NET).
//
// pWsa, when given, adds the WS-Addressing headers that event services
// require: Action, MessageID, To (the address called) and the reference
// parameters of the endpoint (a subscription's).
struct SWsa {
    std::string strRefParams; // whole elements, "" when the endpoint has none
};
int SoapCall(const std::string& strUrl, const char* pszAction, const std::string& strBody,
             const std::string& strUser, const std::string& strPassword, TiXmlDocument& doc,
             const TiXmlElement*& pAnswer, const char* pszAnswer, const std::atomic<bool>* pStop = nullptr,
             int nTimeoutMs = HTTP_TIMEOUT_MS, const SWsa* pWsa = nullptr);

// The device's clock minus ours, in seconds, for the host and port of
// strUrl (0 when the device does not tell). bAskAgain forgets what is kept.
// *pbSilent, when given, tells that the device could not be reached or did
// not answer in time (nothing is kept then).
int64_t DeviceClockOffset(const std::string& strUrl, const std::atomic<bool>* pStop, bool bAskAgain = false,
                          bool* pbSilent = nullptr);

// The host part of an http address, "" when it is none.
std::string HostOf(const std::string& strUrl);

// A service address a device gave, moved onto the host and port of the
// address we asked (strDeviceAddr) when it names another host.
std::string OnDeviceHost(const std::string& strAddr, const std::string& strDeviceAddr);

} // namespace onvif
