/*
 * Builds the text that opens a device's stream by choosing a format from the device kind first and
 * its connection mode second. The host and P2P fields are checked once at the start, and each
 * branch joins the check it depends on with the length test in Format. Modes that use NAT yield a
 * bare stream name instead of a URL. One flag gathers the outcome, and a failed build leaves the
 * result empty.
 */
#include "recording/RecStreamAddress.h"

#include "devices/conn/DevConnections.h"

#include <cstdio>

namespace {

// snprintf returns the length the whole text needs, so a text over nMax is refused instead of
// being cut short. nMax must stay below the buffer size for this to hold.
template <class... A>
bool Format(std::string& out, size_t nMax, const char* pszFmt, A... args)
{
    char sz[4096];
    const int n = std::snprintf(sz, sizeof(sz), pszFmt, args...);
    if (n < 0 || static_cast<size_t>(n) > nMax)
        return false;
    out = sz;
    return true;
}

} // namespace

bool BuildRecordStreamAddress(const _DEV_INFO& d, int nStreamType, SStreamAddress& out)
{
    out = {};
    const bool bMain = nStreamType == STREAM_MAIN;
    const char* h = d.IPAddr.c_str();
    const bool bHostOk = IsSafeHostText(d.IPAddr);
    const bool bP2pOk = IsSafeP2pField(d.DevId) && IsSafeP2pField(d.p2pSvr) && IsSafeP2pField(d.p2pSvrList);
    bool bOk = false;
    if (d.DevType == DEV_TYPE_CAMERA) {
        switch (d.VisitMod) {
        case VISIT_RTSP:
        case VISIT_GXL:
            bOk = bHostOk && Format(out.strUrl, REC_MAX_URL, "%s://%s:%d/mpeg4%s",
                                    d.VisitMod == VISIT_RTSP ? "rtsp" : "gxl", h, d.VideoPort, bMain ? "" : "cif");
            break;
        case VISIT_NAT:
            // The host is not part of the result here, so its check does not count.
            out.strStreamName = bMain ? "mpeg4" : "mpeg4cif";
            bOk = true;
            break;
        case VISIT_P2P:
            bOk = bP2pOk && Format(out.strUrl, REC_MAX_URL, "p2p://%s@%s/mpeg4%s#%s", d.DevId.c_str(),
                                   d.p2pSvr.c_str(), bMain ? "" : "cif", d.p2pSvrList.c_str());
            break;
        default:
            break;
        }
    } else if (d.DevType == DEV_TYPE_VIDEO_SERVER) {
        // A video server's stream follows its Resolution text, whatever
        // type is asked for.
        if (!IsSafeResolutionText(d.Resolution))
            return false;
        // The small picture has no hyphen: "cif" gives h264cif, while "d1" would give h264-d1.
        const bool bCif = d.Resolution == "cif";
        const std::string strName = bCif ? std::string("h264cif") : "h264-" + d.Resolution;
        switch (d.VisitMod) {
        case VISIT_RTSP:
        case VISIT_GXL:
            bOk = bHostOk && Format(out.strUrl, REC_MAX_URL, "%s://%s:%d/%s",
                                    d.VisitMod == VISIT_RTSP ? "rtsp" : "gxl", h, d.VideoPort, strName.c_str());
            break;
        case VISIT_NAT:
            out.strStreamName = strName;
            bOk = strName.size() <= REC_MAX_NAT_NAME;
            break;
        default:
            break;
        }
    } else if (d.DevType == DEV_TYPE_NVR) {
        // Recorder addresses end in the channel number, as in mpeg4cif#list-3 for the sub stream
        // of channel 3.
        if (d.VisitMod == VISIT_P2P)
            bOk = bP2pOk && Format(out.strUrl, REC_MAX_URL, "p2p://%s@%s/mpeg4%s#%s-%d", d.DevId.c_str(),
                                   d.p2pSvr.c_str(), bMain ? "" : "cif", d.p2pSvrList.c_str(), d.CurNVRChannel);
        else if (d.VisitMod >= VISIT_RTSP && d.VisitMod <= VISIT_NAT)
            // A recorder channel is reached by the maker's own scheme in
            // every other mode.
            bOk = bHostOk && Format(out.strUrl, REC_MAX_URL, "gxl://%s:%d/mpeg4%s-%d", h, d.VideoPort,
                                    bMain ? "" : "cif", d.CurNVRChannel);
    }
    // A NAT name is stored before its length is tested, so a refused one must be wiped here.
    if (!bOk)
        out = {};
    return bOk;
}
