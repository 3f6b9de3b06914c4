// The calls of the cloud service that the login dialog makes. The HTTP
// client of the cloud service belongs to the platform subsystem; until it is
// there, a cloud login reports that the service cannot be reached.
#pragma once

#include <string>

constexpr int CLOUD_NOT_AVAILABLE = 1000;

// 0 when the service answered (the reply text in strReply); otherwise a
// failure code shown to the operator as a number.
int CloudLogin(const std::string& strServer, int nPort, const std::string& strUser, const std::string& strDigest,
               std::string& strReply);
// Reports one successful client login to the service's statistics.
int CloudPostPhonePv();
