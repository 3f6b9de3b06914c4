// The ONVIF client against the device simulator on loopback, and against a
// raw server that sends broken and hostile answers.
#include "sdk/onvif/Onvif.h"
#include "sdk/onvif/OnvifSoap.h"
#include "sdk/wz/WzProtocol.h"
#include "tools/onvifsim/COnvifDeviceSim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

const char* kUser = "admin";
// The &, < and > are there on purpose: a client that copied the password into its XML without
// escaping would send a broken request.
const char* kPassword = "s3cret&<pw>";

// Polls pred every 5 ms until it holds or the time is up. The predicate runs many times on the
// calling thread, so it must have no side effects and must release any lock before it returns.
template <class Pred>
bool WaitUntil(Pred pred, int nTimeoutMs = 5000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!pred()) {
        // The deadline is looked at only after pred has failed, so a condition that already holds
        // succeeds even with a timeout of 0.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Gives each test a fresh simulator with two cameras, numbered from 1. If the start fails, the
// ASSERT in SetUp keeps the test body from running.
class OnvifTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        COnvifDeviceSim::Options opt;
        opt.nCameras = 2;
        opt.strPassword = kPassword;
        ASSERT_TRUE(m_sim.Start(opt));
    }
    // Reads a camera's device information with the right login, the starting point for the PTZ,
    // preset and alarm tests. It uses EXPECT because ASSERT needs a function returning void, so
    // after a failure the caller goes on with whatever info holds.
    _OVF_DEV_INFO Info(int nCamera)
    {
        _OVF_DEV_INFO info;
        EXPECT_EQ(OVF_GetDevInfo(m_sim.DeviceAddr(nCamera).c_str(), kUser, kPassword, &info), OVF_OK);
        return info;
    }
    COnvifDeviceSim m_sim;
};

TEST_F(OnvifTest, DiscoveryFindsEveryCameraOnce)
{
    // Aims the search at the simulator's own port on loopback. This comes before the start, so
    // that the probe goes there.
    OVF_SetSearchTarget("127.0.0.1", m_sim.DiscoveryPort());
    ASSERT_EQ(OVF_StartSearch(), OVF_OK);
    // Waits for 2 or more rather than exactly 2, so a surplus entry ends the wait at once and is
    // then caught by the exact count below.
    EXPECT_TRUE(WaitUntil([] { return OVF_GetSearchCount() >= 2; }));
    // Leaves time for a second answer from the same camera to arrive; without the pause a
    // duplicate could come after the count was read.
    std::this_thread::sleep_for(100ms);
    OVF_StopSearch();
    ASSERT_EQ(OVF_GetSearchCount(), 2);
    std::vector<std::string> vecFound;
    char szAddr[256];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(OVF_GetSearchInfo(szAddr, i), OVF_OK);
        vecFound.push_back(szAddr);
    }
    // The cameras may answer in either order, so the addresses are sorted before they are compared
    // as a list.
    std::sort(vecFound.begin(), vecFound.end());
    EXPECT_EQ(vecFound, (std::vector<std::string>{m_sim.DeviceAddr(1), m_sim.DeviceAddr(2)}));
    // With two results the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(OVF_GetSearchInfo(szAddr, 2), -1);
    EXPECT_EQ(OVF_GetSearchInfo(szAddr, -1), -1);
}

TEST_F(OnvifTest, DeviceInformationHoldsProfilesAndStreamAddresses)
{
    char caps[OVF_CAPABILITIES_SIZE];
    EXPECT_EQ(OVF_GetCapabilities(m_sim.DeviceAddr(2).c_str(), kUser, kPassword, caps), OVF_OK);
    // On success the buffer holds the address of the media service, here the one of camera 2.
    EXPECT_NE(std::string(caps).find("/onvif/cam2/media"), std::string::npos);

    _OVF_DEV_INFO info = Info(2);
    ASSERT_EQ(info.nProfileCount, 2);
    EXPECT_EQ(info.stProfile[0].szToken, "main");
    EXPECT_EQ(info.stProfile[0].szUri, "rtsp://127.0.0.1:8554/cam2/main");
    EXPECT_EQ(info.stProfile[0].nWidth, 1920);
    EXPECT_EQ(info.stProfile[1].szUri, "rtsp://127.0.0.1:8554/cam2/sub");
    EXPECT_EQ(info.stProfile[1].nHeight, 360);
    // The flag tells that the device named an event service; a device that names none leaves it at
    // 0, as the raw server test below expects.
    EXPECT_EQ(info.nEventFlag, 1);
    EXPECT_NE(info.szEventAddr.find("/cam2/events"), std::string::npos);
    EXPECT_NE(info.szPtzAddr.find("/cam2/ptz"), std::string::npos);
    EXPECT_EQ(info.szManufacturer, "VQ Simulator");
    EXPECT_EQ(info.szSerial, "SIM2");
}

TEST_F(OnvifTest, AWrongLoginIsRefusedWithTheAuthError)
{
    // A wrong password, an unknown user with the right password, and no login at all have to end
    // in the same error.
    struct Case {
        const char* pszUser;
        const char* pszPassword;
    } cases[] = {{kUser, "wrong"}, {"guest", kPassword}, {"", ""}};
    for (const auto& c : cases) {
        _OVF_DEV_INFO info;
        EXPECT_EQ(OVF_GetDevInfo(m_sim.DeviceAddr(1).c_str(), c.pszUser, c.pszPassword, &info), OVF_ERR_AUTH)
            << c.pszUser << "/" << c.pszPassword;
        EXPECT_EQ(info.nProfileCount, 0); // untouched
        // The missing output buffer must not change the result: the refusal is still reported as a
        // login error, not as a bad argument.
        EXPECT_EQ(OVF_GetCapabilities(m_sim.DeviceAddr(1).c_str(), c.pszUser, c.pszPassword, nullptr), OVF_ERR_AUTH);
    }
    // Nothing listens there: not reachable, which is not a refusal.
    m_sim.Stop();
    EXPECT_EQ(OVF_GetCapabilities("http://127.0.0.1:1/onvif/device_service", kUser, kPassword, nullptr),
              OVF_ERR_NET);
}

TEST_F(OnvifTest, PtzMovesStopsAndZooms)
{
    _OVF_DEV_INFO info = Info(1);
    // The two speeds differ, 0.3 for pan and 0.5 for tilt, so swapped axes would show. Left and
    // down are negative: OVF_PTZ_DOWN_LEFT has to arrive as x = -0.3 and y = -0.5.
    struct Case {
        int nDirection;
        float fExpectX, fExpectY;
    } cases[] = {
        {OVF_PTZ_UP, 0, 0.5f},        {OVF_PTZ_DOWN, 0, -0.5f},      {OVF_PTZ_LEFT, -0.3f, 0},
        {OVF_PTZ_RIGHT, 0.3f, 0},     {OVF_PTZ_UP_LEFT, -0.3f, 0.5f}, {OVF_PTZ_DOWN_LEFT, -0.3f, -0.5f},
        {OVF_PTZ_UP_RIGHT, 0.3f, 0.5f}, {OVF_PTZ_DOWN_RIGHT, 0.3f, -0.5f},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(OVF_PTZ_ContinuousMove(&info, c.nDirection, 0.3f, 0.5f, kUser, kPassword), OVF_OK);
        auto ptz = m_sim.Ptz(1);
        EXPECT_TRUE(ptz.bMoving);
        EXPECT_NEAR(ptz.fPanX, c.fExpectX, 1e-3) << c.nDirection;
        EXPECT_NEAR(ptz.fTiltY, c.fExpectY, 1e-3) << c.nDirection;
        // Stopping after each direction also means that bMoving in the next round can only come
        // from the next move.
        ASSERT_EQ(OVF_PTZ_StopMove(&info, kUser, kPassword), OVF_OK);
        EXPECT_FALSE(m_sim.Ptz(1).bMoving);
    }
    ASSERT_EQ(OVF_PTZ_Zoom(&info, OVF_PTZ_ZOOM_OUT, 0.4f, kUser, kPassword), OVF_OK);
    // The caller gives a positive speed and the direction sets the sign, so zooming out at 0.4
    // arrives as -0.4.
    EXPECT_NEAR(m_sim.Ptz(1).fZoom, -0.4f, 1e-3);
    ASSERT_EQ(OVF_PTZ_StopZoom(&info, kUser, kPassword), OVF_OK);
    EXPECT_FALSE(m_sim.Ptz(1).bMoving);
    EXPECT_EQ(m_sim.Ptz(2).nMoves, 0); // the other camera did not move

    // Bad arguments never reach the device.
    EXPECT_EQ(OVF_PTZ_ContinuousMove(&info, 8, 0.3f, 0.3f, kUser, kPassword), OVF_ERR_ARG);
    // NaN compares false with every number, so a range check written as "too small or too large"
    // would let it through; it needs a test of its own.
    EXPECT_EQ(OVF_PTZ_ContinuousMove(&info, 0, NAN, 0.3f, kUser, kPassword), OVF_ERR_ARG);
    // Zoom takes only its own direction codes; a pan or tilt code is refused rather than read as
    // one of them.
    EXPECT_EQ(OVF_PTZ_Zoom(&info, OVF_PTZ_UP, 0.3f, kUser, kPassword), OVF_ERR_ARG);
    EXPECT_EQ(OVF_PTZ_StopMove(nullptr, kUser, kPassword), OVF_ERR_ARG);
    // Each PTZ call logs in with the user and password it is given. That info was fetched with the
    // right password does not help a later call with a wrong one.
    EXPECT_EQ(OVF_PTZ_StopMove(&info, kUser, "wrong"), OVF_ERR_AUTH);
}

TEST_F(OnvifTest, PresetsAreAddedListedCalledAndRemoved)
{
    _OVF_DEV_INFO info = Info(1);
    for (const char* psz : {"3", "12"}) {
        // The name goes in and comes back through the same buffer, so it has to be a writable
        // array of the full OVF_PRESET_NAME_LEN, not a literal.
        char szPreset[OVF_PRESET_NAME_LEN] = {};
        std::strcpy(szPreset, psz);
        ASSERT_EQ(OVF_PTZ_AddPreset(&info, kUser, kPassword, szPreset), OVF_OK);
        EXPECT_STREQ(szPreset, psz);
    }
    // A name with markup in it is refused as an argument. The count of 2 below also shows that it
    // left no preset behind.
    char szBad[OVF_PRESET_NAME_LEN] = "3<x/>";
    EXPECT_EQ(OVF_PTZ_AddPreset(&info, kUser, kPassword, szBad), OVF_ERR_ARG);

    // The names come back in one flat block of fixed slots: preset i starts at i *
    // OVF_PRESET_NAME_LEN.
    std::vector<char> names(OVF_MAX_PRESETS * OVF_PRESET_NAME_LEN, '\0');
    // Goes in as the number of slots in the buffer and comes out as the number of names, so it has
    // to be set again before each call.
    int nCount = OVF_MAX_PRESETS;
    ASSERT_EQ(OVF_PTZ_GetPresets(&info, kUser, kPassword, names.data(), &nCount), OVF_OK);
    ASSERT_EQ(nCount, 2);
    // The second slot holds the preset added second. Sorted as text, "12" would stand before "3".
    EXPECT_STREQ(names.data() + OVF_PRESET_NAME_LEN, "12");
    nCount = 1; // the buffer's size bounds the answer
    ASSERT_EQ(OVF_PTZ_GetPresets(&info, kUser, kPassword, names.data(), &nCount), OVF_OK);
    EXPECT_EQ(nCount, 1);

    EXPECT_EQ(OVF_PTZ_GotoPreset(&info, kUser, kPassword, "12"), OVF_OK);
    EXPECT_EQ(m_sim.Ptz(1).strLastGoto, "12");
    EXPECT_EQ(OVF_PTZ_RemovePreset(&info, kUser, kPassword, "3"), OVF_OK);
    // The name is well formed but the preset is gone, so the device's fault is expected here and
    // not OVF_ERR_ARG.
    EXPECT_EQ(OVF_PTZ_GotoPreset(&info, kUser, kPassword, "3"), OVF_ERR_FAULT);
    EXPECT_EQ(m_sim.Ptz(1).vecPresets, (std::vector<std::string>{"12"}));
}

// Collects what the callback receives. The callback runs on another thread than the test, so vec
// and idThread are touched under mtx while a subscription is alive.
struct CAlarms {
    std::mutex mtx;
    std::vector<_OVF_ALARM_INFO> vec;
    std::thread::id idThread;
};

// Gets the CAlarms given at registration back as pUser and stores a copy of the alarm, so the test
// never reads through p after the callback has returned.
int OnAlarm(const _OVF_ALARM_INFO* p, void* pUser)
{
    auto* a = static_cast<CAlarms*>(pUser);
    std::lock_guard lock(a->mtx);
    a->vec.push_back(*p);
    a->idThread = std::this_thread::get_id();
    return 0;
}

TEST_F(OnvifTest, AlarmsOfASubscribedCameraReachTheCallback)
{
    _OVF_DEV_INFO info = Info(1);
    // The callback writes into this object through a plain pointer, so it has to outlive the
    // subscription.
    CAlarms alarms;
    long nHandle = OVF_SetCallBackAlarmInfo(info.szEventAddr.c_str(), kUser, kPassword, OnAlarm, &alarms);
    ASSERT_GT(nHandle, 0);
    // A failed subscription gives 0 and not an error code, so callers have to test for a handle
    // above 0.
    EXPECT_EQ(OVF_SetCallBackAlarmInfo(info.szEventAddr.c_str(), kUser, "wrong", OnAlarm, &alarms), 0);

    m_sim.RaiseAlarm(2); // another camera: not delivered
    m_sim.RaiseAlarm(1);
    m_sim.RaiseAlarm(1, "tns1:Device/Trigger/DigitalInput", false);
    // The predicate takes the lock on each poll because the callback may be pushing into the
    // vector at the same moment.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(alarms.mtx);
        return alarms.vec.size() >= 2;
    }));
    OVF_UnSetCallBackAlarmInfo(nHandle);
    EXPECT_EQ(m_sim.SubscriptionCount(), 0); // the device was told
    // Locked only after the unsubscribe, so that a callback still at work can get the mutex and
    // finish.
    std::lock_guard lock(alarms.mtx);
    // Exactly two: the alarm of camera 2 was raised first, so had it been delivered it would show
    // as a third entry or as the wrong type in vec[0].
    ASSERT_EQ(alarms.vec.size(), 2u);
    EXPECT_EQ(alarms.vec[0].nType, OVF_ALARM_MOTION);
    EXPECT_STREQ(alarms.vec[0].szDevAddr, "127.0.0.1");
    EXPECT_NE(std::string(alarms.vec[0].szText).find("MotionAlarm"), std::string::npos);
    EXPECT_GE(alarms.vec[0].stTime.wYear, 2024);
    // The digital input was raised with the state false, which has to be reported as a change from
    // high to low.
    EXPECT_EQ(alarms.vec[1].nType, OVF_ALARM_INPUT_HIGH_TO_LOW);
    EXPECT_NE(alarms.idThread, std::this_thread::get_id());
    // A handle is good for one unsubscribe; the second time it is an unknown argument.
    EXPECT_EQ(OVF_UnSetCallBackAlarmInfo(nHandle), OVF_ERR_ARG);
}

TEST_F(OnvifTest, NetworkSettingsAreCheckedAndSent)
{
    // The settings travel as one block of four text fields, 256 bytes apart: address at 0, mask at
    // 256, gateway at 512 and DNS server at 768.
    char net[OVF_NETWORK_BLOCK_SIZE] = {};
    // Clears the whole block first, so no text of an earlier case is left behind a shorter one. An
    // empty string leaves its field empty.
    auto Fill = [&](const char* pszIp, const char* pszMask, const char* pszGw, const char* pszDns) {
        std::memset(net, 0, sizeof net);
        std::strcpy(net, pszIp);
        std::strcpy(net + 256, pszMask);
        std::strcpy(net + 512, pszGw);
        std::strcpy(net + 768, pszDns);
    };
    char szError[512] = {};
    Fill("192.168.5.20", "255.255.255.0", "192.168.5.1", "8.8.8.8");
    EXPECT_EQ(OVF_SetNetworkInterface(m_sim.DeviceAddr(1).c_str(), kUser, kPassword, net, szError, 512), OVF_OK);
    EXPECT_EQ(m_sim.NetworkAddress(1), "192.168.5.20");

    // One fault each: an octet above 255, a mask whose one bits are not in a single run from the
    // left, and text that would close the XML element it is put into.
    struct Case {
        const char *pszIp, *pszMask;
    } bad[] = {{"192.168.5.300", "255.255.255.0"}, {"192.168.5.20", "255.0.255.0"}, {"x</tt:Address>", "255.0.0.0"}};
    for (const auto& c : bad) {
        Fill(c.pszIp, c.pszMask, "", "");
        // Cleared before each call, so a message found afterwards was written by that call and not
        // by the one before.
        std::memset(szError, 0, sizeof szError);
        EXPECT_EQ(OVF_SetNetworkInterface(m_sim.DeviceAddr(1).c_str(), kUser, kPassword, net, szError, 512),
                  OVF_ERR_ARG);
        EXPECT_NE(szError[0], '\0');
    }
    // Valid settings with a wrong password, to get past the argument checks. The address ends in
    // .21 so that a change wrongly carried out would differ from the .20 set above.
    Fill("192.168.5.21", "255.255.0.0", "", "");
    EXPECT_EQ(OVF_SetNetworkInterface(m_sim.DeviceAddr(1).c_str(), kUser, "wrong", net, szError, 512), OVF_ERR_AUTH);
    EXPECT_NE(std::string(szError).find("password"), std::string::npos);
    EXPECT_EQ(m_sim.NetworkAddress(1), "192.168.5.20");
}

// A device that answers each request kind with the bytes a case gives.
class CRawDevice {
public:
    // The server thread reads this without a lock once a request has come in, so a test may change
    // it only while no client call is running.
    std::map<std::string, std::string> m_mapAnswers; // request element -> raw HTTP answer

    // Port 0 lets the system choose a free port, which ListenTcp stores in m_nPort. Listening
    // starts before the thread does, so Addr() and Base() can be used as soon as the object
    // exists.
    CRawDevice()
    {
        m_fd = wz::ListenTcp("127.0.0.1", 0, &m_nPort);
        m_th = std::thread([this] {
            while (!m_bStop) {
                // The short wait lets the loop look at m_bStop again about every 50 ms; an accept
                // without a limit would keep the destructor waiting in join.
                int fd = wz::AcceptTcp(m_fd, 50);
                if (fd < 0)
                    continue;
                std::string strPath, strBody;
                if (onvif::ReadHttpRequest(fd, strPath, strBody, 2000)) {
                    // The answer to any request the map has no entry for. A case therefore lists
                    // only the operations it is about, and a clock query from the client gets this
                    // empty 500.
                    std::string strAnswer = "HTTP/1.1 500 Error\r\nContent-Length: 0\r\n\r\n";
                    // Looks for the element name after a colon, whatever the prefix, so both
                    // <p:Op> and <p:Op/> match, and the closing tag matches when the opening one
                    // has attributes. If several names match, the last in map order wins.
                    for (const auto& [strOp, strRaw] : m_mapAnswers)
                        if (strBody.find(":" + strOp + ">") != std::string::npos ||
                            strBody.find(":" + strOp + "/>") != std::string::npos)
                            strAnswer = strRaw;
                    ::send(fd, strAnswer.data(), strAnswer.size(), MSG_NOSIGNAL);
                }
                ::close(fd);
            }
        });
    }
    ~CRawDevice()
    {
        // The order matters: the thread has to see the flag and end before the listening socket it
        // accepts on is closed.
        m_bStop = true;
        m_th.join();
        ::close(m_fd);
    }
    std::string Addr() const { return "http://127.0.0.1:" + std::to_string(m_nPort) + "/onvif/device_service"; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }

private:
    int m_fd = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_th;
};

// Builds a whole HTTP answer whose Content-Length fits the body. The reason phrase is just X, so
// the client has to go by the number: Http("", 401) starts with "HTTP/1.1 401 X" and has a length
// of 0.
std::string Http(const std::string& strBody, int nStatus = 200)
{
    return "HTTP/1.1 " + std::to_string(nStatus) + " X\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
           std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
}

// Wraps a body in a SOAP 1.2 envelope. The prefixes a and b stand for made-up namespaces, so the
// client can read these answers only if it finds elements by their local names.
std::string Soap(const std::string& strBody)
{
    return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"><env:Body>" +
           strBody + "</env:Body></env:Envelope>";
}

TEST(OnvifHostile, BrokenOrHostileAnswersAreRefusedWithoutHarm)
{
    CRawDevice dev;
    std::string strCaps = "<a:GetCapabilitiesResponse><a:Capabilities><b:Media><b:XAddr>" + dev.Base() +
                          "/media</b:XAddr></b:Media></a:Capabilities></a:GetCapabilitiesResponse>";
    std::string strInfo = "<a:GetDeviceInformationResponse><a:Model>X</a:Model></a:GetDeviceInformationResponse>";
    // Only the width varies between cases: 640 is good, abc is no number and -5 is out of range.
    // The height stays at 480.
    auto Profiles = [](const std::string& w) {
        return Soap("<a:GetProfilesResponse><a:Profiles token=\"p1\"><b:VideoEncoderConfiguration><b:Resolution>"
                    "<b:Width>" +
                    w + "</b:Width><b:Height>480</b:Height></b:Resolution></b:VideoEncoderConfiguration>"
                        "</a:Profiles></a:GetProfilesResponse>");
    };
    auto Uri = [](const std::string& u) {
        return Soap("<a:GetStreamUriResponse><a:MediaUri><b:Uri>" + u + "</b:Uri></a:MediaUri></a:GetStreamUriResponse>");
    };
    // 100000 opening tags and no closing one, 500000 bytes in all. A parser that calls itself for
    // each level could run out of stack on it.
    std::string strDeep;
    for (int i = 0; i < 100000; ++i)
        strDeep += "<a:x>";
    // Fully expanded, &b; is only 8 times 10 letters, so 80 characters; its size is no reason to
    // refuse it.
    std::string strLaughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                            "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]><env:Envelope xmlns:env=\"e\"><env:Body>&b;</env:Body>"
                            "</env:Envelope>";
    // Each case scripts the calls up to the one that has to fail. A bad capabilities answer needs
    // no more entries, while a bad stream address needs good answers to the three calls before it.
    struct Case {
        const char* pszName;
        std::map<std::string, std::string> answers;
        int nExpected;
    } cases[] = {
        {"all good", {{"GetCapabilities", Http(Soap(strCaps))}, {"GetDeviceInformation", Http(Soap(strInfo))},
                      {"GetProfiles", Http(Profiles("640"))}, {"GetStreamUri", Http(Uri("rtsp://127.0.0.1/x"))}},
         OVF_OK},
        {"huge answer", {{"GetCapabilities", Http(Soap(strCaps + std::string(2 * 1024 * 1024, ' ')))}},
         OVF_ERR_ANSWER},
        {"deep nesting", {{"GetCapabilities", Http(Soap(strDeep))}}, OVF_ERR_ANSWER},
        {"entity declarations", {{"GetCapabilities", Http(strLaughs)}}, OVF_ERR_ANSWER},
        {"not HTTP", {{"GetCapabilities", "SSH-2.0-OpenSSH\r\n\r\n"}}, OVF_ERR_ANSWER},
        {"cut short", {{"GetCapabilities", Http(Soap(strCaps)).substr(0, 150)}}, OVF_ERR_ANSWER},
        {"not XML", {{"GetCapabilities", Http("<<<>>>")}}, OVF_ERR_ANSWER},
        {"no answer element", {{"GetCapabilities", Http(Soap("<a:Other/>"))}}, OVF_ERR_ANSWER},
        {"media address not http",
         {{"GetCapabilities", Http(Soap("<a:GetCapabilitiesResponse><a:Capabilities><b:Media><b:XAddr>file:///etc"
                                        "</b:XAddr></b:Media></a:Capabilities></a:GetCapabilitiesResponse>"))}},
         OVF_ERR_ANSWER},
        {"width not a number", {{"GetCapabilities", Http(Soap(strCaps))}, {"GetDeviceInformation", Http(Soap(strInfo))},
                                {"GetProfiles", Http(Profiles("abc"))}},
         OVF_ERR_ANSWER},
        {"width out of range", {{"GetCapabilities", Http(Soap(strCaps))}, {"GetDeviceInformation", Http(Soap(strInfo))},
                                {"GetProfiles", Http(Profiles("-5"))}},
         OVF_ERR_ANSWER},
        {"stream address of another kind",
         {{"GetCapabilities", Http(Soap(strCaps))}, {"GetDeviceInformation", Http(Soap(strInfo))},
          {"GetProfiles", Http(Profiles("640"))}, {"GetStreamUri", Http(Uri("file:///etc/passwd"))}},
         OVF_ERR_ANSWER},
        {"HTTP 401", {{"GetCapabilities", Http("", 401)}}, OVF_ERR_AUTH},
        {"other fault", {{"GetCapabilities", Http(Soap("<env:Fault><env:Code><env:Value>env:Receiver</env:Value>"
                                                       "</env:Code></env:Fault>"), 500)}},
         OVF_ERR_FAULT},
    };
    for (const auto& c : cases) {
        dev.m_mapAnswers = c.answers;
        // Made anew for each case, so a profile count of 0 after a failure is not a leftover from
        // the case before.
        _OVF_DEV_INFO info;
        EXPECT_EQ(OVF_GetDevInfo(dev.Addr().c_str(), kUser, kPassword, &info), c.nExpected) << c.pszName;
        if (c.nExpected == OVF_OK) {
            EXPECT_EQ(info.nProfileCount, 1);
            EXPECT_EQ(info.stProfile[0].nWidth, 640);
            // The good answer names a media service only. Missing PTZ and event services are no
            // error; they show as an empty address and a flag of 0.
            EXPECT_TRUE(info.szPtzAddr.empty());
            EXPECT_EQ(info.nEventFlag, 0);
        } else {
            EXPECT_EQ(info.nProfileCount, 0) << c.pszName; // nothing half-filled
        }
    }
}

// A service that takes requests and never answers: the clock query waits
// its full time, and the call it was for is not sent after it.
TEST(OnvifHostile, ASilentServiceIsAskedOnceACall)
{
    int nPort = 0;
    const int fdListen = wz::ListenTcp("127.0.0.1", 0, &nPort);
    // Has to come before the thread starts: an ASSERT returns from the test, and destroying a
    // std::thread that was not joined ends the program. The checks after it are EXPECTs for the
    // same reason.
    ASSERT_GE(fdListen, 0);
    std::atomic<bool> bStop{false};
    std::atomic<int> nRequests{0};
    // Used by the server thread alone, which closes the sockets once the loop is over. Closing one
    // earlier would give the client a quick end of stream instead of silence.
    std::vector<int> vecHeld;
    std::thread th([&] {
        while (!bStop) {
            int fd = wz::AcceptTcp(fdListen, 50);
            if (fd < 0)
                continue;
            std::string strPath, strBody;
            // Counts complete requests only, so a connection opened without a request on it adds
            // nothing.
            if (onvif::ReadHttpRequest(fd, strPath, strBody, 2000))
                ++nRequests;
            vecHeld.push_back(fd); // held open, unanswered
        }
        for (int fd : vecHeld)
            ::close(fd);
    });
    const std::string strAddr = "http://127.0.0.1:" + std::to_string(nPort) + "/onvif/device_service";
    char caps[OVF_CAPABILITIES_SIZE];
    EXPECT_EQ(OVF_GetCapabilities(strAddr.c_str(), kUser, kPassword, caps), OVF_ERR_NET);
    // The one request is the clock query. Had GetCapabilities been sent after it, the count would
    // be 2 and the caller would have waited twice.
    EXPECT_EQ(nRequests.load(), 1);
    bStop = true;
    th.join();
    ::close(fdListen);
}

TEST(OnvifHostile, ServiceAddressesStayOnTheDeviceAsked)
{
    CRawDevice dev;
    // The answer names another host (a device behind address translation,
    // or one that would have our credentials sent elsewhere).
    dev.m_mapAnswers = {
        {"GetCapabilities", Http(Soap("<a:GetCapabilitiesResponse><a:Capabilities><b:Media><b:XAddr>"
                                      "http://10.20.30.40:8080/onvif/media</b:XAddr></b:Media><b:PTZ><b:XAddr>" +
                                      dev.Base() + "/onvif/ptz</b:XAddr></b:PTZ></a:Capabilities>"
                                                   "</a:GetCapabilitiesResponse>"))},
        {"GetDeviceInformation", Http(Soap("<a:GetDeviceInformationResponse/>"))},
        {"GetProfiles", Http(Soap("<a:GetProfilesResponse><a:Profiles token=\"p\"/></a:GetProfilesResponse>"))},
        {"GetStreamUri", Http(Soap("<a:GetStreamUriResponse><a:MediaUri><b:Uri>rtsp://10.20.30.40/s</b:Uri>"
                                   "</a:MediaUri></a:GetStreamUriResponse>"))},
    };
    _OVF_DEV_INFO info;
    // The call succeeds although the device information is empty and the profile has no encoder
    // settings; these parts are optional to the client.
    ASSERT_EQ(OVF_GetDevInfo(dev.Addr().c_str(), kUser, kPassword, &info), OVF_OK);
    EXPECT_EQ(info.szMediaAddr, dev.Base() + "/onvif/media");
    EXPECT_EQ(info.szPtzAddr, dev.Base() + "/onvif/ptz");
}

TEST(OnvifHostile, ChunkedAnswersAreReassembled)
{
    CRawDevice dev;
    std::string strBody = Soap("<a:GetCapabilitiesResponse><a:Capabilities><b:Media><b:XAddr>" + dev.Base() +
                               "/media</b:XAddr></b:Media></a:Capabilities></a:GetCapabilitiesResponse>");
    std::string strChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Cuts the body every 50 bytes without regard to tags, so the XML can be read only after the
    // pieces are joined. The last substr simply returns what is left.
    for (size_t i = 0; i < strBody.size(); i += 50) {
        std::string strPart = strBody.substr(i, 50);
        char szLen[16];
        // Chunk sizes are written in hexadecimal, so a full piece of 50 bytes is announced as 32.
        // A client that read the size as decimal would lose its place after the first chunk.
        std::snprintf(szLen, sizeof szLen, "%zx\r\n", strPart.size());
        strChunked += szLen + strPart + "\r\n";
    }
    // A chunk of size 0 ends the body; without it the answer would count as cut short.
    strChunked += "0\r\n\r\n";
    dev.m_mapAnswers = {{"GetCapabilities", strChunked}};
    char caps[OVF_CAPABILITIES_SIZE];
    EXPECT_EQ(OVF_GetCapabilities(dev.Addr().c_str(), kUser, kPassword, caps), OVF_OK);
    EXPECT_EQ(std::string(caps), dev.Base() + "/media");
}

TEST(OnvifSoap, SafetyScanAndDigest)
{
    // The first three need a scan that knows quotes, comments and CDATA, since the > and the tags
    // inside them do not count. The others have a document type, a closing tag with nothing open,
    // and a quote that never ends.
    struct Case {
        const char* pszXml;
        bool bSafe;
    } cases[] = {
        {"<a><b/><c x='>'>t</c></a>", true},
        {"<?xml version='1.0'?><!-- <x><x><x> --><a/>", true},
        {"<a><![CDATA[<x><x>]]></a>", true},
        {"<!DOCTYPE a><a/>", false},
        {"</a>", false},
        {"<a x='unterminated>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(onvif::IsSafeXml(c.pszXml), c.bSafe) << c.pszXml;
    std::string strNested;
    for (int i = 0; i < 49; ++i)
        strNested += "<a>";
    EXPECT_FALSE(onvif::IsSafeXml(strNested));
    // Dropping 6 of the 147 characters leaves 47 open tags, which pass, while 49 do not. It also
    // shows that the scan does not ask for elements to be closed; that is left to the parser.
    EXPECT_TRUE(onvif::IsSafeXml(strNested.substr(3 * 2)));

    // The WS-Security example digest (nonce, created and password of the
    // OASIS username token profile).
    std::string strNonce;
    // The nonce travels as Base64 but the digest is made over its decoded bytes, so it is decoded
    // first.
    ASSERT_TRUE(onvif::FromBase64("LKqI6G/AikKCQrN0zqZFlg==", strNonce));
    EXPECT_EQ(onvif::PasswordDigest(strNonce, "2010-09-16T07:50:45Z", "userpassword"),
              "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
}

} // namespace

// Cameras whose clock is far from ours: the client asks the camera's time
// (no login needed) and signs its digests with it; the simulator refuses a
// digest made with a clock more than five minutes off its own.
TEST(OnvifDeviceClock, DigestsAreSignedWithTheCamerasOwnClock)
{
    // An hour off in one direction, a week off in the other, and no difference as the control. The
    // casts give the list a single element type, which the loop needs.
    for (int64_t nSkew : {int64_t(3600), int64_t(-7 * 86400), int64_t(0)}) {
        SCOPED_TRACE(nSkew);
        COnvifDeviceSim sim;
        COnvifDeviceSim::Options opt;
        opt.strPassword = kPassword;
        opt.nClockSkewS = nSkew;
        opt.bDiscovery = false;
        ASSERT_TRUE(sim.Start(opt));
        const std::string strAddr = sim.DeviceAddr(1);

        // Signed by our clock: refused unless the clocks agree.
        int nStatus = 0;
        std::string strReply;
        // HttpResult::Ok means only that an answer came back. A refusal is Ok as well and has to
        // be read from the status or the fault text.
        ASSERT_EQ(onvif::HttpPost(strAddr, "", onvif::Envelope("<tds:GetDeviceInformation/>", kUser, kPassword),
                                  nStatus, strReply),
                  onvif::HttpResult::Ok);
        // Compares two truth values: a refusal is expected exactly when the skew is not 0, so the
        // control case also fails if the digest is refused there.
        EXPECT_EQ(strReply.find("NotAuthorized") != std::string::npos, nSkew != 0) << strReply;

        // The time needs no login and tells the camera's clock.
        ASSERT_EQ(onvif::HttpPost(strAddr, "", onvif::Envelope("<tds:GetSystemDateAndTime/>"), nStatus, strReply),
                  onvif::HttpResult::Ok);
        EXPECT_EQ(nStatus, 200);
        EXPECT_NE(strReply.find("UTCDateTime"), std::string::npos);

        _OVF_DEV_INFO info;
        // The same login that was just refused for a skewed clock works through the client, which
        // signs with the camera's time.
        EXPECT_EQ(OVF_GetDevInfo(strAddr.c_str(), kUser, kPassword, &info), OVF_OK);
        EXPECT_GT(info.nProfileCount, 0);
        // Correcting the clock must not blur the errors: a wrong password is still reported as a
        // login error at each skew.
        EXPECT_EQ(OVF_GetDevInfo(strAddr.c_str(), kUser, "wrong", &info), OVF_ERR_AUTH);
    }
}

// The event service as the ONVIF Core has it: requests carry WS-Addressing
// Action, MessageID, To and the subscription's reference parameters, and
// answers carry their Action; addressing headers that name another action
// or address are refused. A request without a wsa:Action (its action in the
// HTTP Content-Type, as SOAP 1.2 allows and cameras accept) is taken when
// that action is the operation's.
TEST(OnvifEventAddressing, EventRequestsWithWrongAddressingAreRefusedAndAnswersCarryTheirAction)
{
    COnvifDeviceSim sim;
    COnvifDeviceSim::Options opt;
    opt.strPassword = kPassword;
    opt.bDiscovery = false;
    ASSERT_TRUE(sim.Start(opt));
    _OVF_DEV_INFO info;
    ASSERT_EQ(OVF_GetDevInfo(sim.DeviceAddr(1).c_str(), kUser, kPassword, &info), OVF_OK);
    const std::string strEvents = info.szEventAddr;
    const std::string strAction =
        "http://www.onvif.org/ver10/events/wsdl/EventPortType/CreatePullPointSubscriptionRequest";
    const std::string strBody = "<tev:CreatePullPointSubscription><tev:InitialTerminationTime>PT120S"
                                "</tev:InitialTerminationTime></tev:CreatePullPointSubscription>";
    int nStatus = 0;
    std::string strReply;
    // strHttpAction goes into the HTTP header and strHeader into the envelope. Each case is wrong
    // in one place only, by a few characters added to an otherwise right value.
    struct SCase {
        const char* pszName;
        std::string strHttpAction, strHeader;
    } refused[] = {
        {"wsa:To of another address", strAction, onvif::AddressingHeader(strAction, strEvents + "/x")},
        {"wsa:Action of another operation", strAction, onvif::AddressingHeader(strAction + "x", strEvents)},
        {"no wsa:Action, HTTP action of another operation", strAction + "x", ""},
    };
    for (const auto& c : refused) {
        ASSERT_EQ(onvif::HttpPost(strEvents, c.strHttpAction, onvif::Envelope(strBody, kUser, kPassword, c.strHeader),
                                  nStatus, strReply),
                  onvif::HttpResult::Ok);
        EXPECT_EQ(nStatus, 400) << c.pszName;
        EXPECT_NE(strReply.find("wsa:MessageAddressingHeaderRequired"), std::string::npos) << strReply;
    }
    // A refused request must not leave a subscription behind; the counts of 1 and 2 below build on
    // this.
    EXPECT_EQ(sim.SubscriptionCount(), 0);

    ASSERT_EQ(onvif::HttpPost(strEvents, strAction,
                              onvif::Envelope(strBody, kUser, kPassword, onvif::AddressingHeader(strAction, strEvents)),
                              nStatus, strReply),
              onvif::HttpResult::Ok);
    ASSERT_EQ(nStatus, 200) << strReply;
    TiXmlDocument doc;
    ASSERT_TRUE(onvif::ParseXml(strReply, doc));
    const TiXmlElement* pHeader = onvif::Child(doc.RootElement(), "Header");
    EXPECT_EQ(onvif::Text(onvif::Child(pHeader, "Action")),
              "http://www.onvif.org/ver10/events/wsdl/EventPortType/CreatePullPointSubscriptionResponse");
    const TiXmlElement* pResp = onvif::Child(onvif::SoapBody(doc), "CreatePullPointSubscriptionResponse");
    // The subscription is identified by a reference parameter, which a client has to send back in
    // the header of its later requests.
    EXPECT_TRUE(onvif::Child(onvif::Child(onvif::Child(pResp, "SubscriptionReference"), "ReferenceParameters"),
                             "SubscriptionId"));
    int64_t nNow = 0, nEnd = 0;
    ASSERT_TRUE(onvif::ParseUtcText(onvif::Text(onvif::Child(pResp, "CurrentTime")), nNow));
    ASSERT_TRUE(onvif::ParseUtcText(onvif::Text(onvif::Child(pResp, "TerminationTime")), nEnd));
    // PT120S was asked for. Both times are read as whole seconds, so rounding may move the
    // difference by one either way.
    EXPECT_GE(nEnd - nNow, 119);
    EXPECT_LE(nEnd - nNow, 121);
    EXPECT_EQ(sim.SubscriptionCount(), 1);

    // The same without any addressing header: the action travels in the
    // Content-Type only, as a widely used client library sends it.
    ASSERT_EQ(onvif::HttpPost(strEvents, strAction, onvif::Envelope(strBody, kUser, kPassword), nStatus, strReply),
              onvif::HttpResult::Ok);
    ASSERT_EQ(nStatus, 200) << strReply;
    // The first subscription is still open, so this one adds to it.
    EXPECT_EQ(sim.SubscriptionCount(), 2);
    {
        // pResp points into the tree of doc and is used again further down, so this answer is
        // parsed into a document of its own.
        TiXmlDocument doc2;
        ASSERT_TRUE(onvif::ParseXml(strReply, doc2));
        const TiXmlElement* pResp2 = onvif::Child(onvif::SoapBody(doc2), "CreatePullPointSubscriptionResponse");
        const std::string strSub2 =
            onvif::Text(onvif::Child(onvif::Child(pResp2, "SubscriptionReference"), "Address"));
        const std::string strPull2 = "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest";
        // A timeout of PT0S makes the pull return at once although no alarm was raised; an empty
        // answer is enough here.
        ASSERT_EQ(onvif::HttpPost(strSub2, strPull2,
                                  onvif::Envelope("<tev:PullMessages><tev:Timeout>PT0S</tev:Timeout>"
                                                  "<tev:MessageLimit>1</tev:MessageLimit></tev:PullMessages>",
                                                  kUser, kPassword),
                                  nStatus, strReply),
                  onvif::HttpResult::Ok);
        EXPECT_EQ(nStatus, 200) << strReply;
        EXPECT_NE(strReply.find("PullMessagesResponse"), std::string::npos) << strReply;
    }

    // A pull point asked without its reference parameter refuses too.
    const std::string strSub = onvif::Text(onvif::Child(onvif::Child(pResp, "SubscriptionReference"), "Address"));
    const std::string strPull = "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest";
    // Unlike the pull above, this one has an addressing header, with the right Action and To but
    // no SubscriptionId. Once the header is there, it has to be complete.
    ASSERT_EQ(onvif::HttpPost(strSub, strPull,
                              onvif::Envelope("<tev:PullMessages><tev:Timeout>PT1S</tev:Timeout><tev:MessageLimit>4"
                                              "</tev:MessageLimit></tev:PullMessages>",
                                              kUser, kPassword, onvif::AddressingHeader(strPull, strSub)),
                              nStatus, strReply),
              onvif::HttpResult::Ok);
    EXPECT_EQ(nStatus, 400);
    EXPECT_NE(strReply.find("SubscriptionId"), std::string::npos) << strReply;
}

// What the client is tested against answers as the ONVIF schemas require:
// the required elements are there, faults name a declared prefix, and a
// probe match identifies its device.
TEST(OnvifSimulatorConformance, AnswersCarryTheElementsTheSchemasRequire)
{
    COnvifDeviceSim sim;
    // Discovery is not switched off here as in the tests above, because the last part sends a
    // probe.
    COnvifDeviceSim::Options opt;
    opt.strPassword = kPassword;
    ASSERT_TRUE(sim.Start(opt));
    const std::string strDev = sim.DeviceAddr(1);
    // Replaces the last part of the device address by media, which gives the media service of the
    // same camera.
    const std::string strMedia = strDev.substr(0, strDev.rfind('/')) + "/media";
    struct SCase {
        std::string strUrl;
        const char* pszBody;
        std::vector<const char*> required;
    } cases[] = {
        {strDev,
         "<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>",
         {"WSSubscriptionPolicySupport", "WSPullPointSupport", "WSPausableSubscriptionManagerInterfaceSupport",
          "StreamingCapabilities", "RTP_RTSP_TCP"}},
        {strMedia, "<trt:GetProfiles/>", {"Name", "UseCount", "Quality", "Multicast", "SessionTimeout"}},
        {strMedia,
         "<trt:GetStreamUri><trt:ProfileToken>main</trt:ProfileToken></trt:GetStreamUri>",
         {"InvalidAfterConnect", "InvalidAfterReboot", "Timeout"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszBody);
        int nStatus = 0;
        std::string strReply;
        ASSERT_EQ(onvif::HttpPost(c.strUrl, "", onvif::Envelope(c.pszBody, kUser, kPassword), nStatus, strReply),
                  onvif::HttpResult::Ok);
        ASSERT_EQ(nStatus, 200) << strReply;
        TiXmlDocument doc;
        ASSERT_TRUE(onvif::ParseXml(strReply, doc));
        // Where the answer has encoder settings, the names are looked up inside them; a Name or
        // similar elsewhere in the profile would otherwise satisfy the check. The other answers
        // are searched from the body down.
        const TiXmlElement* pVec = onvif::Descendant(onvif::SoapBody(doc), "VideoEncoderConfiguration");
        for (const char* pszName : c.required)
            EXPECT_TRUE(onvif::Descendant(pVec ? pVec : onvif::SoapBody(doc), pszName)) << pszName;
    }

    // A fault's subcode prefix is declared in the answer.
    int nStatus = 0;
    std::string strReply;
    ASSERT_EQ(onvif::HttpPost(strDev, "", onvif::Envelope("<tds:GetDeviceInformation/>", kUser, "wrong"), nStatus,
                              strReply),
              onvif::HttpResult::Ok);
    // The prefix stands in the text of the fault, where an XML parser does not check that it is
    // declared, so the declaration is looked for separately.
    ASSERT_NE(strReply.find("ter:NotAuthorized"), std::string::npos);
    EXPECT_NE(strReply.find("xmlns:ter="), std::string::npos);

    // A probe match: MessageID, RelatesTo our probe, tds:Device among the
    // types, scopes, and a UUID address.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(sim.DiscoveryPort()));
    // A new id for the probe, so that RelatesTo can only match if the simulator copied it from
    // this request.
    const std::string strId = onvif::NewUuidUrn();
    const std::string strProbe =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
        "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
        "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"><s:Header><a:MessageID>" +
        strId + "</a:MessageID></s:Header><s:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types>"
                "</d:Probe></s:Body></s:Envelope>";
    // Sent straight to the simulator's port on loopback instead of to a multicast group, so the
    // test does not depend on the machine's network.
    ASSERT_EQ(sendto(fd, strProbe.data(), strProbe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(strProbe.size()));
    pollfd pfd{fd, POLLIN, 0};
    // Limits the wait to 5 seconds; recv alone would hang the test if no answer came.
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);
    char buf[8192];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    close(fd);
    ASSERT_GT(n, 0);
    TiXmlDocument doc;
    // recv adds no terminating zero, so the text is built from the number of bytes received.
    ASSERT_TRUE(onvif::ParseXml(std::string(buf, size_t(n)), doc));
    const TiXmlElement* pHeader = onvif::Child(doc.RootElement(), "Header");
    // rfind with position 0 tries only the start of the string: it gives 0 when the text begins
    // with the prefix and npos otherwise.
    EXPECT_EQ(onvif::Text(onvif::Child(pHeader, "MessageID")).rfind("urn:uuid:", 0), 0u);
    EXPECT_EQ(onvif::Text(onvif::Child(pHeader, "RelatesTo")), strId);
    EXPECT_EQ(onvif::Text(onvif::Child(pHeader, "To")),
              "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous");
    const TiXmlElement* pSeq = onvif::Child(pHeader, "AppSequence");
    ASSERT_TRUE(pSeq);
    // The leading 0 turns an empty value into the number 0, which fails the check; stoul on an
    // empty string would throw instead.
    EXPECT_GT(std::stoul("0" + onvif::Attr(pSeq, "InstanceId")), 0u);
    EXPECT_GE(std::stoul("0" + onvif::Attr(pSeq, "MessageNumber")), 1u);
    const TiXmlElement* pMatch = onvif::Descendant(onvif::SoapBody(doc), "ProbeMatch");
    ASSERT_TRUE(pMatch);
    EXPECT_NE(onvif::Text(onvif::Child(pMatch, "Types")).find("tds:Device"), std::string::npos);
    EXPECT_NE(onvif::Text(onvif::Child(pMatch, "Scopes")).find("onvif://www.onvif.org/"), std::string::npos);
    // The address sits deeper inside the match, within its endpoint reference, so a search of the
    // direct children would miss it.
    const std::string strAddr = onvif::Text(onvif::Descendant(pMatch, "Address"));
    EXPECT_EQ(strAddr.size(), 45u) << strAddr; // "urn:uuid:" and 36 characters
    EXPECT_EQ(strAddr.rfind("urn:uuid:", 0), 0u);
}
