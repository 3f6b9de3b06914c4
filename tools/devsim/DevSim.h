// The device simulator's core: cameras and recorders on 127.0.0.1.
//
// Each simulated device listens on its own TCP port for the auxiliary
// control's XML device messages (sdk/travik/README.md) and answers the
// messages the client sends: login, version, storage, time, restart,
// format and unmount, card record search, recorder day maps, PTZ, talk,
// broadcast, file upload and download, decoder play lists. Recorders report
// their channel count and channel states after each login. One UDP port
// answers the LAN search (sdk/ostrel/README.md) for all devices. RTSP
// streams come from tools/devsim/rtsp/rtsp_server.py when asked for.
//
// Tests start it in-process (CDevSim), the program devsim wraps it with a
// command line and a control channel on stdin. Nothing listens beyond
// 127.0.0.1.
#pragma once

#include "foundation/DevInfo.h"
#include "sdk/travik/TravikProtocol.h"
#include "tools/devsim/DevSimTransfer.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SDevSimOptions {
    int nCameras = 1;
    int nRecorders = 0;
    int nRecorderChannels = 4;
    // The login every simulated device accepts.
    std::string strUser = "admin";
    std::string strPassword = "admin";
    // 0: every device listens on a free port; else device i on base + i.
    int nXmlBasePort = 0;
    // 0: a free port; -1: no LAN-search answers.
    int nSearchPort = 0;
    // RTSP streams through the script (one camera path per camera and per
    // recorder channel). nRtspPort 0 lets the script pick a free port.
    bool bRtsp = false;
    int nRtspPort = 0;
    std::string strRtspScript; // empty: <source tree>/tools/devsim/rtsp/rtsp_server.py
    int nRtspReadyTimeoutMs = 20000;
    // ONVIF answers are added by tools/onvifsim; its port will be chosen
    // here (-1: none) and its service started beside the XML ports.
    int nOnvifPort = -1;
    // The pace at which every device reads an upload, in bytes a second
    // (0: as fast as it comes), and how long an upgraded device stays away
    // while it restarts (-1: it does not restart).
    int64_t nUploadBytesPerSec = 0;
    int nUpgradeRebootMs = -1;
};

enum class DevSimKind { Camera, Recorder };

class CDevSim {
public:
    explicit CDevSim(SDevSimOptions options = {});
    ~CDevSim();
    CDevSim(const CDevSim&) = delete;
    CDevSim& operator=(const CDevSim&) = delete;

    // Opens every port (and starts the RTSP script when asked). False, with
    // the reason, when a port could not be opened; the RTSP script missing
    // or failing is not an error: the simulator then runs without streams
    // and RtspPort() is 0.
    bool Start(std::string* pError = nullptr);
    void Stop();

    // Devices are numbered from 0: the cameras first, then the recorders.
    int DeviceCount() const;
    DevSimKind Kind(int nDev) const;
    int XmlPort(int nDev) const;
    std::string SerialNo(int nDev) const;
    std::string MacAddr(int nDev) const;
    int SearchPort() const { return m_nSearchPort; }
    int RtspPort() const { return m_nRtspPort; }
    // rtsp://127.0.0.1:P/camK/main or /sub of camera path K (from 1).
    std::string RtspUrl(int nCameraPath, bool bMain) const;
    // The camera path K of a camera, or of channel nChannel (from 1) of a
    // recorder; 0 when there is no such device or channel.
    int RtspPathOf(int nDev, int nChannel = 1) const;

    // Driving the devices (any thread).
    bool RaiseAlarm(int nDev, int nType, int nValue, const std::string& strInfo = "");
    bool SendStatus(int nDev, int nType, const std::string& strText);
    bool SetChannelState(int nDev, const std::string& strState); // recorders; sent at once to logged-in sessions
    // Offline: every session of the device is closed and its port stops
    // accepting; online: it accepts again on the same port.
    bool SetOnline(int nDev, bool bOnline);
    // Sends bytes as they are to every logged-in session of the device.
    bool SendRawBytes(int nDev, const std::vector<uint8_t>& bytes);
    // Talk requests of this device fail (status 7) while set.
    void SetTalkRefused(int nDev, bool bRefused);
    // Uploads (DevSimTransfer.cpp): the device's reading pace (0: unpaced);
    // its next upload refused (FILE_MESSAGE 3 flag 1) or its connection
    // closed when the upload reaches a percentage (-1: no more); its
    // upgrades refused (1009 flag 1); how long it restarts after an accepted
    // upgrade, coming back with a new FileSystemVersion.
    bool SetUploadRate(int nDev, int64_t nBytesPerSec);
    bool FailUploadAt(int nDev, int nPercent);
    bool DropUploadAt(int nDev, int nPercent);
    bool SetUpgradeRefused(int nDev, bool bRefused);
    bool SetRebootTime(int nDev, int nMs);
    std::string FileSystemVersion(int nDev) const;
    int Upgrades(int nDev) const;
    // Downloads from the device break off after their first chunk while set.
    bool SetDownloadBreaks(int nDev, bool bBreaks);
    // The configuration file the device serves ("/mnt/nand/config.xml").
    std::string ConfigFile(int nDev) const;
    static std::string ConfigXml(const std::string& strSerial);

    // Observing (any thread).
    std::vector<travik::SMessage> Received(int nDev) const; // after login, oldest first
    int LoggedInSessions(int nDev) const;
    std::vector<uint8_t> LastUpload(int nDev) const;
    // The device's network values as the LAN search announces them.
    std::map<std::string, std::string> NetValues(int nDev) const;
    // Waits until pred() holds (checked under no lock) or the time is up.
    static bool WaitUntil(const std::function<bool()>& pred, int nTimeoutMs = 5000);

private:
    struct SSession;
    struct SDevice;
    void Run();
    void Wake();
    void AcceptOn(SDevice& dev);
    void OnReadable(SSession& s);
    void Handle(SSession& s, const travik::SMessage& msg);
    void HandleSystem(SSession& s, const travik::SMessage& msg);
    void HandleFile(SSession& s, const travik::SMessage& msg);
    void Queue(SSession& s, const travik::SMessage& msg);
    void OnSearchDatagram();
    void SendLoginReports(SSession& s);
    bool OpenListener(SDevice& dev, std::string* pError);
    void CloseSession(SSession& s);
    bool StartRtsp();
    void StopRtsp();
    std::string CardFileList(int nPage) const;
    // Upload handling (DevSimTransfer.cpp), under m_mtx. The Upload calls
    // queue their answers in out; UploadData is false when the connection
    // is to be closed.
    struct SUploadRef {
        int& nKind;
        uint64_t& nSize;
        std::vector<uint8_t>& data;
    };
    void UploadBegin(SUploadRef up, int nDev, int nKind, uint64_t nSize);
    bool UploadData(SUploadRef up, int nDev, const std::string& strBody, std::vector<travik::SMessage>& out);
    bool UploadEnd(SUploadRef up, int nDev, std::vector<uint8_t>& lastUpload, std::vector<travik::SMessage>& out);
    bool UploadPaused(int nDev) const;
    int LoopWaitMs() const;
    // Takes devices away and back for their planned restarts (not under m_mtx).
    void RestartsDue();

    SDevSimOptions m_opt;
    mutable std::mutex m_mtx; // everything below except the thread handles
    std::vector<std::unique_ptr<SDevice>> m_vecDevices;
    std::vector<std::unique_ptr<SSession>> m_vecSessions;
    int m_fdSearch = -1;
    int m_nSearchPort = 0;
    int m_fdWake[2] = {-1, -1};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;

    // the RTSP script
    pid_t m_pidRtsp = -1;
    int m_fdRtspIn = -1;
    int m_nRtspPort = 0;

    CDevSimTransfer m_transfer; // under m_mtx
};
