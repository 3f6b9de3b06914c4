// The device page's add button: a device typed in by hand (camera, video
// server, decoder, recorder, ONVIF device) or a platform server account.
// A refused add changes no list and no file.
#include "devices/settings/CSettingDevInfoDlg.h"

#include "compat/CodePage.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/face/CSettingDevInfoDlgHost.h"
#include "devices/conn/DevConnections.h"
#include "devices/face/DevFaces.h"
#include "foundation/DevInfoFile.h"
#include "foundation/Log.h"
#include "foundation/Md5.h"
#include "foundation/OnvifReq.h"
#include "foundation/AppGlobals.h"
#include "shell/CloudClient.h"
#include "shell/Faces.h"

#include <QComboBox>
#include <QLineEdit>

#include <arpa/inet.h>

namespace {
// Applied by IsValidDeviceAddress and again in OnBnClickedBtnDevAdd, because a NAT address skips
// the first check and would otherwise have no such limit there.
constexpr size_t MAX_ADDR_LEN = 259;
constexpr int DVS_STREAMS = 5;
// Indexed by the same counter that picks the name suffix from strings 588 to 592 in
// AddLocalDevice, so the order of this table must stay in step with those strings.
const char* const DVS_RESOLUTION[DVS_STREAMS] = {"10", "20", "30", "40", "cif"};
} // namespace

// Runs the text through the same cut that storing would use and accepts it only if it comes back
// unchanged, so this check cannot disagree with CutToField about the limit.
bool FitsDevField(const std::string& strText, size_t nField)
{
    return CutToField(strText, nField) == strText;
}

// Tries the text as a dotted IPv4 address first and only then scans it as a host name.
// "cam-1.local" passes the scan; "1.2.3" fails inet_pton, goes through the scan as three good
// labels and is refused at the end because it holds only digits and dots.
bool IsValidDeviceAddress(const std::string& strAddr)
{
    if (strAddr.empty() || strAddr.size() > MAX_ADDR_LEN)
        return false;
    in_addr a{};
    if (inet_pton(AF_INET, strAddr.c_str(), &a) == 1)
        return true;
    // A host name (RFC 1123 labels): letters, digits, '-' and dots, no
    // empty label, no label starting or ending with '-'. A text of digits
    // and dots that is no valid IPv4 address is refused as well.
    bool bAllDigits = true;
    // Length of the label being read, reset at each dot. Zero therefore means that a label is
    // about to start, which is how empty labels and a leading '-' are noticed.
    size_t nLabel = 0;
    char cPrev = '.';
    for (char c : strAddr) {
        const bool bAlnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c == '.') {
            // Catches a leading dot and two dots in a row (nLabel is 0) as well as a label that
            // ends in '-', such as "cam-.x".
            if (nLabel == 0 || cPrev == '-')
                return false;
            nLabel = 0;
        } else if (bAlnum || c == '-') {
            if (nLabel == 0 && c == '-')
                return false;
            if (++nLabel > 63)
                return false;
            bAllDigits &= (c >= '0' && c <= '9');
        } else {
            return false;
        }
        cPrev = c;
    }
    // The loop judges a label's end only when it meets a dot, so the last label is checked here:
    // "cam." leaves nLabel at 0 and "cam-" leaves '-' in cPrev.
    return nLabel > 0 && cPrev != '-' && !bAllDigits;
}

// Accepts 1 to 65535 in decimal digits only, without sign or blanks. Leading zeros count toward
// the five characters, so "00080" passes as 80 and "000080" does not.
bool IsValidPortText(const std::string& strPort)
{
    if (strPort.empty() || strPort.size() > 5)
        return false;
    for (char c : strPort)
        if (c < '0' || c > '9')
            return false;
    // The tests above keep std::stoi from throwing: the text is not empty, has only digits and is
    // at most 99999.
    const int n = std::stoi(strPort);
    return n >= 1 && n <= 65535;
}

// Keeps each port both as text and as number. The number alone cannot tell an empty box from "0",
// or "80x" from "80", so the checks use the text and the records take the number.
CSettingDevInfoDlg::SInputs CSettingDevInfoDlg::ReadInputs() const
{
    SInputs in;
    in.strGroup = Text(IDC_COMBO_GROUP).toStdString();
    in.strName = Text(IDC_EDIT_DEVNAME).toStdString();
    in.strAddr = Text(IDC_EDIT_ADDR).toStdString();
    in.strLogin = Text(IDC_EDIT_LOGIN).toStdString();
    in.strPassword = Text(IDC_EDIT_PASSWORD).toStdString();
    in.strVideoPort = Text(IDC_EDIT_VIDEOPORT).toStdString();
    in.strPtzPort = Text(IDC_EDIT_PTZPORT).toStdString();
    in.nVideoPort = TextToIntSafe(in.strVideoPort);
    in.nPtzPort = TextToIntSafe(in.strPtzPort);
    in.nPtzAddr = TextToIntSafe(Text(IDC_EDIT_PTZADDR).toStdString());
    // The combo index itself is the value: it is compared with the TYPE_ constants and mostly
    // stored as DevType, so the order of the combo's entries must match them. With nothing
    // selected the index is -1.
    in.nType = static_cast<QComboBox*>(Ctrl(IDC_COMBO_DEVTYPE))->currentIndex();
    in.nVisitMod = static_cast<QComboBox*>(Ctrl(IDC_COMBO_VISITMOD))->currentIndex();
    in.nTransport = static_cast<QComboBox*>(Ctrl(IDC_COMBO_PROTOCOL))->currentIndex();
    in.nStream = static_cast<QComboBox*>(Ctrl(IDC_COMBO_STREAM))->currentIndex();
    return in;
}

// Reads leading digits and stops at the first other character: "80a" gives 80, an empty text gives
// 0. The limit is tested before the multiplication, so n never exceeds 99999999 and cannot
// overflow; "123456789" gives 12345678.
int CSettingDevInfoDlg::TextToIntSafe(const std::string& s)
{
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9' || n > 9999999)
            break;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool CSettingDevInfoDlg::InputsFitFields(const SInputs& in) const
{
    // A text the record cannot hold whole is refused rather than cut: a cut
    // name or password would silently stop matching the device.
    return FitsDevField(in.strName, DevField::Text) && FitsDevField(in.strGroup, DevField::Text) &&
           FitsDevField(in.strAddr, DevField::Text) && FitsDevField(in.strLogin, DevField::Login) &&
           FitsDevField(in.strPassword, DevField::Login);
}

std::string CSettingDevInfoDlg::StoredPassword(const std::string& strTyped, const std::string& strShown)
{
    // With a partner number the devices expect the digest; a digest shown
    // back on the page (and left unchanged) is not hashed a second time.
    if (g_szPartnerNumber.empty())
        return strTyped;
    // The test for an empty strShown matters: without it, an empty typed password would match an
    // empty shown one and be returned undigested.
    if (!strShown.empty() && strTyped == strShown)
        return strShown;
    return MD5HexUpper(strTyped);
}

// Sets only what the page knows; pointers, stream slots and the registration follow in WireRecord,
// which reads DevType and so must run after this. The inputs must already have passed the
// handler's checks.
void CSettingDevInfoDlg::FillRecord(_DEV_INFO& d, const SInputs& in) const
{
    d.DevId = in.strName;
    d.DevName = in.strName;
    d.GroupName = in.strGroup;
    d.IPAddr = in.strAddr;
    d.LoginName = in.strLogin;
    // A new device has no password shown earlier, so the second argument is empty and a typed
    // password is digested whenever a partner number is set.
    d.LoginPsw = StoredPassword(in.strPassword, {});
    d.VideoPort = in.nVideoPort;
    d.PtzPort = in.nPtzPort;
    d.PtzAddr = in.nPtzAddr;
    d.RtpOverRtsp = in.nTransport;
    d.VisitMod = in.nVisitMod;
    // For a NAT device the address box serves as the serial number too, cut to the size of that
    // field, while IPAddr keeps the whole text.
    if (d.VisitMod == VISIT_NAT)
        d.DevSN = CutToField(in.strAddr, DevField::DevSN);
    // TYPE_NVR_GXL exists only as a choice on the page. It is stored as an ordinary recorder with
    // GxlNvr set, so code that tests DevType needs no extra case.
    d.DevType = in.nType == TYPE_NVR_GXL ? DEV_TYPE_NVR : in.nType;
    d.GxlNvr = in.nType == TYPE_NVR_GXL ? 1 : 0;
    if (d.DevType == DEV_TYPE_NVR)
        d.CfgPort = d.PtzPort;
    // Only stream index 0 selects "cif"; other indexes, including -1 for no selection, leave the
    // resolution empty. Video servers get theirs per stream in AddLocalDevice.
    if (d.DevType == DEV_TYPE_CAMERA || d.DevType == DEV_TYPE_NVR) {
        d.Resolution = in.nStream == 0 ? "cif" : "";
        d.DefRes = d.Resolution;
    }
}

// Callers append the record first and pass the list's own element, so that the pointers, slots and
// ids set here land in the stored record and not in a copy.
void CSettingDevInfoDlg::WireRecord(_DEV_INFO& d, bool bRegister, bool bTimeSync)
{
    d.pTravikCtrl = g_pTravikCtrl;
    d.pTravikEvents = g_pTravikEvents;
    if (d.DevType != DEV_TYPE_DECODER && d.DevType != DEV_TYPE_DECODER2)
        CreateStreamSlots(d);
    // False for cloud and ONVIF devices, and for the second to fifth stream of a video server,
    // which take over the first one's id.
    if (bRegister)
        RegisterDevice(d, bTimeSync);
}

// Shared by the typed-in and the searched ONVIF add. The caller holds g_csDevInfo, and saves and
// refreshes after releasing it.
_DEV_INFO& CSettingDevInfoDlg::AppendOnvifRecord(const _DEV_INFO& d)
{
    const size_t nNext = g_lstDevInfo.size() + 1;
    g_lstDevInfo.push_back(d);
    _DEV_INFO& r = g_lstDevInfo.back();
    // The PTZ address is the record's position in the list, counted before the append: with 12
    // devices stored the new one gets 13. From the 256th on it is 0.
    r.PtzAddr = nNext > 255 ? 0 : static_cast<int>(nNext);
    WireRecord(r, false, false);
    // Has to follow WireRecord, which runs CreateStreamSlots for this record because both callers
    // pass a camera; a decoder type would get no slots.
    r.pRtspEvent1->m_bOnvifInfo = 1;
    r.pRtspEvent2->m_bOnvifInfo = 1;
    // Watched at once, as the start-up wiring watches saved ONVIF devices;
    // otherwise it would stay offline until the next start.
    AddOnvifReq(&r);
    if (DevPageHost().DefaultSchemeMade())
        DevPageHost().AddDevToDefaultScheme(r);
    return r;
}

// Either match is enough: a new name on a known address is taken, and so is a known name on a new
// address. strExceptDevId leaves out the records with that id; an empty one compares the whole
// list. The function takes g_csDevInfo itself.
bool CSettingDevInfoDlg::NameOrAddressTaken(const std::string& strName, const std::string& strAddr,
                                            const std::string& strExceptDevId)
{
    std::lock_guard lock(g_csDevInfo);
    for (const _DEV_INFO& d : g_lstDevInfo) {
        if (!strExceptDevId.empty() && d.DevId == strExceptDevId)
            continue;
        if (d.DevName == strName || d.IPAddr == strAddr)
            return true;
    }
    return false;
}

// ONVIF and cloud sources have their own paths with their own checks. For the rest, the checks run
// in the order of their messages and the list is touched only after the last one.
void CSettingDevInfoDlg::OnBnClickedBtnDevAdd()
{
    if (m_nDevSource == SOURCE_ONVIF) {
        AddOnvifDevice();
        return;
    }
    if (m_nDevSource == SOURCE_P2P) {
        if (AddCloudDevice(0) == 0)
            ShellCloud().CloudPostPhonePv();
        return;
    }
    const SInputs in = ReadInputs();
    if (in.strGroup.empty() || in.strName.empty() || in.strAddr.empty() || in.strLogin.empty() ||
        in.strAddr.size() > MAX_ADDR_LEN)
        return ShowMsg(607);
    // Decoders and platform accounts may leave ports empty at this step. The later tests still
    // require a valid video port for a platform account and check a decoder's PTZ port if one was
    // typed.
    const bool bNeedPorts = in.nType != TYPE_DECODER && in.nType != TYPE_VSS;
    if (bNeedPorts && (in.strVideoPort.empty() || in.strPtzPort.empty()))
        return ShowMsg(607);
    if (in.strName.find('#') != std::string::npos || in.strAddr.find('#') != std::string::npos ||
        in.strLogin.find('#') != std::string::npos)
        return ShowMsg(630);
    if (!InputsFitFields(in))
        return ShowMsg(607);
    // A NAT device is named by its serial number in the address box, which need not look like an
    // address or host name.
    if (in.nVisitMod != VISIT_NAT && !IsValidDeviceAddress(in.strAddr))
        return ShowMsg(1546);
    if ((bNeedPorts || in.nType == TYPE_VSS) &&
        (!IsValidPortText(in.strVideoPort) || (bNeedPorts && !IsValidPortText(in.strPtzPort))))
        return ShowMsg(1547);
    if (in.nType == TYPE_DECODER && !in.strPtzPort.empty() && !IsValidPortText(in.strPtzPort))
        return ShowMsg(1547);
    // Leaves before the duplicate check, since this is a platform account and not a record for the
    // device list.
    if (in.nType == TYPE_VSS) {
        AddVssAccount(in);
        return;
    }
    if (NameOrAddressTaken(in.strName, in.strAddr, {}))
        return ShowMsg(608);
    AddLocalDevice(in);
}

// Expects inputs that OnBnClickedBtnDevAdd has checked. The records are appended and wired under
// one lock, so no other holder of g_csDevInfo sees a half-wired device.
int CSettingDevInfoDlg::AddLocalDevice(const SInputs& in)
{
    _DEV_INFO d;
    FillRecord(d, in);
    CDevPageHost& page = DevPageHost();
    {
        std::lock_guard lock(g_csDevInfo);
        if (d.DevType == DEV_TYPE_VIDEO_SERVER) {
            // One registration per video server: the five stream records
            // share its TravikId, as the start-up wiring does.
            int32_t lServerId = 0;
            for (int i = 0; i < DVS_STREAMS; ++i) {
                _DEV_INFO s = d;
                // The five records differ in name and resolution but keep the same DevId and
                // address. "Gate" becomes "Gate-" plus the stream's text.
                s.DevName = in.strName + "-" + LoadResString(588 + i);
                s.Resolution = DVS_RESOLUTION[i];
                g_lstDevInfo.push_back(s);
                _DEV_INFO& r = g_lstDevInfo.back();
                // Only the first pass registers. Its lTravikId is read after WireRecord has
                // returned and then copied into the other four.
                WireRecord(r, i == 0, false);
                if (i == 0)
                    lServerId = r.lTravikId;
                else
                    r.lTravikId = lServerId;
                if (page.DefaultSchemeMade())
                    page.AddDevToDefaultScheme(r);
            }
        } else {
            g_lstDevInfo.push_back(d);
            _DEV_INFO& r = g_lstDevInfo.back();
            const bool bDecoder = r.DevType == DEV_TYPE_DECODER;
            // A decoder is registered without time sync and stays out of the default scheme.
            WireRecord(r, true, !bDecoder);
            if (!bDecoder && page.DefaultSchemeMade())
                page.AddDevToDefaultScheme(r);
        }
    }
    // The block above has ended, so the list lock is not held here during saving, the tree refresh
    // and the message box.
    AfterDevListChange();
    page.CreateDefaultScheme();
    ShowMsg(609);
    DevPlatform().NotifyDeviceListChanged();
    return 0;
}

// The trees are refreshed even when saving fails, because the list in memory has already changed.
// The failure is logged only for login type 0.
void CSettingDevInfoDlg::AfterDevListChange()
{
    if (!SaveDevInfo() && g_nLoginType == 0)
        WriteLog(LOG_ERROR, "CSettingDevInfoDlg: the device list could not be saved");
    DevPage().RefreshDevTrees();
}

// Returns 0 when added, -1 for refused input and -2 when the name or address is taken. The type,
// port and stream boxes are read but not used.
int CSettingDevInfoDlg::AddOnvifDevice()
{
    SInputs in = ReadInputs();
    if (in.strGroup.empty() || in.strName.empty() || in.strAddr.empty() || in.strLogin.empty()) {
        ShowMsg(613);
        return -1;
    }
    if (!InputsFitFields(in)) {
        ShowMsg(613);
        return -1;
    }
    if (!IsValidDeviceAddress(in.strAddr)) {
        ShowMsg(1546);
        return -1;
    }
    if (NameOrAddressTaken(in.strName, in.strAddr, {})) {
        ShowMsg(608);
        return -2;
    }
    _DEV_INFO d;
    d.DevName = in.strName;
    // An ONVIF device is identified by its address, unlike the devices from FillRecord, whose
    // DevId is the typed name.
    d.DevId = d.IPAddr = in.strAddr;
    d.GroupName = in.strGroup;
    d.LoginName = in.strLogin;
    // Kept as typed: the partner digest of StoredPassword is not applied to ONVIF logins.
    d.LoginPsw = in.strPassword;
    d.DevType = DEV_TYPE_CAMERA;
    d.OnvifDev = 1;
    d.RtpOverRtsp = 1;
    d.Resolution = d.DefRes = "cif";
    {
        std::lock_guard lock(g_csDevInfo);
        AppendOnvifRecord(d);
    }
    AfterDevListChange();
    DevPageHost().CreateDefaultScheme();
    ShowMsg(609);
    return 0;
}
