// The device record and the program-wide lists and objects that every
// subsystem shares.
//
// Texts are UTF-8 in memory. Each stored text has a field width (in bytes of
// its GB18030 form, the terminator counted, as the files and peers lay it
// out); the settings loaders cut values to that width with CutToField().
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

class CRtspEvents;
class CTravikCtrl;
class CTravikEvents;

// Field widths of the device record's texts (terminating NUL included).
namespace DevField {
constexpr size_t DevSN = 32;
constexpr size_t Text = 256; // DevId, DevName, GroupName, addresses, DNS, OnvifSerAddr, DevDomainName
constexpr size_t Resolution = 20; // Resolution, szCurResolution, DefRes, ProtocolType
constexpr size_t Login = 40; // LoginName, LoginPsw
constexpr size_t Status = 8;
constexpr size_t RecFolder = 2048;
constexpr size_t SchemeName = 260;
constexpr size_t P2pSvrList = 1024;
constexpr size_t P2pSvr = 512;
constexpr size_t ChannelState = 128;
constexpr size_t VoiceFilePath = 1024;
} // namespace DevField

// Kinds of device (DevType). The numbers are those of DevInfo.xml.
enum DEV_TYPE : int {
    DEV_TYPE_VIDEO_SERVER = 0,
    DEV_TYPE_CAMERA = 1,
    DEV_TYPE_DECODER = 2,
    DEV_TYPE_NVR = 4,
    DEV_TYPE_DECODER2 = 5,
};

// How a device is reached (VisitMod).
enum VISIT_MODE : int {
    VISIT_RTSP = 0,
    VISIT_GXL = 1,
    VISIT_NAT = 2,
    VISIT_P2P = 3,
};

// Stream kinds (nRecStreamType, nWatchStreamType, RecStreamType).
enum STREAM_KIND : int {
    STREAM_SUB = 0,
    STREAM_MAIN = 1,
};

constexpr int ALARM_LINK_COUNT = 9;

// One alarm-linkage setting of a device.
struct _ALARM_LINK_INFO {
    int AlarmType = 0;
    int OnOff = 0;
    int CauseType = 0; // 0 none, 1 flash the device item, 2 alarm sound, 3 both
    int AlarmTime = 0; // seconds
    std::string VoiceFilePath; // a ".wav" file
};

// A date and time value: day count as a double (the Windows client's date type)
// and a validity status; zero and valid when cleared.
struct _DATE_TIME {
    double dtDays = 0.0;
    int nStatus = 0; // 0 valid

    bool operator==(const _DATE_TIME&) const = default;
};

// The LAN search control's fixed network record of one found device. Its
// layout belongs to the control's interface; it is carried as bytes.
struct _SEARCH_NET_INFO {
    static constexpr size_t SIZE = 4124;
    std::array<uint8_t, SIZE> bytes{};
};

// One media profile of an ONVIF device as the ONVIF library reports it.
struct _OVF_STREAM_INFO {
    std::string szName; // char[64]
    std::string szUri; // char[260]
    int nWidth = 0;
    int nHeight = 0;
    std::string szToken; // the profile token the media and PTZ calls name
};

// The ONVIF library's device information, kept in the device record and
// passed unchanged to every ONVIF call.
struct _OVF_DEV_INFO {
    static constexpr int MAX_PROFILES = 5;
    std::string szEventAddr; // event-service address, char[260]
    int nEventFlag = 0; // non-zero: the device offers events
    int nProfileCount = 0;
    std::array<_OVF_STREAM_INFO, MAX_PROFILES> stProfile{};
    // Filled by the ONVIF library for its own later calls (PTZ) and for
    // display; the client reads none of them.
    std::string szDevAddr; // device service address
    std::string szMediaAddr;
    std::string szPtzAddr; // empty: the device has no PTZ service
    std::string szManufacturer;
    std::string szModel;
    std::string szFirmware;
    std::string szSerial;
};

// A record member that takes heap room only once something is written to
// it: a device list of thousands copies and clears nothing for the many
// devices that never use it. Reading an unwritten box gives a
// value-initialised T.
template <class T>
class CLazyBox {
public:
    CLazyBox() = default;
    CLazyBox(const CLazyBox& o) : m_p(o.m_p ? std::make_unique<T>(*o.m_p) : nullptr) {}
    CLazyBox(CLazyBox&&) noexcept = default;
    CLazyBox& operator=(const CLazyBox& o)
    {
        if (this != &o)
            m_p = o.m_p ? std::make_unique<T>(*o.m_p) : nullptr;
        return *this;
    }
    CLazyBox& operator=(CLazyBox&&) noexcept = default;
    CLazyBox& operator=(const T& v)
    {
        Get() = v;
        return *this;
    }
    operator const T&() const { return m_p ? *m_p : Empty(); }
    operator T&() { return Get(); }
    T& Get()
    {
        if (!m_p)
            m_p = std::make_unique<T>();
        return *m_p;
    }

private:
    static const T& Empty()
    {
        static const T t{};
        return t;
    }
    std::unique_ptr<T> m_p;
};

// The device record: one per device and one per recorder channel. Stored
// members carry the element names of DevInfo.xml; the others are run-time
// state that starts at zero after every load.
struct _DEV_INFO {
    // run time
    int bSchemeRec = 0; // a scheme record runs for the device
    int bWatching = 0; // at least one pane shows the device
    int bAlarmFlash = 0; // tree and map items flash after an alarm

    // stored
    std::string DevSN;
    std::string DevId;
    std::string DevName;
    std::string GroupName;
    std::string MACAddr;
    std::string IPAddr;
    std::string NetMask;
    std::string GateWay;
    std::string DNS1;
    std::string DNS2;
    std::string Resolution; // "cif" selects the sub stream
    std::string szCurResolution; // run time
    std::string DefRes;
    std::string ProtocolType;
    std::string LoginName;
    std::string LoginPsw; // the plain password in memory; protected on disk
    std::string Status;

    // run time
    std::string szRecFolder;
    std::string szAlarmRecScheme;

    // stored
    std::string DevDomainName;
    std::string p2pSvrList;
    std::string p2pSvr;

    int nAlarmFlashCount = 0; // run time
    int nAlarmFlashState = 0; // run time

    int VisitMod = 0; // VISIT_MODE
    int nAlarmRecState = 0; // run time
    int DevType = 0; // DEV_TYPE
    int EnableDHCP = 0;
    int VideoPort = 0;
    int Auth = 0;
    int RtpOverRtsp = 0;
    int PtzPort = 0;
    int CfgPort = 0;
    int PtzAddr = 0;
    int WebPort = 0;
    int Online = 0; // 1 online, 0 offline, -1 (run time) unknown
    int nRecStreamType = 0; // run time, STREAM_KIND
    int nWatchStreamType = 0; // run time, STREAM_KIND
    int nRecAudio = 0; // run time
    int CurStoragePath = 0; // 1..3, 0 none yet
    int nMotionAlarm = 0; // run time
    int nInputAlarm = 0; // run time
    int nTalkState = 0; // run time: 0 off, 1 requested, 2 running
    int NVRChannels = 0;
    int CurNVRChannel = 0; // 0 device or recorder itself, else channel from 1
    int nPltDev = 0;
    int GxlNvr = 0;
    int UseP2P = 0;

    // run time: connections in the media controls
    int32_t lTravikId = 0;
    int32_t lStreamId1 = 0;
    int32_t lStreamId2 = 0;
    int nSearchIndex = 0;
    int32_t lLoginStreamId = 0;
    CLazyBox<_SEARCH_NET_INFO> stSearchInfo; // filled by a LAN search only
    int nFileSysV4 = 0;

    int nPtzAuto = 0; // run time: 1 while the PTZ panel's auto movement runs
    int OnvifDev = 0; // stored
    int lOvfAlarmHandle = 0; // run time
    std::string OnvifSerAddr; // stored
    int nOvfInfoTries = 0; // run time
    _OVF_DEV_INFO stOvfDevInfo; // run time
    std::string szChannelState; // run time, one digit per recorder channel
    _DATE_TIME tmAlarmRecStart; // run time

    // The two stream slots are owned by the record in g_lstDevInfo; copies
    // carry the same pointers and never delete them.
    CRtspEvents* pRtspEvent1 = nullptr;
    CTravikCtrl* pTravikCtrl = nullptr; // process-wide, not owned
    CTravikEvents* pTravikEvents = nullptr; // process-wide, not owned
    CRtspEvents* pRtspEvent2 = nullptr;

    std::array<_ALARM_LINK_INFO, ALARM_LINK_COUNT> AlarmLink{};
};

// A device group. nType 1 marks the default group.
struct _DEV_GROUP_INFO {
    std::string GroupName;
    int nType = 0;
};

// The device list lock: re-entrant. Every change of g_lstDevInfo and
// g_lstRecSchemeInfo, on any thread, holds it; worker threads hold it to read.
using CCriticalSection = std::recursive_mutex;

extern std::list<_DEV_INFO> g_lstDevInfo;
extern std::list<_DEV_GROUP_INFO> g_lstDevGroupInfo;
extern CCriticalSection g_csDevInfo;

extern _DEV_INFO g_stSelDevInfo; // the device last selected in the device panel
extern std::string g_strSelTreeItem; // the tree item last right-clicked

extern int g_nAlarmAudioInfo; // 1: incoming alarms play the alarm sound
extern int g_nScreenWidth; // 1024 until start-up reads the screen
extern int g_nScreenHeight; // 768 until start-up reads the screen
extern int g_nLayoutHeight; // every page's layout scales by it

// Display texts of UserInfo.xml.
extern std::string g_strDispInfo;
extern std::string g_strTitle; // "VQ"
extern std::string g_strVersion;

// Session: 0 local login, otherwise a cloud login whose device list must not
// be written over the local DevInfo.xml.
extern int g_nLoginType;

// The channel number of a recorder channel or video-server stream record:
// the number after the last '-' of its name, 0 when there is none.
int ChannelFromName(const std::string& strName);
