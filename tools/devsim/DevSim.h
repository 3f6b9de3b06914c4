// The device simulator's core: cameras, video servers, decoders and
// recorders, each on its own loopback address (127.0.0.0/8).
//
// Each simulated device listens on its own address for the auxiliary
// control's XML device messages (sdk/travik/README.md) and answers the
// messages the client sends: login, version, storage, time, restart,
// format and unmount, card record search, recorder day maps, PTZ, talk,
// broadcast, file upload and download, decoder play lists. Recorders report
// their channel count and channel states after each login. The LAN search
// (sdk/ostrel/README.md) reaches every device through one search address
// (127.255.255.255 and a port); each device answers from its own address,
// and a network change moves it to another. RTSP streams come from
// tools/devsim/rtsp/rtsp_server.py, one server per device on the device's
// address and video port, at the paths the client builds for its kind.
// ONVIF cameras (tools/onvifsim) are hosted beside them, each on its own
// address, found through a WS-Discovery search address.
//
// Tests start it in-process (CDevSim), the program devsim wraps it with a
// command line and a control channel on stdin. Nothing listens beyond the
// addresses it is given (loopback unless a test names others).
#pragma once

#include "foundation/DevInfo.h"
#include "sdk/travik/TravikProtocol.h"
#include "tools/devsim/DevSimDecoder.h"
#include "tools/devsim/DevSimTransfer.h"

#include <netinet/in.h>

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

class COnvifDeviceSim;

struct SDevSimOptions {
    // Devices are numbered in this order: cameras, H.265 cameras, video
    // servers, decoders, multi-decoders, recorders ("NVR"), recorders of the
    // GXL protocol ("NVR-<channels>").
    int nCameras = 1;
    int nRecorders = 0;
    int nRecorderChannels = 4;
    int nH265Cameras = 0;
    int nVideoServers = 0;
    int nDecoders = 0;
    int nMultiDecoders = 0;
    int nGxlRecorders = 0;
    // The model texts announced by the search and the version answer.
    std::string strCameraModel = "SIM-IPC";
    std::string strH265CameraModel = "SIM-IPC-H265";
    std::string strVideoServerModel = "DVS";
    std::string strDecoderModel = "DECODER";
    std::string strMultiDecoderModel = "MDECODER";
    std::string strRecorderModel = "NVR";
    std::string strGxlRecorderPrefix = "NVR-"; // followed by the channel count
    // The factory login every device has until SetLogin changes it (a
    // simulator setting, not a device default of the client).
    std::string strUser = "admin";
    std::string strPassword = "admin";
    // The last nOtherLogins devices use this login instead.
    int nOtherLogins = 0;
    std::string strOtherUser = "operator";
    std::string strOtherPassword = "operator-pw";
    // Device i is on the i-th address from here (host numbers 0 and 255
    // skipped); ONVIF cameras follow the devices.
    std::string strBaseAddress = "127.0.1.1";
    // 0: every device listens on a free port pair (video port V, XML port
    // V + 1); else device i's XML port is base + i and its video port one less.
    int nXmlBasePort = 0;
    // The LAN search: every device answers a search sent to this address
    // and port (and one sent to its own address and that port).
    // nSearchPort 0: a free port; -1: no LAN-search answers.
    std::string strSearchAddress = "127.255.255.255";
    int nSearchPort = 0;
    // RTSP streams through the script: one server per device with streams.
    bool bRtsp = false;
    std::string strRtspScript; // empty: <source tree>/tools/devsim/rtsp/rtsp_server.py
    int nRtspReadyTimeoutMs = 20000;
    // ONVIF cameras (tools/onvifsim), one per address, each with the
    // camera paths /mpeg4 and /mpeg4cif on its video port when bRtsp; they
    // answer WS-Discovery probes sent to strSearchAddress:nOnvifSearchPort
    // (0: a free port) and log in with strUser/strPassword.
    int nOnvifCameras = 0;
    int nOnvifSearchPort = 0;
    // ONVIF camera n on device n's address instead of its own (a device
    // that answers both searches), its streams those of the device.
    bool bOnvifOnDevices = false;
    // The pace at which every device reads an upload, in bytes a second
    // (0: as fast as it comes), and how long an upgraded device stays away
    // while it restarts (-1: it does not restart).
    int64_t nUploadBytesPerSec = 0;
    int nUpgradeRebootMs = -1;
    // Decoders turn their play list's entries over only when stepped
    // (StepDecoder), not by the entries' PlayTime.
    bool bDecoderHold = false;
};

// Recorder and GxlRecorder have channels; H265Camera is a camera reached
// with the maker's scheme.
enum class DevSimKind { Camera, Recorder, H265Camera, VideoServer, Decoder, MultiDecoder, GxlRecorder };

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

    // Devices are numbered from 0 in the order of SDevSimOptions.
    int DeviceCount() const;
    DevSimKind Kind(int nDev) const;
    static bool IsRecorder(DevSimKind kind) { return kind == DevSimKind::Recorder || kind == DevSimKind::GxlRecorder; }
    static bool IsDecoder(DevSimKind kind) { return kind == DevSimKind::Decoder || kind == DevSimKind::MultiDecoder; }
    std::string Model(int nDev) const;
    int Channels(int nDev) const; // recorders; 0 for the others
    // The device's address now (a network change moves it).
    std::string IpAddr(int nDev) const;
    int XmlPort(int nDev) const;
    // The device's RTSP port, XmlPort - 1 (a recorder's XML port is its
    // video port + 1, as the client expects).
    int VideoPort(int nDev) const;
    std::string SerialNo(int nDev) const;
    std::string MacAddr(int nDev) const;
    std::string SearchAddress() const { return m_opt.strSearchAddress; }
    int SearchPort() const { return m_nSearchPort; }
    // True when the RTSP script serves the devices' streams.
    bool HasStreams() const { return m_pidRtsp > 0; }
    // The paths the device serves: camera "/mpeg4", "/mpeg4cif"; video
    // server "/h264-10" … "/h264-40", "/h264cif"; recorder "/mpeg4-N",
    // "/mpeg4cif-N" for every channel; none for decoders.
    std::vector<std::string> StreamPaths(int nDev) const;
    // "<scheme>://<address>:<video port><path>", e.g. RtspUrl(0, "/mpeg4").
    std::string RtspUrl(int nDev, const std::string& strPath, const std::string& strScheme = "rtsp") const;
    // The login the device takes now; SetLogin changes it (a device not on
    // its factory login announces its user name only).
    std::pair<std::string, std::string> Login(int nDev) const;
    bool SetLogin(int nDev, const std::string& strUser, const std::string& strPassword);
    // Moves the device as an accepted network change does: sessions are
    // closed, every port reopens on the new address. False when the address
    // cannot be taken here (nothing changes).
    bool MoveTo(int nDev, const std::string& strIp);

    // ONVIF cameras, numbered from 0.
    int OnvifCount() const { return static_cast<int>(m_vecOnvif.size()); }
    std::string OnvifIpAddr(int nCam) const;
    std::string OnvifDeviceAddr(int nCam) const; // the device service address
    COnvifDeviceSim* Onvif(int nCam) const; // its simulator (alarms, PTZ, the network block)
    int OnvifSearchPort() const { return m_nOnvifSearchPort; }

    // Driving the devices (any thread).
    bool RaiseAlarm(int nDev, int nType, int nValue, const std::string& strInfo = "");
    bool SendStatus(int nDev, int nType, const std::string& strText);
    bool SetChannelState(int nDev, const std::string& strState); // recorders; sent at once to logged-in sessions
    // Offline: every session of the device is closed and its port stops
    // accepting; online: it accepts again on the same port.
    bool SetOnline(int nDev, bool bOnline);
    // Sends bytes as they are to every logged-in session of the device.
    bool SendRawBytes(int nDev, const std::vector<uint8_t>& bytes);
    // A silent device reads every message and answers none while set.
    bool SetSilent(int nDev, bool bSilent);
    // Decoders (DevSimDecoder.h): a decoder takes a play list (5001) when
    // it can read it and pull at least one stream (flag 0; else flag 1 and
    // it goes on with what it showed) and stops on 5002. DecoderView tells
    // what it shows now, pane by pane with the frames that arrived;
    // DecoderPulls every pull it started, in order; StepDecoder turns to
    // the next entry now.
    SDecoderView DecoderView(int nDev) const;
    std::vector<SDecoderPull> DecoderPulls(int nDev) const;
    bool StepDecoder(int nDev);
    // Talk requests of this device fail (status 7) while set.
    void SetTalkRefused(int nDev, bool bRefused);
    // Talk audio. A recorder that talks sends a tone of this frequency
    // (1000 Hz unless set) as 20 ms G.711 mu-law packets with the 20-byte
    // talk head (MEDIA_DATA_MESSAGE kind 3) until the talk stops. Every
    // device keeps the talk and broadcast audio it receives (the last
    // minute): the codes in arrival order and each packet's number.
    bool SetTalkTone(int nDev, double fHz);
    // The µ-law bytes a device received; pSeqs gets the packets' sequence
    // numbers taken at the same moment.
    std::vector<uint8_t> ReceivedAudio(int nDev, std::vector<uint32_t>* pSeqs = nullptr) const;
    std::vector<uint32_t> ReceivedAudioSeqs(int nDev) const;
    void ClearReceivedAudio(int nDev);
    // The device's answer to a preset-list request ("count^item^item^...",
    // by default "4^1^2^12^1#08:00-09:00^").
    void SetPresetList(int nDev, const std::string& strList);
    // Uploads (DevSimTransfer.cpp): the device's reading pace (0: unpaced);
    // its next upload refused (FILE_MESSAGE 3 flag 1), its connection
    // closed, or stalled (the device reads and answers nothing more until
    // the connection ends) when the upload reaches a percentage (-1: no
    // more); its
    // upgrades refused (1009 flag 1); how long it restarts after an accepted
    // upgrade, coming back with a new FileSystemVersion.
    bool SetUploadRate(int nDev, int64_t nBytesPerSec);
    bool FailUploadAt(int nDev, int nPercent);
    bool DropUploadAt(int nDev, int nPercent);
    bool StallUploadAt(int nDev, int nPercent);
    bool SetUpgradeRefused(int nDev, bool bRefused);
    bool SetRebootTime(int nDev, int nMs);
    std::string FileSystemVersion(int nDev) const;
    int Upgrades(int nDev) const;
    // Downloads from the device break off after their first chunk while set.
    bool SetDownloadBreaks(int nDev, bool bBreaks);
    // Recordings from real files (DevSimRecords.h): a camera's card folder,
    // a recorder's channel folders. Empty: the built-in 25-file listing and
    // fixed day map.
    bool SetCardFolder(int nDev, const std::string& strFolder);
    bool SetRecorderFolder(int nDev, const std::string& strFolder);
    // How the device serves downloads: whole; stalling after the first
    // chunk (nothing more until the connection ends); or ending as complete
    // after the first chunk although bytes are missing.
    enum DownloadMode { DOWNLOAD_WHOLE = 0, DOWNLOAD_STALL = 1, DOWNLOAD_SHORT = 2 };
    bool SetDownloadMode(int nDev, int nMode);
    // How many video frames a download by time of the device sends before
    // a stall or a short end (1 unless set).
    bool SetDownloadBreakFrames(int nDev, uint64_t nFrames);
    // The configuration file the device serves ("/mnt/nand/config.xml"):
    // the last one uploaded to it whole, else its factory file.
    std::string ConfigFile(int nDev) const;
    static std::string ConfigXml(const std::string& strSerial);

    // Observing (any thread).
    // After login, oldest first; chunks of upload data without their body
    // (the data is in LastUpload).
    std::vector<travik::SMessage> Received(int nDev) const;
    int LoggedInSessions(int nDev) const;
    std::vector<uint8_t> LastUpload(int nDev) const;
    // The device's network values as the LAN search announces them.
    std::map<std::string, std::string> NetValues(int nDev) const;
    // Network changes and restores refused (wrong login or values) so far.
    int RefusedChanges(int nDev) const;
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
    // Under m_mtx: queues the talk packets that are due; the time until
    // the next one (ms), or nMaxMs.
    int SendTalkAudio(int nMaxMs);
    // Replays (DevSimReplay.h), under m_mtx: a replay request or command,
    // and the frames that are due (the time until the next one, or nMaxMs).
    void HandleReplay(SSession& s, const travik::SMessage& msg);
    // A download by time (REPLAY_MESSAGE 21) or its stop (22).
    void HandlePeriod(SSession& s, const travik::SMessage& msg);
    int SendReplayFrames(int nMaxMs);
    void Queue(SSession& s, const travik::SMessage& msg);
    void OnSearchDatagram(int fd, int nDev);
    void OnOnvifProbe();
    void AnswerSearch(SDevice& dev, const std::string& strToken, const sockaddr_in& to);
    void OnChangeRequest(SDevice& dev, const std::map<std::string, std::string>& req, const std::string& strVerb,
                         const sockaddr_in& to);
    struct SMove;
    bool PrepareMove(SDevice& dev, const std::string& strIp, SMove& move);
    void CommitMove(SDevice& dev, const std::string& strIp, SMove& move);
    static std::unique_ptr<SDevice> MakeDevice(const SDevSimOptions& opt, DevSimKind kind, int nIndex, int nTotal);
    void SendLoginReports(SSession& s);
    bool OpenListener(SDevice& dev, std::string* pError);
    bool OpenPorts(SDevice& dev, std::string* pError);
    bool OpenSearch(std::string* pError);
    bool StartOnvif(std::string* pError);
    void CloseSession(SSession& s);
    void CloseSessionsOf(int nDev);
    bool StartRtsp();
    void StopRtsp();
    void TellRtsp(const std::string& strLine);
    std::string CardFileList(int nPage) const;
    // Under m_mtx: a decoder reads a play list and starts it; false when
    // the device is no decoder or the list cannot be played.
    bool TakePlayList(const SDevice& dev, const std::string& strBody);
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
    int m_fdSearch = -1; // the search address
    int m_nSearchPort = 0;
    std::vector<std::unique_ptr<COnvifDeviceSim>> m_vecOnvif;
    std::vector<std::string> m_vecOnvifIp;
    std::vector<int> m_vecOnvifHold; // their video ports, kept for the RTSP server
    std::vector<int> m_vecOnvifVideoPort;
    int m_fdOnvifSearch = -1;
    int m_nOnvifSearchPort = 0;
    int m_fdWake[2] = {-1, -1};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;

    // the RTSP script
    pid_t m_pidRtsp = -1;
    int m_fdRtspIn = -1;

    CDevSimTransfer m_transfer; // under m_mtx

    // Its own lock, taken after m_mtx when both are held.
    CDevSimDecoders m_decoders;
};
