/*
 * Turns LAN search results into device records and puts them into the global device list.
 * MakeSearchedRecord first builds a record from the result and its kind; AppendSearchedDevice then
 * stores it, once or once per stream, wires the stored copy and offers it to the default scheme.
 * Both must be given the same kind, as the first sets the device type and the second decides how
 * many records to add. The remaining functions add the decoders' group and report devices that
 * announce the default login.
 */
#include "devices/settings/SearchedDevices.h"

#include "controls/StringTable.h"
#include "devices/settings/CSettingDevInfoDlg.h"
#include "devices/face/CSettingDevInfoDlgHost.h"
#include "devices/face/DevFaces.h"
#include "foundation/Log.h"
#include "sdk/ostrel/SearchNetInfo.h"

namespace {

constexpr int VS_STREAMS = 5;
const char* const VS_RESOLUTION[VS_STREAMS] = {"10", "20", "30", "40", "cif"};
const char* const DECODER_GROUP = "Decoder";

// The address is the list size plus one, so it must be taken before the record is appended: 254
// records give 255, while 255 records give 0, as 256 is out of range.
int NextPtzAddr()
{
    const size_t nNext = g_lstDevInfo.size() + 1;
    return nNext > 255 ? 0 : static_cast<int>(nNext);
}

void LogAdded(const _DEV_INFO& r)
{
    WriteLog(LOG_TRACE,
             "CSettingDevInfoDlg::OnBnClickedBtnIpcAdd():Add a device channel, DevName=%s, TravikId=%ld, ip=%s, "
             "port=%d, name=%s",
             r.DevName.c_str(), static_cast<long>(r.lTravikId), r.IPAddr.c_str(), r.PtzPort, r.LoginName.c_str());
}

} // namespace

_DEV_INFO MakeSearchedRecord(const _SEARCH_NET_INFO& net, ESearchKind kind, const std::string& strGroup)
{
    _DEV_INFO d;
    const std::string strIp = SearchNet::GetText(net, SearchNet::IpAddr);
    d.DevSN = SearchNet::GetText(net, SearchNet::SerialNo);
    d.DevId = d.IPAddr = d.DevName = strIp;
    d.GroupName = strGroup;
    d.Status = SearchNet::GetText(net, SearchNet::StatusText).substr(0, DevField::Status - 1);
    d.Auth = SearchNet::GetInt(net, SearchNet::Auth);
    d.VideoPort = SearchNet::GetInt(net, SearchNet::VideoPort);
    d.PtzPort = SearchNet::GetInt(net, SearchNet::PtzPort);
    d.WebPort = SearchNet::GetInt(net, SearchNet::WebPort);
    d.EnableDHCP = SearchNet::GetInt(net, SearchNet::EnableDHCP);
    d.MACAddr = SearchNet::GetText(net, SearchNet::MacAddr);
    d.NetMask = SearchNet::GetText(net, SearchNet::NetMask);
    d.GateWay = SearchNet::GetText(net, SearchNet::Gateway);
    d.DNS1 = SearchNet::GetText(net, SearchNet::Dns1);
    d.DNS2 = SearchNet::GetText(net, SearchNet::Dns2);
    d.stSearchInfo = net;
    // These are the defaults for each kind; the switch below overrides them where a kind differs.
    d.RtpOverRtsp = 1;
    d.VisitMod = VISIT_RTSP;
    d.Resolution = d.DefRes = "cif";
    switch (kind) {
    case ESearchKind::VideoServer:
        d.DevType = DEV_TYPE_VIDEO_SERVER;
        break;
    case ESearchKind::Decoder:
    case ESearchKind::MultiDecoder:
        d.DevType = kind == ESearchKind::Decoder ? DEV_TYPE_DECODER : DEV_TYPE_DECODER2;
        // Decoders go into their own group whatever group the caller asked for; EnsureDecoderGroup
        // creates it.
        d.GroupName = DECODER_GROUP;
        break;
    case ESearchKind::Recorder:
    case ESearchKind::GxlRecorder:
        d.DevType = DEV_TYPE_NVR;
        d.GxlNvr = kind == ESearchKind::GxlRecorder ? 1 : 0;
        d.VisitMod = VISIT_GXL;
        d.RtpOverRtsp = 2;
        // The reported PTZ port becomes the configuration port and must be saved before it is
        // overwritten. With video port 5000 and PTZ port 6000, CfgPort becomes 6000 and PtzPort
        // 5001.
        d.CfgPort = d.PtzPort;
        d.PtzPort = d.VideoPort + 1;
        break;
    case ESearchKind::H265Camera:
        d.DevType = DEV_TYPE_CAMERA;
        d.VisitMod = VISIT_GXL;
        break;
    case ESearchKind::Camera:
        d.DevType = DEV_TYPE_CAMERA;
        break;
    }
    return d;
}

int AppendSearchedDevice(const _DEV_INFO& d, ESearchKind kind)
{
    CDevPageHost& page = DevPageHost();
    if (kind == ESearchKind::VideoServer) {
        // The five streams share the one PTZ address of the device.
        const int nPtzAddr = NextPtzAddr();
        for (int i = 0; i < VS_STREAMS; ++i) {
            _DEV_INFO s = d;
            // Strings 588 to 592 name the five streams, in the same order as VS_RESOLUTION. DevId
            // stays the bare address, so it is shared by all five records.
            s.DevName = d.DevId + "-" + LoadResString(588 + i);
            s.Resolution = VS_RESOLUTION[i];
            s.PtzAddr = nPtzAddr;
            g_lstDevInfo.push_back(s);
            // Wiring, log and scheme work on the record inside the list, not on the local copy.
            _DEV_INFO& r = g_lstDevInfo.back();
            CSettingDevInfoDlg::WireRecord(r, true, false);
            LogAdded(r);
            if (page.DefaultSchemeMade())
                page.AddDevToDefaultScheme(r);
        }
        return VS_STREAMS;
    }
    _DEV_INFO n = d;
    n.PtzAddr = NextPtzAddr();
    g_lstDevInfo.push_back(n);
    _DEV_INFO& r = g_lstDevInfo.back();
    // The type is read from the record, where both decoder kinds have already been given their
    // device types.
    const bool bDecoder = r.DevType == DEV_TYPE_DECODER || r.DevType == DEV_TYPE_DECODER2;
    CSettingDevInfoDlg::WireRecord(r, true, !bDecoder);
    LogAdded(r);
    if (!bDecoder && page.DefaultSchemeMade())
        page.AddDevToDefaultScheme(r);
    return 1;
}

bool EnsureDecoderGroup()
{
    // The name is compared first, so repeated calls add no second group.
    for (const _DEV_GROUP_INFO& g : g_lstDevGroupInfo)
        if (g.GroupName == DECODER_GROUP)
            return false;
    g_lstDevGroupInfo.push_back({DECODER_GROUP, 0});
    return true;
}

bool IsOnFactoryCredentials(const _SEARCH_NET_INFO& net)
{
    // Both texts must match exactly. The password is compared with the current setting, so
    // changing that setting changes the answer.
    return SearchNet::GetText(net, SearchNet::LoginName) == "admin" &&
           SearchNet::GetText(net, SearchNet::LoginPsw) == GetDefaultDevicePassword();
}

void ShowFactoryCredentialDevices(QWidget* pParent, const std::vector<std::string>& vecAddrs)
{
    if (vecAddrs.empty())
        return;
    std::string strList;
    // The separator goes before each address but the first: two addresses give "A, B".
    for (const std::string& s : vecAddrs)
        strList += (strList.empty() ? "" : ", ") + s;
    WriteLog(LOG_WARNING, "Devices still on factory credentials: %s", strList.c_str());
    DevPage().ShowNotice(pParent, LoadResString(1565) + strList);
}
