// Stream addresses by connection mode and device kind, the kind a request
// opens, and texts that could change an address's meaning.
#include "video/StreamAddress.h"

#include <gtest/gtest.h>

namespace {

// Fills every field that the modes below read, so a test can spoil one field and know what caused
// the refusal. Channel 3 is the "-3" that ends the recorder addresses of the GXL and peer-to-peer
// rows.
_DEV_INFO Dev(const std::string& strRes)
{
    _DEV_INFO d;
    d.IPAddr = "10.1.2.3";
    d.VideoPort = 554;
    d.Resolution = strRes;
    d.CurNVRChannel = 3;
    d.DevId = "DEV123";
    d.p2pSvr = "p2p.example";
    d.p2pSvrList = "a.example,b.example";
    return d;
}

// In each row one of pszUrl and pszName is empty. The test compares both, so a builder that also
// filled the other one would fail.
struct SCase {
    int nMode;
    int nType;
    const char* pszRes;
    const char* pszUrl;
    const char* pszName;
};

TEST(StreamAddress, ByModeAndKind)
{
    const SCase cases[] = {
        {VISIT_RTSP, DEV_TYPE_CAMERA, "", "rtsp://10.1.2.3:554/mpeg4", ""},
        {VISIT_RTSP, DEV_TYPE_CAMERA, "cif", "rtsp://10.1.2.3:554/mpeg4cif", ""},
        {VISIT_RTSP, DEV_TYPE_VIDEO_SERVER, "", "rtsp://10.1.2.3:554/h264-", ""},
        {VISIT_RTSP, DEV_TYPE_NVR, "cif", "rtsp://10.1.2.3:554/h264cif", ""},
        {VISIT_GXL, DEV_TYPE_NVR, "", "gxl://10.1.2.3:554/mpeg4-3", ""},
        {VISIT_GXL, DEV_TYPE_NVR, "cif", "gxl://10.1.2.3:554/mpeg4cif-3", ""},
        {VISIT_GXL, DEV_TYPE_CAMERA, "cif", "gxl://10.1.2.3:554/mpeg4cif", ""},
        {VISIT_GXL, DEV_TYPE_VIDEO_SERVER, "cif", "gxl://10.1.2.3:554/h264cif", ""},
        {VISIT_GXL, DEV_TYPE_VIDEO_SERVER, "", "gxl://10.1.2.3:554/h264-", ""},
        {VISIT_NAT, DEV_TYPE_CAMERA, "cif", "", "mpeg4cif"},
        {VISIT_NAT, DEV_TYPE_NVR, "", "", "mpeg4"},
        {VISIT_NAT, DEV_TYPE_NVR, "cif", "", "mpeg4cif"},
        // Peer-to-peer always opens the sub stream.
        {VISIT_P2P, DEV_TYPE_NVR, "", "p2p://DEV123@p2p.example/mpeg4cif#a.example,b.example-3", ""},
        {VISIT_P2P, DEV_TYPE_CAMERA, "", "p2p://DEV123@p2p.example/mpeg4cif#a.example,b.example", ""},
    };
    for (const SCase& c : cases) {
        SStreamAddress a;
        ASSERT_TRUE(BuildStreamAddress(c.nMode, c.nType, Dev(c.pszRes), a)) << c.pszUrl << c.pszName;
        EXPECT_EQ(a.strUrl, c.pszUrl);
        EXPECT_EQ(a.strStreamName, c.pszName);
    }
}

TEST(StreamAddress, KindOpened)
{
    EXPECT_EQ(WantedStreamKind(VISIT_RTSP, ""), STREAM_MAIN);
    EXPECT_EQ(WantedStreamKind(VISIT_RTSP, "cif"), STREAM_SUB);
    // "d1" opens the main stream, just as an empty resolution does.
    EXPECT_EQ(WantedStreamKind(VISIT_GXL, "d1"), STREAM_MAIN);
    // The peer-to-peer address is the sub stream whatever is asked, and the
    // slot records what really plays.
    EXPECT_EQ(WantedStreamKind(VISIT_P2P, ""), STREAM_SUB);
}

TEST(StreamAddress, UnsafeTextsAreRefused)
{
    struct SBad {
        int nMode;
        _DEV_INFO d;
    };
    std::vector<SBad> bad;
    // Each case starts from a valid record and its function changes at most one field. The
    // parameter is auto because every lambda has a type of its own.
    auto add = [&](int nMode, auto fn) {
        _DEV_INFO d = Dev("");
        fn(d);
        bad.push_back({nMode, d});
    };
    add(VISIT_RTSP, [](_DEV_INFO& d) { d.IPAddr = "evil@10.0.0.1"; });
    add(VISIT_RTSP, [](_DEV_INFO& d) { d.IPAddr = "10.0.0.1/x"; });
    add(VISIT_RTSP, [](_DEV_INFO& d) { d.IPAddr = ""; });
    add(VISIT_GXL, [](_DEV_INFO& d) { d.IPAddr = "10.0.0.1\r\nX: y"; });
    add(VISIT_RTSP, [](_DEV_INFO& d) { d.Resolution = "../../x"; });
    add(VISIT_NAT, [](_DEV_INFO& d) { d.Resolution = "waytoolongtext"; });
    // The id stands before the "@" and the server list after the "#", so neither may bring its own
    // separator.
    add(VISIT_P2P, [](_DEV_INFO& d) { d.DevId = "a@b"; });
    add(VISIT_P2P, [](_DEV_INFO& d) { d.p2pSvrList = "x#y"; });
    // The record is left valid here: the unknown mode alone must cause the refusal.
    add(7, [](_DEV_INFO&) {});
    for (const SBad& b : bad) {
        SStreamAddress a;
        // A refusal must also empty the result, or a caller reusing the structure could open the
        // previous address.
        a.strUrl = "stale";
        EXPECT_FALSE(BuildStreamAddress(b.nMode, DEV_TYPE_CAMERA, b.d, a)) << b.d.IPAddr << " " << b.d.Resolution;
        EXPECT_TRUE(a.strUrl.empty());
    }
}

} // namespace
