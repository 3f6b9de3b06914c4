// The cloud side of start-up wiring: the login stream address refuses
// fields that would add options, and the cloud status reply is applied to
// the pending copies.
#include "devices/conn/DevConnections.h"

#include <gtest/gtest.h>

namespace {

TEST(P2pLogin, AddressOnlyFromPlainFields)
{
    _DEV_INFO cam;
    cam.DevType = DEV_TYPE_CAMERA;
    cam.DevId = "ABC123";
    cam.p2pSvr = "p2p1.example.com:8000";
    cam.p2pSvrList = "s1.example.com;s2.example.com";
    // The address is one line of id, server and server list, followed by options on lines of their
    // own. A line break inside a field would therefore begin a new option, which is why such
    // fields give an empty address.
    EXPECT_EQ(MakeP2pLoginUrl(cam),
              "p2p://ABC123@p2p1.example.com:8000/mpeg4cif#s1.example.com;s2.example.com\r\nonlylogin=true");
    _DEV_INFO nvr = cam;
    nvr.DevType = DEV_TYPE_NVR;
    // For a recorder the server list is followed by "-0" before the line break; a camera's address
    // has no such ending.
    EXPECT_EQ(MakeP2pLoginUrl(nvr).find("s2.example.com-0\r\n") != std::string::npos, true);
    nvr.CurNVRChannel = 2;
    EXPECT_EQ(MakeP2pLoginUrl(nvr), ""); // channel records get none
    _DEV_INFO dvs = cam;
    dvs.DevType = DEV_TYPE_VIDEO_SERVER;
    EXPECT_EQ(MakeP2pLoginUrl(dvs), "");

    // Each text is tried as the device id and then as the server list. The copy is taken afresh
    // from cam in between, so one bad field at a time is enough to refuse the address, and an
    // empty field counts as bad.
    const char* bad[] = {"A\r\nonlylogin=false", "A@evil", "A/b", "A#b", "", "A b"};
    for (const char* p : bad) {
        _DEV_INFO d = cam;
        d.DevId = p;
        EXPECT_EQ(MakeP2pLoginUrl(d), "") << p;
        d = cam;
        d.p2pSvrList = p;
        EXPECT_EQ(MakeP2pLoginUrl(d), "") << p;
    }
}

TEST(CloudStatus, HostAndReply)
{
    EXPECT_EQ(CloudHostOf("dev1.cloud.example.com"), "cloud.example.com");
    EXPECT_EQ(CloudHostOf("localhost"), "localhost");

    // An nOnline of 7 or a channel value of 5 means the reply left that record alone. Error
    // -8378952 gives -1 even though the same reply says online, while error -1 does not override
    // it. With a count of 2 and the state "01", channels 1 and 2 become 0 and 1 and channel 3
    // keeps its 5.
    struct {
        const char* pszReply;
        int nType;
        bool bParsed;
        int nOnline;
        std::vector<int> channels; // pending channel copies 1..3 afterwards
    } cases[] = {
        {"<r><ls><devisonline>1</devisonline></ls></r>", DEV_TYPE_CAMERA, true, 1, {5, 5, 5}},
        {"<r><ls><devisonline>0</devisonline></ls></r>", DEV_TYPE_CAMERA, true, 0, {5, 5, 5}},
        {"<r><err>-8378952</err><ls><devisonline>1</devisonline></ls></r>", DEV_TYPE_CAMERA, true, -1, {5, 5, 5}},
        {"<r><err>-1</err><ls><devisonline>1</devisonline></ls></r>", DEV_TYPE_CAMERA, true, 1, {5, 5, 5}},
        {"<r><ls><devisonline>1</devisonline><devchannelcount>3</devchannelcount>"
         "<devchannelstate>1</devchannelstate></ls></r>",
         DEV_TYPE_NVR, true, 1, {1, 0, 0}}, // missing digits are off
        {"<r><ls><devchannelcount>2</devchannelcount><devchannelstate>01</devchannelstate></ls></r>", DEV_TYPE_NVR,
         true, 7, {0, 1, 5}},
        {"<r><ls>", DEV_TYPE_CAMERA, false, 7, {5, 5, 5}},
    };
    for (const auto& c : cases) {
        std::list<_DEV_INFO> pending;
        _DEV_INFO dev;
        dev.DevId = "D1";
        dev.DevType = c.nType;
        // The starting values 7 and 5 differ from every state the replies set, so an untouched
        // record can be told from one set to offline.
        dev.Online = 7;
        pending.push_back(dev);
        for (int i = 1; i <= 3; ++i) {
            _DEV_INFO ch = dev;
            // The copies are recorder channels even in the camera rows and share the device id, so
            // those rows also show that a camera's reply does not spread to them.
            ch.DevType = DEV_TYPE_NVR;
            ch.CurNVRChannel = i;
            ch.Online = 5;
            pending.push_back(ch);
        }
        // The record is an element of the same list that is passed beside it, which is how its
        // channel copies can be found and changed.
        _DEV_INFO& p = pending.front();
        EXPECT_EQ(ApplyCloudDevStatus(c.pszReply, p, pending), c.bParsed) << c.pszReply;
        EXPECT_EQ(p.Online, c.nOnline) << c.pszReply;
        std::vector<int> channels;
        for (const _DEV_INFO& d : pending)
            if (d.CurNVRChannel > 0)
                channels.push_back(d.Online);
        EXPECT_EQ(channels, c.channels) << c.pszReply;
    }
}

} // namespace
