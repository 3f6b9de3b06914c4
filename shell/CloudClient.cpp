/*
 * Default cloud login: empties the reply and reports the service unavailable.
 */
#include "shell/CloudClient.h"

#include "shell/Faces.h"

int CShellCloudFace::CloudLogin(const std::string&, const std::string&, const std::string&, std::string& strReply)
{
    strReply.clear();
    return CLOUD_NOT_AVAILABLE;
}
