// ONVIF cameras hosted by the simulator: one tools/onvifsim camera per
// address after the devices' addresses, found through a WS-Discovery
// search address whose probes every camera answers from its own address.
#include "tools/devsim/DevSimInternal.h"

#include "tools/onvifsim/COnvifDeviceSim.h"

#include <sys/socket.h>
#include <unistd.h>

using namespace devsim;

// Runs after the devices exist, since addresses and shared ports come from them, and before
// StartRtsp, which reads the three parallel vectors filled here. False stops at the first camera
// that fails.
bool CDevSim::StartOnvif(std::string* pError)
{
    if (m_opt.nOnvifCameras <= 0)
        return true;
    auto fail = [&](const std::string& s) {
        if (pError)
            *pError = s;
        return false;
    };
    m_fdOnvifSearch = BindUdp(m_opt.strSearchAddress, m_opt.nOnvifSearchPort);
    if (m_fdOnvifSearch < 0)
        return fail("cannot bind the ONVIF search port " + std::to_string(m_opt.nOnvifSearchPort) + " on " +
                    m_opt.strSearchAddress);
    // Read back from the socket, because the cameras must be given the port really bound.
    m_nOnvifSearchPort = BoundPort(m_fdOnvifSearch);
    for (int n = 0; n < m_opt.nOnvifCameras; ++n) {
        std::string strIp = NthAddress(m_opt.strBaseAddress, DeviceCount() + n);
        int fdHold = -1, nVideoPort = 0;
        // With bOnvifOnDevices, the first cameras share a device's address and video port. With 3
        // devices and 5 cameras, cameras 0 to 2 share and cameras 3 and 4 get addresses of their
        // own.
        if (m_opt.bOnvifOnDevices && n < DeviceCount()) {
            strIp = m_vecDevices[static_cast<size_t>(n)]->strIp;
            nVideoPort = m_vecDevices[static_cast<size_t>(n)]->nVideoPort;
        } else {
            // Port 0 lets the system choose a free port, and the open socket holds it. A hold of
            // -1 marks a shared device port, which StartRtsp skips.
            fdHold = BindTcp(strIp, 0, false);
            if (fdHold < 0)
                return fail("cannot open a video port on " + strIp);
            nVideoPort = BoundPort(fdHold);
        }
        m_vecOnvifHold.push_back(fdHold);
        m_vecOnvifVideoPort.push_back(nVideoPort);
        m_vecOnvifIp.push_back(strIp);
        COnvifDeviceSim::Options o;
        o.nCameras = 1;
        o.strUser = m_opt.strUser;
        o.strPassword = m_opt.strPassword;
        o.strAddress = strIp;
        o.strRtspBase = "rtsp://" + strIp + ":" + std::to_string(nVideoPort);
        o.strMainPath = "/mpeg4";
        o.strSubPath = "/mpeg4cif";
        o.nDiscoveryPort = m_nOnvifSearchPort; // answers from its own address
        auto p = std::make_unique<COnvifDeviceSim>();
        if (!p->Start(o))
            return fail("cannot start the ONVIF camera on " + strIp);
        m_vecOnvif.push_back(std::move(p));
    }
    return true;
}

// Takes one datagram per call. The buffer exceeds the largest UDP payload, so a probe is not cut
// short.
void CDevSim::OnOnvifProbe()
{
    std::string buf(65536, '\0');
    sockaddr_in from{};
    socklen_t nFrom = sizeof(from);
    ssize_t n = recvfrom(m_fdOnvifSearch, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
    if (n <= 0)
        return;
    buf.resize(static_cast<size_t>(n));
    for (auto& p : m_vecOnvif)
        p->AnswerProbe(buf, from);
}

// An index out of range throws here, while Onvif answers it with nullptr.
std::string CDevSim::OnvifIpAddr(int nCam) const { return m_vecOnvifIp.at(static_cast<size_t>(nCam)); }

std::string CDevSim::OnvifDeviceAddr(int nCam) const
{
    return m_vecOnvif.at(static_cast<size_t>(nCam))->DeviceAddr(1);
}

// The pointer stays owned by m_vecOnvif.
COnvifDeviceSim* CDevSim::Onvif(int nCam) const
{
    return nCam >= 0 && nCam < OnvifCount() ? m_vecOnvif[static_cast<size_t>(nCam)].get() : nullptr;
}
