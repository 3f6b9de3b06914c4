#include "foundation/DevInfo.h"

#include <cstdlib>

std::list<_DEV_INFO> g_lstDevInfo;
std::list<_DEV_GROUP_INFO> g_lstDevGroupInfo;
CCriticalSection g_csDevInfo;

_DEV_INFO g_stSelDevInfo;
std::string g_strSelTreeItem;

int g_nAlarmAudioInfo = 0;
int g_nScreenWidth = 1024;
int g_nScreenHeight = 768;
int g_nLayoutHeight = 768;

std::string g_strDispInfo;
std::string g_strTitle = "VQ";
std::string g_strVersion;

int g_nLoginType = 0;

int ChannelFromName(const std::string& strName)
{
    // "NVR-3" gives 3; a video-server stream "ID-Stream3" gives 3 as well:
    // the digits that end the part after the last '-'.
    size_t nPos = strName.rfind('-');
    if (nPos == std::string::npos)
        return 0;
    size_t nDigits = strName.size();
    while (nDigits > nPos + 1 && strName[nDigits - 1] >= '0' && strName[nDigits - 1] <= '9')
        --nDigits;
    if (nDigits == strName.size() || strName.size() - nDigits > 9)
        return 0;
    return std::atoi(strName.c_str() + nDigits);
}
