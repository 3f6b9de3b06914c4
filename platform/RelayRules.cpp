/*
 * Translates between the platform's view of devices and this client's own. Keys, names, states and
 * command codes go in, and plain values, XML command texts, stream addresses or a flat device list
 * come out. The functions keep no shared mutable state: the word tables and the preset pattern are
 * constant, and results go back by value or through the caller's references. Building the device
 * list renumbers the entries, so node ids in the answer are not those of the account lists.
 */
#include "platform/RelayRules.h"

#include "devices/conn/CRtspEvents.h"
#include "foundation/DevInfo.h"
#include "sdk/wz/WzProtocol.h"

#include <cstdio>
#include <cstring>
#include <regex>

bool SplitDeviceKey(const std::string& strKey, std::string& strMac, std::string& strAddress)
{
    const size_t n = strKey.find(':');
    if (n == std::string::npos || n == 0)
        return false;
    strMac = strKey.substr(0, n);
    strAddress = strKey.substr(n + 1);
    return true;
}

std::string EntryField(const char* p, size_t nSize)
{
    return std::string(p, strnlen(p, nSize));
}

// SplitDeviceKey takes this apart again as long as the MAC is not empty and holds no ':' itself.
std::string EntryKey(const _WZ_DEVICE_ITEM& e)
{
    return EntryField(e.szMac, sizeof e.szMac) + ":" + EntryField(e.szAddress, sizeof e.szAddress);
}

int PlatformChannelOf(const _WZ_DEVICE_ITEM& e)
{
    if (e.nType != 0 && e.nType != 4)
        return 0;
    return ChannelFromName(EntryField(e.szName, sizeof e.szName));
}

// Combines the report with whether a pane shows the entry. A shown online entry (2) that starts
// recording becomes 4, and an unshown one (1) becomes 3; when recording stops, 4 goes back to 2
// and 3 to 1.
int NextEntryState(int nOld, int nReceived)
{
    switch (nReceived) {
    case 0:
        return 0;
    case 1:
        // An online report only lifts an offline entry; one that is already recording or shown
        // keeps its state.
        return nOld == 0 ? 1 : nOld;
    case 2:
        return nOld == 2 ? 4 : 3;
    case 3:
        return (nOld == 4 || nOld == 2) ? 2 : 1;
    default:
        return nOld;
    }
}

namespace {
const char* const kDirectionWords[] = {"up",       "down",       "left",          "right",
                                       "left_up",  "left_down",  "right_up",      "right_down",
                                       "stop",     "IrisOpenAutoOff", "IrisCloseAutoOff", "FocusFarAutoOff",
                                       "FocusNearAutoOff", "zoomtele", "zoomwide", "auto"};
const char* const kAdvanceWords[] = {
    "BLCOff",   "BLCOn",    "MirrorOff", "MirrorOn",  "FreezeOff", "FreezeOn", "StepsZOff", "StepsZOn",
    "ScreenOff", "ScreenOn", "Min.SenOff", "Min.SenOn", "ILLOff",  "ILLOn",    "CamReset",  "AWBOn",
    "AWBOff",   "RWB",      "BWB",       "MWB",       "GWB",       "InitSet",  "Menu",      "Orbit",
    "OrbitStop", "ScanBegin", "ScanEnd",  "ScanOn",    "ScanOff",   "TrackOn",  "TrackOff",  "PathOn",
    "PathOff",  "Wiper1On", "Wiper1Off", "Wiper2On",  "Wiper2Off"};
// The lookups below test codes against the literals 16 and 37 and index with code - 1. A word
// added or dropped without changing those limits stops the build here.
static_assert(std::size(kDirectionWords) == 16 && std::size(kAdvanceWords) == 37);

// Codes 1 to 8 are the eight moves and 16 is "auto"; stop, iris, focus and zoom (9 to 15) carry no
// speeds.
bool HasSpeeds(int nCode)
{
    return (nCode >= 1 && nCode <= 8) || nCode == 16;
}
} // namespace

std::string PtzDirectionWord(int nCode)
{
    return nCode >= 1 && nCode <= 16 ? kDirectionWords[nCode - 1] : "";
}

// Code 3 with speeds 5 and 4 gives the cmd "left" followed by panspeed 5 and tiltspeed 4; code 9
// gives the cmd "stop" alone, whatever speeds are passed.
std::string PtzDirectionXml(int nCode, int nPanSpeed, int nTiltSpeed)
{
    const std::string strWord = PtzDirectionWord(nCode);
    if (strWord.empty())
        return {};
    std::string s = "<xml>\t\t<cmd>" + strWord + "</cmd>";
    if (HasSpeeds(nCode))
        s += "\t\t<panspeed>" + std::to_string(nPanSpeed) + "</panspeed>\t\t<tiltspeed>" +
             std::to_string(nTiltSpeed) + "</tiltspeed>";
    return s + "\t\t</xml>";
}

std::string PtzAdvanceWord(int nCode)
{
    return nCode >= 1 && nCode <= 37 ? kAdvanceWords[nCode - 1] : "";
}

std::string PtzAdvanceXml(int nCode)
{
    const std::string strWord = PtzAdvanceWord(nCode);
    return strWord.empty() ? std::string() : "<xml>\t\t<cmd>" + strWord + "</cmd>\t\t</xml>";
}

const char* PresetListRequestXml()
{
    return "<xml>\n<cmd>GetPresetList</cmd>\n</xml>";
}

CPresetCommand ParsePresetCommand(const std::string& strXml)
{
    // Exactly one xml element holding a cmd, a preset number and (for a
    // set) the flag; any other element refuses the whole text.
    static const std::regex re(R"(^\s*<xml>\s*<cmd>(setpreset|callpreset|clearpreset)</cmd>\s*)"
                               R"(<preset>([0-9]{1,3})</preset>\s*(<flag>1</flag>\s*)?</xml>\s*$)",
                               std::regex::icase);
    std::smatch m;
    CPresetCommand cmd;
    // The length is tested first, so the pattern never runs over a long text, where std::regex can
    // be slow or recurse deeply.
    if (strXml.size() > 512 || !std::regex_match(strXml, m, re))
        return cmd;
    // The pattern allows three digits at most, so stoi cannot overflow; 0 and 256 to 999 still
    // match it and are refused by the range test.
    const int n = std::stoi(m[2].str());
    if (n < 1 || n > 255)
        return cmd;
    std::string strCmd = m[1].str();
    // The pattern ignores case, so "SetPreset" gets this far and must be lowered before the exact
    // comparisons below.
    for (char& c : strCmd)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Clear can be the remaining case because the pattern lets no fourth word through.
    cmd.eAction = strCmd == "setpreset" ? EPresetAction::Set
                  : strCmd == "callpreset" ? EPresetAction::Call
                                           : EPresetAction::Clear;
    cmd.nPreset = n;
    return cmd;
}

std::string PresetCommandXml(const CPresetCommand& cmd)
{
    const std::string strNum = std::to_string(cmd.nPreset);
    switch (cmd.eAction) {
    case EPresetAction::Set:
        return "<xml>\t\t<cmd>setpreset</cmd>\t\t<preset>" + strNum + "</preset>\t\t<flag>1</flag>\t\t</xml>";
    case EPresetAction::Call:
        return "<xml>\t\t<cmd>callpreset</cmd>\t\t<preset>" + strNum + "</preset>\t\t</xml>";
    case EPresetAction::Clear:
        return "<xml>\t\t<cmd>clearpreset</cmd>\t\t<preset>" + strNum + "</preset>\t\t</xml>";
    case EPresetAction::None:
        break;
    }
    return {};
}

// Channels count from 1 here and from 0 in the text: channel 3 is sent as
// <channelid>2</channelid>.
std::string WrapForChannel(int nCurNvrChannel, const std::string& strXml)
{
    std::string s = "<channelid>" + std::to_string(nCurNvrChannel - 1) + "</channelid>\n" + strXml;
    // Keeps the text together with a closing NUL within WZ_PRESET_TEXT_LEN bytes.
    if (s.size() > WZ_PRESET_TEXT_LEN - 1)
        s.resize(WZ_PRESET_TEXT_LEN - 1);
    return s;
}

// Builds the path from the device type, the stream and the device's Resolution. A camera's sub
// stream over RTSP ends in "/mpeg4cif"; other types get "/h264-" for main and "/h264-cif" for sub,
// or "/h264cif" for both when Resolution is "cif".
CRelayStreamAddr RelayStreamAddress(const _DEV_INFO& dev, int nStream)
{
    const std::string strSuffix = nStream == 1 ? "" : "cif";
    const bool bCif = dev.Resolution == "cif";
    const std::string strHost = dev.IPAddr + ":" + std::to_string(dev.VideoPort);
    CRelayStreamAddr a;
    switch (dev.VisitMod) {
    case VISIT_RTSP:
        if (dev.DevType == DEV_TYPE_CAMERA)
            a.strUrl = "rtsp://" + strHost + "/mpeg4" + strSuffix;
        else if (bCif)
            a.strUrl = "rtsp://" + strHost + "/h264cif";
        else
            a.strUrl = "rtsp://" + strHost + "/h264-" + strSuffix;
        break;
    case VISIT_GXL:
        // A recorder serves several channels at one address, so its channel is appended: the sub
        // stream of channel 3 ends in "/mpeg4cif-3".
        if (dev.DevType == DEV_TYPE_NVR)
            a.strUrl = "gxl://" + strHost + "/mpeg4" + strSuffix + "-" + std::to_string(dev.CurNVRChannel);
        else if (dev.DevType == DEV_TYPE_CAMERA)
            a.strUrl = "gxl://" + strHost + "/mpeg4" + strSuffix;
        else if (bCif)
            a.strUrl = "gxl://" + strHost + "/h264cif";
        else
            a.strUrl = "gxl://" + strHost + "/h264-" + strSuffix;
        break;
    case VISIT_NAT:
        a.bNat = true;
        a.strNatName = dev.DevType == DEV_TYPE_CAMERA ? "mpeg4" + strSuffix : bCif ? "mpeg4cif" : "mpeg4";
        break;
    // Other modes leave both texts empty and bNat false, which tells the caller that there is no
    // stream to open.
    default:
        break;
    }
    return a;
}

namespace {
void CopyText(char* pDst, size_t nSize, const std::string& s)
{
    wz::CopyField(pDst, nSize, s);
}

// A slot without an event object counts as not recording.
bool SlotRecording(const CRtspEvents* p)
{
    return p && p->IsRecording();
}

// Copies the children of nOldParent in list order, each followed by its own sub-tree. nNextId is
// shared by reference through the recursion, so ids stay unique over the whole answer.
void AppendSubTree(const std::vector<_WZ_DEVICE_ITEM>& list, int nOldParent, int nNewParent, int& nNextId,
                   std::vector<_WZ_DEVICE_ITEM>& out, int nDepth)
{
    if (nDepth > 16)
        return; // a list that loops back on itself ends here
    for (const _WZ_DEVICE_ITEM& e : list) {
        if (e.nParent != nOldParent)
            continue;
        _WZ_DEVICE_ITEM c = e;
        // States 2 and 4 mean shown in a pane of this client, which says nothing to the receiver,
        // so they go out as plain online (1) and recording (3).
        c.nState = e.nState == 2 ? 1 : e.nState == 4 ? 3 : e.nState;
        c.nParent = nNewParent;
        c.nNodeId = nNextId++;
        out.push_back(c);
        // Only node entries (type 3) have children to follow. An entry that is its own parent is
        // copied but not entered.
        if (e.nType == 3 && e.nNodeId != nOldParent)
            AppendSubTree(list, e.nNodeId, c.nNodeId, nNextId, out, nDepth + 1);
    }
}
} // namespace

// Ids run on through both loops: with two devices (1 and 2), the first account's node is 3 and its
// entries start at 4.
std::vector<_WZ_DEVICE_ITEM> BuildNodeDeviceList(const std::list<_DEV_INFO>& devs,
                                                 const std::vector<CAccountTree>& accounts,
                                                 const std::string& strLocalMac)
{
    std::vector<_WZ_DEVICE_ITEM> out;
    // Starts at 1 because parent 0 stands for the top level.
    int nNextId = 1;
    for (const _DEV_INFO& d : devs) {
        if (d.DevType == DEV_TYPE_DECODER || d.DevType == DEV_TYPE_DECODER2)
            continue;
        _WZ_DEVICE_ITEM e{};
        e.nType = d.DevType;
        CopyText(e.szAddress, sizeof e.szAddress, d.IPAddr);
        CopyText(e.szSN, sizeof e.szSN, d.DevSN);
        CopyText(e.szMac, sizeof e.szMac, strLocalMac);
        CopyText(e.szName, sizeof e.szName, d.DevName);
        e.nParent = 0;
        e.nNodeId = nNextId++;
        const bool bRec = SlotRecording(d.pRtspEvent1) || SlotRecording(d.pRtspEvent2);
        // Offline wins over recording: a device with Online 0 is reported as 0 even while a slot
        // still records.
        e.nState = d.Online <= 0 ? 0 : bRec ? 3 : 1;
        e.nMain = d.DefRes == "cif" ? 0 : 1;
        out.push_back(e);
    }
    for (const CAccountTree& a : accounts) {
        // The zeroed entry leaves nParent at 0, which hangs the account's node at the top level.
        _WZ_DEVICE_ITEM n{};
        n.nType = 3;
        CopyText(n.szName, sizeof n.szName, a.strName);
        CopyText(n.szAddress, sizeof n.szAddress, a.strAddress);
        n.nNodeId = nNextId++;
        out.push_back(n);
        if (a.pItems)
            AppendSubTree(*a.pItems, 0, n.nNodeId, nNextId, out, 0);
    }
    return out;
}

// Address and MAC must agree in every case. For types 0 and 4 the name must agree too, since it
// carries the channel number that PlatformChannelOf reads and several channels can share one
// address. Account nodes (type 3) never match.
bool SameListedDevice(const _WZ_DEVICE_ITEM& o, const _WZ_DEVICE_ITEM& n)
{
    if (EntryField(o.szAddress, sizeof o.szAddress) != EntryField(n.szAddress, sizeof n.szAddress) ||
        EntryField(o.szMac, sizeof o.szMac) != EntryField(n.szMac, sizeof n.szMac))
        return false;
    if (o.nType == 1)
        return true;
    if (o.nType == 0 || o.nType == 4)
        return EntryField(o.szName, sizeof o.szName) == EntryField(n.szName, sizeof n.szName);
    return false;
}
