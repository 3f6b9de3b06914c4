// The ONVIF side of the device simulator: one or more cameras behind one
// HTTP port on a loopback address (127.0.0.1 unless Options::strAddress
// names another), answering WS-Discovery probes (unicast, on a UDP port of
// that address), the device, media, PTZ and event services, with
// WS-UsernameToken digest checks. Alarms are raised on demand and delivered
// to the cameras' pull-point subscriptions.
//
// Camera n (from 1) has the device service
// "http://<address>:<port>/onvif/cam<n>/device_service", two media profiles
// ("main" 1920x1080, "sub" 640x360) whose stream addresses are
// "<rtsp base>/cam<n>/main" and ".../sub" (or the paths the options name),
// a PTZ head and an event service. A network change (SetNetworkInterfaces,
// SetNetworkDefaultGateway, SetDNS) is recorded, not applied.
//
// Any thread may call any method; Start and Stop from one thread.
#pragma once

#include <netinet/in.h>

#include <tinyxml.h>

#include <atomic>
#include <ctime>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class COnvifDeviceSim {
public:
    struct Options {
        int nCameras = 1;
        std::string strUser = "admin";
        std::string strPassword;
        std::string strRtspBase = "rtsp://127.0.0.1:8554";
        bool bDiscovery = true; // answer probes on a UDP port of the address
        int nDiscoveryPort = 0; // 0: any free port
        std::string strAddress = "127.0.0.1"; // where the camera listens and answers from
        // The stream paths after the RTSP base; empty: "/cam<n>/main" and "/cam<n>/sub".
        std::string strMainPath, strSubPath;
        // The camera's clock minus the true time: its GetSystemDateAndTime
        // says so, and a UsernameToken whose Created is more than five
        // minutes off its clock is refused, as cameras do.
        int64_t nClockSkewS = 0;
    };

    // The size of the network block a change is recorded in.
    static constexpr size_t NETWORK_BLOCK_SIZE = 1024;

    struct PtzState {
        bool bMoving = false;
        float fPanX = 0, fTiltY = 0, fZoom = 0;
        int nMoves = 0;
        int nStops = 0;
        std::vector<std::string> vecPresets; // tokens
        std::string strLastGoto;
        // Every move and stop in the order they arrived: "ContinuousMove
        // <x> <y> <zoom>" (as the request gave them) or "Stop <pan-tilt>
        // <zoom>" (1 or 0).
        std::vector<std::string> vecCalls;
    };

    COnvifDeviceSim() = default;
    ~COnvifDeviceSim();
    COnvifDeviceSim(const COnvifDeviceSim&) = delete;
    COnvifDeviceSim& operator=(const COnvifDeviceSim&) = delete;

    bool Start(const Options& options, int nPort = 0);
    void Stop();
    int Port() const { return m_nPort; }
    int DiscoveryPort() const { return m_nDiscoveryPort; }
    std::string DeviceAddr(int nCamera) const;

    // Queues an event for every subscription of the camera.
    void RaiseAlarm(int nCamera, const std::string& strTopic = "tns1:VideoSource/MotionAlarm", bool bState = true);
    PtzState Ptz(int nCamera);
    // The moves and stops the camera took so far (no copy of the state).
    int PtzCalls(int nCamera);
    // PTZ requests are answered only after this many milliseconds (a slow
    // camera); 0 answers at once.
    void SetPtzDelay(int nMs) { m_nPtzDelayMs = nMs; }
    // The last address a SetNetworkInterfaces gave the camera ("" none).
    std::string NetworkAddress(int nCamera);
    // The last change as the client's 1,024-byte network block: four
    // zero-terminated texts of 256 bytes, the address (offset 0), the
    // subnet mask of its prefix length (256), the gateway (512) and the DNS
    // server (768); a SetNetworkInterfaces starts a new block. All zero
    // before the first change.
    std::string NetworkBlock(int nCamera);
    // Answers a WS-Discovery probe received from "to" from the camera's own
    // discovery socket; false when the text is no probe. For a host that
    // receives probes for several simulators.
    bool AnswerProbe(const std::string& strProbe, const sockaddr_in& to);
    int SubscriptionCount();

private:
    struct CEvent {
        std::string strTopic;
        bool bState;
    };
    struct CSub {
        int nCamera;
        std::deque<CEvent> queEvents;
    };
    struct CCamera {
        PtzState ptz;
        std::string strNetworkAddress;
        std::string strNetworkBlock = std::string(NETWORK_BLOCK_SIZE, '\0');
        std::string strUuid; // "urn:uuid:...", the endpoint's address, fixed for the run
    };
    struct CWorker {
        std::thread th;
        std::atomic<bool> bDone{false};
    };

    void AcceptLoop();
    void DiscoveryLoop();
    void Serve(int fd, CWorker* pWorker);
    // Answers one request: HTTP status and SOAP text. strHttpAction is the
    // action of the request's Content-Type ("" when none).
    int Handle(const std::string& strPath, const std::string& strBody, std::string& strAnswer,
               const std::string& strHttpAction = {});
    bool CheckAuth(const std::string& strBody);
    // The WS-Addressing headers of an event request: with a wsa:Action, it
    // must be the operation's, with To (the address called), a MessageID
    // and, at a pull point, its reference parameter. Without one, as many
    // clients send them and cameras take them, the action of the HTTP
    // Content-Type (SOAP 1.2) must not name another operation and the
    // address called says the rest. "" when it holds, else the wrong
    // header's name.
    std::string CheckAddressing(const TiXmlDocument& doc, const std::string& strAction, const std::string& strTo,
                                const std::string& strSubId, const std::string& strHttpAction);
    // The waiting notifications of a subscription, at most nLimit; waits up
    // to nTimeoutMs for the first.
    std::string PullMessages(int nSub, int nTimeoutMs, size_t nLimit, bool& bKnown);

    Options m_options;
    int m_fdListen = -1;
    int m_fdUdp = -1;
    int m_nPort = 0;
    int m_nDiscoveryPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nPtzDelayMs{0};
    // WS-Discovery's application sequence: the instance is this run (it
    // grows from run to run), the number counts the messages sent in it.
    const uint32_t m_nInstanceId = static_cast<uint32_t>(std::time(nullptr));
    std::atomic<uint32_t> m_nMessageNumber{0};
    std::thread m_thAccept;
    std::thread m_thDiscovery;

    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::list<CWorker> m_lstWorkers;
    std::vector<CCamera> m_vecCameras;
    std::map<int, CSub> m_mapSubs;
    int m_nNextSub = 1;
};
