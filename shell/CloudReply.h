// The device list that the cloud service returns at a cloud login.
#pragma once

#include "foundation/DevInfo.h"

#include <list>
#include <string>

struct CCloudLoginReply {
    int nErr = 0; // the reply's err (0 success)
    std::string strMsg; // not shown to the operator
    std::list<_DEV_INFO> lstDevices; // recorders followed by their channels
};

// Reads the XML reply of a cloud login. strPartnerNumber not empty: device
// passwords are taken in their MD5 form. strDeviceDomain: the service's
// device domain appended to each DevId in DevDomainName. False when the
// text is not XML at all (the caller shows the login failure).
bool ParseCloudLoginReply(const std::string& strReply, const std::string& strPartnerNumber,
                          const std::string& strDeviceDomain, CCloudLoginReply& reply);
