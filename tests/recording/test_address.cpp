// The addresses the recording engine opens, by device kind and mode.
#include "recording/RecStreamAddress.h"

#include <gtest/gtest.h>

namespace {

struct SAddrCase {
    int nDevType;
    int nVisitMod;
    int nStreamType;
    const char* pszResolution;
    const char* pszUrl; // "" with a NAT name, null when refused
    const char* pszNatName;
};

TEST(RecStreamAddress, TableByKindAndMode)
{
    const SAddrCase cases[] = {
        {DEV_TYPE_CAMERA, VISIT_RTSP, STREAM_MAIN, "", "rtsp://10.0.0.5:554/mpeg4", ""},
        {DEV_TYPE_CAMERA, VISIT_RTSP, STREAM_SUB, "", "rtsp://10.0.0.5:554/mpeg4cif", ""},
        {DEV_TYPE_CAMERA, VISIT_GXL, STREAM_SUB, "", "gxl://10.0.0.5:554/mpeg4cif", ""},
        {DEV_TYPE_CAMERA, VISIT_NAT, STREAM_SUB, "", "", "mpeg4cif"},
        {DEV_TYPE_CAMERA, VISIT_P2P, STREAM_MAIN, "", "p2p://DEV1@p2p.example/mpeg4#s1", ""},
        // A video server follows its Resolution whatever type is asked.
        {DEV_TYPE_VIDEO_SERVER, VISIT_RTSP, STREAM_SUB, "10", "rtsp://10.0.0.5:554/h264-10", ""},
        {DEV_TYPE_VIDEO_SERVER, VISIT_GXL, STREAM_MAIN, "cif", "gxl://10.0.0.5:554/h264cif", ""},
        {DEV_TYPE_VIDEO_SERVER, VISIT_NAT, STREAM_MAIN, "10", "", "h264-10"},
        {DEV_TYPE_VIDEO_SERVER, VISIT_P2P, STREAM_MAIN, "10", nullptr, nullptr},
        // A recorder channel gets the maker's scheme even over RTSP.
        {DEV_TYPE_NVR, VISIT_RTSP, STREAM_SUB, "", "gxl://10.0.0.5:554/mpeg4cif-3", ""},
        {DEV_TYPE_NVR, VISIT_NAT, STREAM_MAIN, "", "gxl://10.0.0.5:554/mpeg4-3", ""},
        {DEV_TYPE_NVR, VISIT_P2P, STREAM_SUB, "", "p2p://DEV1@p2p.example/mpeg4cif#s1-3", ""},
        {DEV_TYPE_DECODER, VISIT_RTSP, STREAM_MAIN, "", nullptr, nullptr},
    };
    for (const SAddrCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.nDevType) + "/" + std::to_string(c.nVisitMod) + "/" +
                     std::to_string(c.nStreamType));
        _DEV_INFO d;
        d.DevType = c.nDevType;
        d.VisitMod = c.nVisitMod;
        d.IPAddr = "10.0.0.5";
        d.VideoPort = 554;
        d.Resolution = c.pszResolution;
        d.DevId = "DEV1";
        d.p2pSvr = "p2p.example";
        d.p2pSvrList = "s1";
        d.CurNVRChannel = 3;
        SStreamAddress out;
        const bool bOk = BuildRecordStreamAddress(d, c.nStreamType, out);
        ASSERT_EQ(bOk, c.pszUrl != nullptr);
        if (bOk) {
            EXPECT_EQ(out.strUrl, c.pszUrl);
            EXPECT_EQ(out.strStreamName, c.pszNatName);
        }
    }
}

TEST(RecStreamAddress, RefusesUnsafeOrOverlongTexts)
{
    _DEV_INFO d;
    d.DevType = DEV_TYPE_CAMERA;
    d.VisitMod = VISIT_RTSP;
    d.VideoPort = 554;
    SStreamAddress out;
    d.IPAddr = "evil@host/x";
    EXPECT_FALSE(BuildRecordStreamAddress(d, STREAM_MAIN, out));
    d.VisitMod = VISIT_P2P;
    d.IPAddr = "10.0.0.5";
    d.DevId = "DEV1";
    d.p2pSvr = "p2p.example";
    d.p2pSvrList = std::string(1000, 'a');
    EXPECT_FALSE(BuildRecordStreamAddress(d, STREAM_MAIN, out)) << "cut addresses are refused";
    EXPECT_TRUE(out.strUrl.empty());
}

} // namespace
