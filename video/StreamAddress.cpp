/*
 * Builds a stream address from a device record after checking the texts that go into it, so that
 * no field can change the address's structure. The connection mode picks the scheme, the device
 * kind the path. NAT yields a stream name instead of a URL.
 */
#include "video/StreamAddress.h"

#include "devices/conn/DevConnections.h"

#include <cstdio>
#include <cstring>

namespace {

bool AllOf(const std::string& s, const char* pszExtra)
{
    for (unsigned char c : s) {
        const bool bAlnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Zero is excluded because strchr also finds the terminator. An empty text passes, so a
        // caller that needs one must test for it.
        if (!bAlnum && !(pszExtra && c != 0 && std::strchr(pszExtra, c)))
            return false;
    }
    return true;
}

std::string Format(const char* pszFmt, auto... args)
{
    char sz[2048];
    std::snprintf(sz, sizeof(sz), pszFmt, args...);
    return sz;
}

} // namespace

bool IsSafeHostText(const std::string& strText)
{
    return !strText.empty() && AllOf(strText, ".-:_");
}

bool IsSafeResolutionText(const std::string& strText)
{
    return AllOf(strText, nullptr);
}

int WantedStreamKind(int nVisitMod, const std::string& strResolution)
{
    if (nVisitMod == VISIT_P2P || strResolution == "cif")
        return STREAM_SUB;
    return STREAM_MAIN;
}

bool BuildStreamAddress(int nVisitMod, int nDevType, const _DEV_INFO& d, SStreamAddress& out)
{
    out = {};
    const std::string& R = d.Resolution;
    if (!IsSafeResolutionText(R))
        return false;
    const bool bCif = R == "cif";
    const char* h = d.IPAddr.c_str();
    switch (nVisitMod) {
    case VISIT_RTSP:
    case VISIT_GXL: {
        if (!IsSafeHostText(d.IPAddr))
            return false;
        const bool bRtsp = nVisitMod == VISIT_RTSP;
        const char* s = bRtsp ? "rtsp" : "gxl";
        if (!bRtsp && nDevType == DEV_TYPE_NVR)
            out.strUrl = Format("gxl://%s:%d/mpeg4%s-%d", h, d.VideoPort, R.c_str(), d.CurNVRChannel);
        else if (nDevType == DEV_TYPE_CAMERA)
            out.strUrl = Format("%s://%s:%d/mpeg4%s", s, h, d.VideoPort, R.c_str());
        else if (bCif)
            out.strUrl = Format("%s://%s:%d/h264cif", s, h, d.VideoPort);
        else
            out.strUrl = Format("%s://%s:%d/h264-%s", s, h, d.VideoPort, R.c_str());
        return true;
    }
    case VISIT_NAT:
        if (nDevType == DEV_TYPE_CAMERA)
            out.strStreamName = "mpeg4" + R;
        else
            out.strStreamName = bCif ? "mpeg4cif" : "mpeg4";
        // The stream name travels in a 10-byte field.
        return out.strStreamName.size() < 10;
    // The path is fixed to "cif" whatever Resolution says, in step with WantedStreamKind.
    case VISIT_P2P:
        if (!IsSafeP2pField(d.DevId) || !IsSafeP2pField(d.p2pSvr) || !IsSafeP2pField(d.p2pSvrList))
            return false;
        if (nDevType == DEV_TYPE_NVR)
            out.strUrl = Format("p2p://%s@%s/mpeg4%s#%s-%d", d.DevId.c_str(), d.p2pSvr.c_str(), "cif",
                                d.p2pSvrList.c_str(), d.CurNVRChannel);
        else
            out.strUrl =
                Format("p2p://%s@%s/mpeg4%s#%s", d.DevId.c_str(), d.p2pSvr.c_str(), "cif", d.p2pSvrList.c_str());
        return true;
    default:
        return false;
    }
}
