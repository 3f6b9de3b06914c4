// The relay bridge's fixed tables and pure rules: PTZ and camera words,
// entry states, served-stream addresses, device keys, preset commands and
// the node's device-list answer.
#include "foundation/DevInfo.h"
#include "platform/RelayRules.h"
#include "sdk/wz/WzProtocol.h"

#include <gtest/gtest.h>

namespace {

// The entry starts zeroed, so any field not passed here reads 0, and each copy is bounded by the
// size of its own array. The state defaults to 1 (online), so only the tests that depend on
// another state name one.
_WZ_DEVICE_ITEM Item(int nType, const char* pszAddr, const char* pszName, const char* pszMac, int nParent, int nId,
                     int nState = 1)
{
    _WZ_DEVICE_ITEM e{};
    e.nType = nType;
    wz::CopyField(e.szAddress, sizeof e.szAddress, pszAddr);
    wz::CopyField(e.szName, sizeof e.szName, pszName);
    wz::CopyField(e.szMac, sizeof e.szMac, pszMac);
    e.nParent = nParent;
    e.nNodeId = nId;
    e.nState = nState;
    return e;
}

TEST(RelayRules, DirectionWordsAndSpeeds)
{
    // The order is the contract: the word at index n - 1 belongs to command number n, so 1 is
    // "up", 9 is "stop" and 16 is "auto".
    const char* words[] = {"up",    "down",  "left",      "right",   "left_up",  "left_down",
                           "right_up", "right_down", "stop", "IrisOpenAutoOff", "IrisCloseAutoOff",
                           "FocusFarAutoOff", "FocusNearAutoOff", "zoomtele", "zoomwide", "auto"};
    for (int n = 1; n <= 16; ++n) {
        const std::string s = PtzDirectionXml(n, 5, 6);
        EXPECT_NE(s.find("<cmd>" + std::string(words[n - 1]) + "</cmd>"), std::string::npos) << n;
        // Only the eight directions and "auto" carry speeds. The check runs both ways, so a speed
        // tag on stop, iris, focus or zoom (9 to 15) fails too, and the unequal values 5 and 6
        // would reveal pan and tilt being swapped.
        const bool bSpeeds = n <= 8 || n == 16;
        EXPECT_EQ(s.find("<panspeed>5</panspeed>") != std::string::npos, bSpeeds) << n;
        EXPECT_EQ(s.find("<tiltspeed>6</tiltspeed>") != std::string::npos, bSpeeds) << n;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(s.rfind("<xml>", 0), 0u);
        EXPECT_NE(s.find("</xml>"), std::string::npos);
    }
    // A number outside 1 to 16 gives an empty string, not an envelope without a command.
    for (int n : {0, 17, -1, 1000})
        EXPECT_EQ(PtzDirectionXml(n, 1, 1), "") << n;
}

TEST(RelayRules, AdvanceWords)
{
    // The pairs don't all run the same way: up to number 14 Off comes before On, but from AWBOn
    // (16) and AWBOff (17) onwards On comes first. Sorting the table would send the opposite
    // command.
    const char* words[] = {"BLCOff",   "BLCOn",     "MirrorOff",  "MirrorOn",  "FreezeOff", "FreezeOn",  "StepsZOff",
                           "StepsZOn", "ScreenOff", "ScreenOn",   "Min.SenOff", "Min.SenOn", "ILLOff",   "ILLOn",
                           "CamReset", "AWBOn",     "AWBOff",     "RWB",       "BWB",       "MWB",       "GWB",
                           "InitSet",  "Menu",      "Orbit",      "OrbitStop", "ScanBegin", "ScanEnd",   "ScanOn",
                           "ScanOff",  "TrackOn",   "TrackOff",   "PathOn",    "PathOff",   "Wiper1On",  "Wiper1Off",
                           "Wiper2On", "Wiper2Off"};
    for (int n = 1; n <= 37; ++n)
        EXPECT_NE(PtzAdvanceXml(n).find("<cmd>" + std::string(words[n - 1]) + "</cmd>"), std::string::npos) << n;
    EXPECT_EQ(PtzAdvanceXml(0), "");
    EXPECT_EQ(PtzAdvanceXml(38), "");
}

TEST(RelayRules, EntryStates)
{
    // States are 0 offline, 1 online, 2 online and shown, 3 recording, 4 recording and shown. A
    // received 2 starts recording and a 3 ends it, and both keep the shown half: 2 on state 2
    // gives 4, and 3 on state 4 gives 2. A received 0 clears everything, a 1 only lifts an offline
    // entry, and unknown values such as 7 or -1 change nothing.
    struct Case {
        int nReceived, nOld, nNew;
    } cases[] = {
        {0, 2, 0}, {0, 4, 0}, {0, 1, 0}, {0, 3, 0}, {1, 0, 1}, {1, 2, 2}, {1, 3, 3}, {2, 2, 4},
        {2, 0, 3}, {2, 1, 3}, {3, 4, 2}, {3, 2, 2}, {3, 3, 1}, {3, 0, 1}, {7, 3, 3}, {-1, 2, 2},
    };
    // The old state is the first argument, although the table lists the received value first.
    for (const Case& c : cases)
        EXPECT_EQ(NextEntryState(c.nOld, c.nReceived), c.nNew) << c.nReceived << " on " << c.nOld;
    // Showing adds one to an online or recording state and hiding takes it away again, so the two
    // functions undo each other.
    EXPECT_EQ(ShownState(3), 4);
    EXPECT_EQ(ShownState(1), 2);
    EXPECT_EQ(UnshownState(4), 3);
    EXPECT_EQ(UnshownState(2), 1);
}

TEST(RelayRules, ServedStreamAddresses)
{
    // A row expects a URL or a NAT name, never both, and the P2P row expects neither. For cameras,
    // stream 1 is "mpeg4" and stream 0 "mpeg4cif". A video server with a resolution of its own
    // uses that whatever the stream, so "cif" with stream 1 still gives "h264cif".
    struct Case {
        int nVisit, nType;
        const char* pszRes;
        // Channel 0 adds no suffix, while the NVR row's channel 3 ends the address in "-3".
        int nNvrChannel;
        int nStream;
        const char* pszUrl;
        const char* pszNat;
    } cases[] = {
        {VISIT_RTSP, DEV_TYPE_CAMERA, "", 0, 1, "rtsp://10.0.0.5:554/mpeg4", ""},
        {VISIT_RTSP, DEV_TYPE_CAMERA, "", 0, 0, "rtsp://10.0.0.5:554/mpeg4cif", ""},
        {VISIT_RTSP, DEV_TYPE_VIDEO_SERVER, "cif", 0, 1, "rtsp://10.0.0.5:554/h264cif", ""},
        {VISIT_RTSP, DEV_TYPE_VIDEO_SERVER, "", 0, 0, "rtsp://10.0.0.5:554/h264-cif", ""},
        {VISIT_GXL, DEV_TYPE_NVR, "", 3, 0, "gxl://10.0.0.5:554/mpeg4cif-3", ""},
        {VISIT_GXL, DEV_TYPE_CAMERA, "", 0, 1, "gxl://10.0.0.5:554/mpeg4", ""},
        {VISIT_GXL, DEV_TYPE_VIDEO_SERVER, "cif", 0, 0, "gxl://10.0.0.5:554/h264cif", ""},
        {VISIT_GXL, DEV_TYPE_VIDEO_SERVER, "", 0, 1, "gxl://10.0.0.5:554/h264-", ""},
        {VISIT_NAT, DEV_TYPE_CAMERA, "", 0, 0, "", "mpeg4cif"},
        {VISIT_NAT, DEV_TYPE_VIDEO_SERVER, "cif", 0, 1, "", "mpeg4cif"},
        {VISIT_NAT, DEV_TYPE_VIDEO_SERVER, "", 0, 0, "", "mpeg4"},
        {VISIT_P2P, DEV_TYPE_CAMERA, "", 0, 1, "", ""},
    };
    for (const Case& c : cases) {
        // A new device for each row keeps one row's settings from leaking into the next.
        _DEV_INFO d;
        d.VisitMod = c.nVisit;
        d.DevType = c.nType;
        d.IPAddr = "10.0.0.5";
        d.VideoPort = 554;
        d.Resolution = c.pszRes;
        d.CurNVRChannel = c.nNvrChannel;
        const CRelayStreamAddr a = RelayStreamAddress(d, c.nStream);
        EXPECT_EQ(a.strUrl, c.pszUrl) << c.nVisit << "/" << c.nType;
        EXPECT_EQ(a.strNatName, c.pszNat) << c.nVisit << "/" << c.nType;
        EXPECT_EQ(a.bNat, c.nVisit == VISIT_NAT);
        // The device's own setting stays as it was.
        EXPECT_EQ(d.Resolution, c.pszRes);
    }
}

TEST(RelayRules, KeysAndChannels)
{
    // The outputs are filled beforehand to prove that a refused key leaves both untouched.
    std::string strMac = "keep", strAddr = "keep";
    EXPECT_FALSE(SplitDeviceKey(":10.0.0.1", strMac, strAddr));
    EXPECT_FALSE(SplitDeviceKey("no-colon", strMac, strAddr));
    EXPECT_EQ(strMac, "keep");
    EXPECT_TRUE(SplitDeviceKey("AA-BB:10.0.0.1:8", strMac, strAddr));
    EXPECT_EQ(strMac, "AA-BB");
    EXPECT_EQ(strAddr, "10.0.0.1:8");
    // The channel is the number that ends the name, with or without a dash, but only for types 0
    // and 4. A type 1 entry named "Cam-3" gives 0.
    EXPECT_EQ(PlatformChannelOf(Item(0, "a", "Server-Stream12", "m", 0, 1)), 12);
    EXPECT_EQ(PlatformChannelOf(Item(4, "a", "Channel-3", "m", 0, 1)), 3);
    EXPECT_EQ(PlatformChannelOf(Item(1, "a", "Cam-3", "m", 0, 1)), 0);
    // Channels count from 1 here and from 0 in the message, so channel 1 is sent as 0.
    EXPECT_EQ(WrapForChannel(1, "<xml/>"), "<channelid>0</channelid>\n<xml/>");
}

TEST(RelayRules, PresetCommandsAreRebuiltFromActionAndNumber)
{
    // Presets 1 to 255 are accepted, and 0 and 256 mark the edges. An extra flag tag is tolerated,
    // but a second command, inside the same envelope or in another one behind it, makes the whole
    // text None; the valid first command is not salvaged.
    struct Case {
        const char* pszIn;
        EPresetAction eAction;
        int nPreset;
    } cases[] = {
        {"<xml>\t\t<cmd>callpreset</cmd>\t\t<preset>5</preset>\t\t</xml>", EPresetAction::Call, 5},
        {"<xml>\n<cmd>setpreset</cmd>\n<preset>255</preset>\n<flag>1</flag>\n</xml>", EPresetAction::Set, 255},
        {"<xml><cmd>clearpreset</cmd><preset>1</preset></xml>", EPresetAction::Clear, 1},
        {"<xml><cmd>callpreset</cmd><preset>0</preset></xml>", EPresetAction::None, 0},
        {"<xml><cmd>callpreset</cmd><preset>256</preset></xml>", EPresetAction::None, 0},
        {"<xml><cmd>FactoryReset</cmd></xml>", EPresetAction::None, 0},
        {"<xml><cmd>callpreset</cmd><preset>2</preset><cmd>reboot</cmd></xml>", EPresetAction::None, 0},
        {"<xml><cmd>callpreset</cmd><preset>2</preset></xml><xml><cmd>reboot</cmd></xml>", EPresetAction::None, 0},
        {"", EPresetAction::None, 0},
    };
    for (const Case& c : cases) {
        const CPresetCommand cmd = ParsePresetCommand(c.pszIn);
        EXPECT_EQ(cmd.eAction, c.eAction) << c.pszIn;
        // A refused command must also render as nothing, and its preset number is not checked.
        if (c.eAction == EPresetAction::None) {
            EXPECT_EQ(PresetCommandXml(cmd), "");
            continue;
        }
        EXPECT_EQ(cmd.nPreset, c.nPreset);
        const std::string strOut = PresetCommandXml(cmd);
        EXPECT_NE(strOut.find("<preset>" + std::to_string(c.nPreset) + "</preset>"), std::string::npos);
        // The rebuilt text has to pass the same parser, so writer and reader can't drift apart.
        EXPECT_EQ(ParsePresetCommand(strOut).eAction, c.eAction) << strOut;
    }
}

TEST(RelayRules, NodeDeviceListCountsWhatItWrites)
{
    // Only three of these four reach the list: the decoder is left out, while the offline camera
    // stays with state 0.
    std::list<_DEV_INFO> devs(4);
    auto it = devs.begin();
    it->DevType = DEV_TYPE_CAMERA, it->IPAddr = "10.0.0.1", it->DevName = "Gate", it->Online = 1;
    ++it;
    it->DevType = DEV_TYPE_DECODER, it->IPAddr = "10.0.0.2", it->DevName = "Wall", it->Online = 1;
    ++it;
    it->DevType = DEV_TYPE_NVR, it->IPAddr = "10.0.0.3", it->DevName = "Channel-1", it->Online = 1, it->DefRes = "cif";
    ++it;
    it->DevType = DEV_TYPE_CAMERA, it->IPAddr = "10.0.0.4", it->DevName = "Down", it->Online = 0;

    // An account whose list holds a shown camera, a node with a camera
    // under it, and an entry under a parent nobody has.
    std::vector<_WZ_DEVICE_ITEM> acc = {
        Item(1, "20.0.0.1", "Far", "MM", 0, 1, 2),
        Item(3, "20.0.0.9", "Sub", "MM", 0, 2),
        Item(1, "20.0.0.2", "Deep", "MM", 2, 3, 4),
        Item(1, "20.0.0.3", "Lost", "MM", 77, 4),
    };
    const std::vector<CAccountTree> accounts = {{"Platform", "1.2.3.4", &acc}, {"Empty", "5.6.7.8", nullptr}};
    const auto out = BuildNodeDeviceList(devs, accounts, "LOCAL");
    // Three local devices, the first account's node, its three reachable entries, and the second
    // account's node, which is listed even though its tree is null. "Lost" is dropped because
    // parent 77 doesn't exist.
    ASSERT_EQ(out.size(), 3u + 1 + 3 + 1);
    EXPECT_EQ(wz::FieldText(out[0].szName, 256), "Gate");
    EXPECT_EQ(out[0].nState, 1);
    EXPECT_EQ(out[0].nMain, 1);
    EXPECT_EQ(wz::FieldText(out[0].szMac, 18), "LOCAL");
    // An NVR is listed as type 4, the type whose name supplies the channel number.
    EXPECT_EQ(out[1].nType, 4);
    EXPECT_EQ(out[1].nMain, 0);
    EXPECT_EQ(out[2].nState, 0);
    EXPECT_EQ(out[3].nType, 3);
    EXPECT_EQ(out[3].nNodeId, 4);
    // Parent 0 in the account's own tree becomes the id of the account's node, here 4.
    EXPECT_EQ(out[4].nParent, 4);
    EXPECT_EQ(out[4].nState, 1); // shown becomes online
    EXPECT_EQ(out[5].nType, 3);
    // Ids are renumbered, so parents must follow: "Sub" had id 2 in its account and is 6 here, and
    // "Deep" has to point at 6.
    EXPECT_EQ(out[6].nParent, out[5].nNodeId);
    EXPECT_EQ(out[6].nState, 3); // recording and shown becomes recording
    EXPECT_EQ(wz::FieldText(out[7].szName, 256), "Empty");
    // Ids are the position plus one, without gaps, so dropped entries use up no number.
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i].nNodeId, int(i) + 1);
    EXPECT_TRUE(BuildNodeDeviceList({}, {}, "LOCAL").empty());
}

TEST(RelayRules, SameListedDevice)
{
    // Name and id don't count for a camera, so a renamed one is still the same device.
    EXPECT_TRUE(SameListedDevice(Item(1, "a", "Old", "m", 0, 1), Item(1, "a", "New", "m", 0, 2)));
    // Channels share address and MAC, so for type 4 the name has to tell them apart.
    EXPECT_FALSE(SameListedDevice(Item(4, "a", "Channel-1", "m", 0, 1), Item(4, "a", "Channel-2", "m", 0, 1)));
    EXPECT_TRUE(SameListedDevice(Item(0, "a", "S-1", "m", 0, 1), Item(0, "a", "S-1", "m", 0, 1)));
    // Nodes never match, not even when every field is equal.
    EXPECT_FALSE(SameListedDevice(Item(3, "a", "N", "m", 0, 1), Item(3, "a", "N", "m", 0, 1)));
    EXPECT_FALSE(SameListedDevice(Item(1, "a", "C", "m", 0, 1), Item(1, "a", "C", "other", 0, 1)));
}

} // namespace
