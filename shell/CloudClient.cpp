#include "shell/CloudClient.h"

#include "foundation/Log.h"

int CloudLogin(const std::string& strServer, int nPort, const std::string& strUser, const std::string&,
               std::string& strReply)
{
    strReply.clear();
    WriteLog(LOG_ERROR, "CloudLogin: server=%s port=%d user=%s: the cloud service client is not available",
             strServer.c_str(), nPort, strUser.c_str());
    return CLOUD_NOT_AVAILABLE;
}

int CloudPostPhonePv()
{
    return CLOUD_NOT_AVAILABLE;
}
