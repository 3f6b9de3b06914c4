// Which remote configuration a device gets, and what the client hands to
// the two configuration libraries: the recorder family's plug-in (HX_*)
// and the camera family's library (CFG_VQ_*). No widget here.
#pragma once

#include <string>

struct _DEV_INFO;

enum class ERemoteConfig {
    Nothing, // no device
    NotSupported, // string 1544: a recorder of the V4 file system family
    Offline, // string 821
    WebOnlyDvs, // string 1408: video server, or a recorder channel of another family
    WebOnlyOnvif, // string 1506
    Recorder, // the recorder plug-in
    Camera, // the camera library
};

// The first rule that matches, in the order: no device, V4 family,
// offline, video server or foreign recorder, ONVIF, recorder, camera.
// What is open stays open for the first three.
ERemoteConfig DecideRemoteConfig(const _DEV_INFO* pDev);
inline bool KeepsOpenConfig(ERemoteConfig e)
{
    return e == ERemoteConfig::Nothing || e == ERemoteConfig::NotSupported || e == ERemoteConfig::Offline;
}
// The string id of a refusal, 0 for the others.
unsigned RemoteConfigMessage(ERemoteConfig e);

// The camera library's address and port: "p2p://<DevDomainName>" with port
// 0 for a cloud device, else IPAddr and PtzPort.
std::string CameraConfigAddress(const _DEV_INFO& dev, int* pPort);
// The camera library's language text for a client language.
const char* CameraConfigLanguage(int nLanguage);
// The recorder plug-in's language code (0 Simplified, 2 Traditional
// Chinese, 1 any other) for a client language.
int RecorderConfigLanguage(int nLanguage);

// The recorder's configuration port: the client setting
// "RecorderConfigPort" (40001 when unset or invalid); SetRecorderConfigPort
// overrides it for this process (0 goes back to the setting).
int RecorderConfigPort();
void SetRecorderConfigPort(int nPort);
