/*
 * Maps a resource name and type to a file beside the executable, reads it whole and decodes it
 * from memory. The numeric Load only forms the name and passes it on.
 */
#include "controls/CGdiPlusBitmap.h"

#include "compat/AtomicFile.h"
#include "compat/ModuleDir.h"

#include <algorithm>
#include <cctype>

std::string CGdiPlusBitmapResource::ResourcePath(const std::string& strName, const std::string& strType)
{
    std::string strExt = SafePathComponent(strType);
    // std::tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(strExt.begin(), strExt.end(), strExt.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return GetModuleDir() + "Images/Res/" + SafePathComponent(strName) + "." + strExt;
}

bool CGdiPlusBitmapResource::Load(const std::string& strName, const std::string& strType, const char* pszModule)
{
    Empty();
    if (strName.empty() || strType.empty())
        return false;
    std::string strBytes;
    if (!ReadWholeFile(ResourcePath(strName, strType), strBytes) || strBytes.empty())
        return false;
    // Decoded into a local image first, so a failure leaves the holder empty.
    auto pImage = std::make_unique<QImage>();
    if (!pImage->loadFromData(reinterpret_cast<const uchar*>(strBytes.data()), static_cast<int>(strBytes.size())))
        return false;
    m_picture = std::move(pImage);
    return true;
}

bool CGdiPlusBitmapResource::Load(unsigned nId, const std::string& strType, const char* pszModule)
{
    // For example, 65667 (0x10083) is masked to 0x83 and looks for "131".
    return Load(std::to_string(nId & 0xFFFF), strType, pszModule);
}
