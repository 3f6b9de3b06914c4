/*
 * Feeds hand-written XML replies to ParseCloudLoginReply and checks the error code and the device
 * list it fills, without any network. The list is flat: a recorder is followed directly by one
 * entry for each of its channels, so the tests address devices by position. The second test passes
 * the same reply object to several calls, so a parse must not keep devices from the one before.
 */
#include "foundation/Md5.h"
#include "shell/CloudReply.h"

#include <gtest/gtest.h>

namespace {

// Wraps the fields of one device in the element the parser reads as a device entry.
std::string Ls(const std::string& strBody)
{
    return "<ls>" + strBody + "</ls>";
}

TEST(CloudReply, RecorderChannelsRegInfoAndDuplicates)
{
    // Five entries: a recorder with four channels, a camera, a second entry with the camera's
    // serial S2, one without an address, and an offline recorder with two channels.
    const std::string strReply =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><root><err>0</err><msg>ok</msg><ip>1.2.3.4</ip>"
        "<p2pserver>p2p.a</p2pserver><relaysvrlist>r1#r2</relaysvrlist>" +
        Ls("<DevID>NVR1</DevID><devsn>S1</devsn><devname>\xE5\xBD\x95\xE5\x83\x8F\xE6\x9C\xBA</devname>"
           "<devtype>200</devtype><devip>5.6.7.8</devip><devptzport>3000</devptzport>"
           "<devvideoport>3001</devvideoport><devisonline>1</devisonline><devchannelcount>4</devchannelcount>"
           "<devchannelstate>1010</devchannelstate><devloginpass>pw</devloginpass>") +
        Ls("<DevID>C1</DevID><devsn>S2</devsn><devtype>100</devtype><devip>1.2.3.4</devip>"
           "<devreginfo>&lt;r&gt;&lt;network&gt;&lt;ip&gt;192.168.0.9&lt;/ip&gt;&lt;web&gt;81&lt;/web&gt;"
           "&lt;ptz&gt;5001&lt;/ptz&gt;&lt;video&gt;555&lt;/video&gt;&lt;/network&gt;&lt;/r&gt;</devreginfo>") +
        Ls("<DevID>DUP</DevID><devsn>S2</devsn><devip>9.9.9.9</devip>") + Ls("<DevID>NOIP</DevID><devsn>S3</devsn>") +
        Ls("<p2pserver>p2p.b</p2pserver><DevID>NVR2</DevID><devsn>S4</devsn><devtype>400</devtype>"
           "<devip>4.4.4.4</devip><devisonline>0</devisonline><devchannelcount>2</devchannelcount>"
           "<devchannelstate>11</devchannelstate>") +
        "</root>";
    CCloudLoginReply reply;
    ASSERT_TRUE(ParseCloudLoginReply(strReply, "", "cloud.test", reply));
    EXPECT_EQ(reply.nErr, 0);
    std::vector<_DEV_INFO> devs(reply.lstDevices.begin(), reply.lstDevices.end());
    // Nine devices: NVR1 and its 4 channels, the camera, NVR2 and its 2 channels. Fatal, because
    // the checks below index up to devs[8].
    ASSERT_EQ(devs.size(), 1u + 4u + 1u + 1u + 2u);

    const _DEV_INFO& nvr = devs[0];
    EXPECT_EQ(nvr.DevName, "\xE5\xBD\x95\xE5\x83\x8F\xE6\x9C\xBA");
    EXPECT_EQ(nvr.DevType, DEV_TYPE_NVR);
    // For this recorder devptzport 3000 arrives in CfgPort and VideoPort, and devvideoport 3001 in
    // PtzPort.
    EXPECT_EQ(nvr.CfgPort, 3000);
    EXPECT_EQ(nvr.PtzPort, 3001);
    EXPECT_EQ(nvr.VideoPort, 3000);
    EXPECT_EQ(nvr.RtpOverRtsp, 2);
    EXPECT_EQ(nvr.VisitMod, VISIT_P2P);
    EXPECT_EQ(nvr.p2pSvr, "p2p.a");
    EXPECT_EQ(nvr.p2pSvrList, "r1#r2");
    // Built from the device id and the domain passed as the third argument.
    EXPECT_EQ(nvr.DevDomainName, "NVR1.cloud.test");
    EXPECT_EQ(nvr.GroupName, "Default");
    EXPECT_EQ(nvr.LoginPsw, "pw");
    // One digit of devchannelstate for each channel, read from the left: "1010" puts channels 1
    // and 3 online.
    const int expectedOnline[] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(devs[1 + i].DevName, "Channel-" + std::to_string(i + 1));
        EXPECT_EQ(devs[1 + i].CurNVRChannel, i + 1);
        EXPECT_EQ(devs[1 + i].Online, expectedOnline[i]);
    }
    const _DEV_INFO& cam = devs[5];
    // The address and the ports come from the XML that devreginfo carries in escaped form.
    EXPECT_EQ(cam.IPAddr, "192.168.0.9"); // devip equalled the reply's ip
    EXPECT_EQ(cam.WebPort, 81);
    EXPECT_EQ(cam.PtzPort, 5001);
    EXPECT_EQ(cam.VideoPort, 555);
    EXPECT_EQ(cam.DevName, "C1"); // no name: the id
    EXPECT_EQ(cam.RtpOverRtsp, 1);
    EXPECT_EQ(devs[6].DevId, "NVR2"); // duplicate serial and missing address skipped
    // A p2pserver inside the entry wins over the one at the top of the reply.
    EXPECT_EQ(devs[6].p2pSvr, "p2p.b");
    EXPECT_EQ(devs[7].Online, 0); // an offline recorder's channels are offline
    EXPECT_EQ(devs[8].Online, 0);
}

TEST(CloudReply, ErrorPartnerFormAndGarbage)
{
    CCloudLoginReply reply;
    // A reply that reports an error still parses, so the call returns true; the caller has to look
    // at nErr, and the device in the reply is not taken over.
    ASSERT_TRUE(ParseCloudLoginReply("<r><err>5</err>" + Ls("<DevID>X</DevID><devip>1.1.1.1</devip>") + "</r>", "",
                                     "d", reply));
    EXPECT_EQ(reply.nErr, 5);
    EXPECT_TRUE(reply.lstDevices.empty());

    ASSERT_TRUE(ParseCloudLoginReply("<r>" + Ls("<devip>1.1.1.1</devip><devloginpass>pw</devloginpass>") + "</r>",
                                     "P1", "d", reply));
    ASSERT_EQ(reply.lstDevices.size(), 1u);
    // With a partner id given, the password is stored as its MD5 digest; with an empty one, as in
    // the test above, it stays as sent.
    EXPECT_EQ(reply.lstDevices.front().LoginPsw, MD5HexUpper("pw"));

    EXPECT_FALSE(ParseCloudLoginReply("not xml <", "", "d", reply));
    // A channel count far beyond reason does not run away.
    ASSERT_TRUE(ParseCloudLoginReply("<r>" + Ls("<devip>1</devip><devtype>200</devtype><devchannelcount>2000000000"
                                                "</devchannelcount>") + "</r>",
                                     "", "d", reply));
    EXPECT_LE(reply.lstDevices.size(), 1025u);
}

} // namespace
