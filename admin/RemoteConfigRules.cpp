/*
 * Sorts a device record into one configuration verdict, maps refusals to message ids, and works
 * out the address, port and language values for the configuration libraries. The only state is the
 * port override, which RecorderConfigPort consults before the registry.
 */
#include "admin/RemoteConfigRules.h"

#include "foundation/DevInfo.h"
#include "foundation/Registry.h"

namespace {
// 0 means no override; SetRecorderConfigPort keeps other values within 1 to 65535.
int s_nPortOverride = 0;
constexpr int DEFAULT_RECORDER_PORT = 40001;
} // namespace

ERemoteConfig DecideRemoteConfig(const _DEV_INFO* pDev)
{
    if (!pDev)
        return ERemoteConfig::Nothing;
    // Tested before Online, so a V4 device that is offline still reports NotSupported.
    if (pDev->nFileSysV4)
        return ERemoteConfig::NotSupported;
    if (pDev->Online == 0)
        return ERemoteConfig::Offline;
    // Type 4 with GxlNvr 0 leaves here, so the later type 4 test sees only recorders with GxlNvr
    // set.
    if (pDev->DevType == 0 || (pDev->DevType == 4 && pDev->GxlNvr == 0))
        return ERemoteConfig::WebOnlyDvs;
    if (pDev->OnvifDev == 1)
        return ERemoteConfig::WebOnlyOnvif;
    if (pDev->DevType == 4)
        return ERemoteConfig::Recorder;
    return ERemoteConfig::Camera;
}

unsigned RemoteConfigMessage(ERemoteConfig e)
{
    switch (e) {
    case ERemoteConfig::NotSupported: return 1544;
    case ERemoteConfig::Offline: return 821;
    case ERemoteConfig::WebOnlyDvs: return 1408;
    case ERemoteConfig::WebOnlyOnvif: return 1506;
    default: return 0;
    }
}

std::string CameraConfigAddress(const _DEV_INFO& dev, int* pPort)
{
    if (dev.nPltDev == 1) {
        *pPort = 0;
        return "p2p://" + dev.DevDomainName;
    }
    *pPort = dev.PtzPort;
    return dev.IPAddr;
}

const char* CameraConfigLanguage(int nLanguage)
{
    switch (nLanguage) {
    case 0: return "zh-cn";
    case 2: return "zh-tw";
    case 3: return "rs";
    default: return "en";
    }
}

int RecorderConfigLanguage(int nLanguage)
{
    switch (nLanguage) {
    case 0: return 0;
    case 2: return 2;
    default: return 1;
    }
}

int RecorderConfigPort()
{
    if (s_nPortOverride > 0)
        return s_nPortOverride;
    // The setting is read anew on each call without an override, so a changed value takes effect
    // at the next call.
    CRegistry reg(HKEY_LOCAL_MACHINE);
    int32_t n = 0;
    if (reg.OpenForRead(HKEY_LOCAL_MACHINE, REG_KEY_SETTINGS) && reg.ReadInt("RecorderConfigPort", n) && n > 0 &&
        n < 65536)
        return n;
    return DEFAULT_RECORDER_PORT;
}

void SetRecorderConfigPort(int nPort)
{
    // A port out of range clears the override: 70000 stores 0.
    s_nPortOverride = nPort > 0 && nPort < 65536 ? nPort : 0;
}
