// The main window's device-status handlers on records of their own (no
// device behind them): online states, recorder channels, video servers.
#include "ConnTestSupport.h"

#include "devices/conn/CRtspEvents.h"
#include "devices/face/DevFaces.h"
#include "devices/face/DevMessages.h"

namespace {

class DevStatusTest : public ConnTest {
protected:
    // A recorder with TravikId 3 and its channel records 1..n.
    void AddRecorder(int nChannels)
    {
        _DEV_INFO& r = AddRecord("nvr-1", "NVR", DEV_TYPE_NVR);
        r.lTravikId = 3;
        r.NVRChannels = nChannels;
        for (int i = 1; i <= nChannels; ++i) {
            _DEV_INFO& c = AddRecord("nvr-1", "Channel-" + std::to_string(i), DEV_TYPE_NVR, i);
            // Channel ids start at 101, clear of the recorder's own 3. They also identify a record
            // later: channel 4 must still have 104 after the count has changed.
            c.lTravikId = 100 + i;
            c.NVRChannels = nChannels;
        }
    }
    std::vector<int> ChannelStates(int n)
    {
        std::vector<int> v;
        // A missing channel shows as -99, so it cannot pass for an offline one.
        for (int i = 1; i <= n; ++i)
            v.push_back(Find("nvr-1", i) ? Find("nvr-1", i)->Online : -99);
        return v;
    }
    size_t RecordCount()
    {
        std::lock_guard lock(g_csDevInfo);
        return g_lstDevInfo.size();
    }
};

TEST_F(DevStatusTest, ChannelStateTextSetsEachChannel)
{
    AddRecorder(4);
    // The character at position i sets channel i + 1, and only the recorder keeps the text itself.
    // The rows run on the same records, so "10" also has to switch off channels 3 and 4, which
    // "1011" had left on.
    struct {
        const char* pszState;
        std::vector<int> expected;
    } cases[] = {
        {"1011", {1, 0, 1, 1}},
        {"10", {1, 0, 0, 0}}, // channels beyond the text are off
        {"0x11", {0, 0, 1, 1}}, // a non-digit counts as off
        {"", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const std::string strState = c.pszState;
        m_svc.DevStatus().OnNvrChannelState(3, CHANNEL_KEY_TRAVIK, &strState);
        EXPECT_EQ(ChannelStates(4), c.expected) << c.pszState;
        EXPECT_EQ(Find("nvr-1")->szChannelState, strState);
    }
    // AddRecorder leaves Online alone, so the 1 comes from the channel reports: they bring the
    // recorder online as well.
    EXPECT_EQ(Find("nvr-1")->Online, 1);
}

TEST_F(DevStatusTest, ChannelStateKeyKindsDoNotMeet)
{
    AddRecorder(2);
    _DEV_INFO& p = AddRecord("nvr-plt", "Platform NVR", DEV_TYPE_NVR);
    p.nPltDev = 1;
    p.lLoginStreamId = 3; // the same number as the first recorder's TravikId
    const std::string strState = "11";
    // The key kind decides which id the 3 is compared with. Here it means lLoginStreamId, so the
    // platform recorder takes the text and the channels of nvr-1 stay at 0.
    m_svc.DevStatus().OnNvrChannelState(3, CHANNEL_KEY_LOGIN_STREAM, &strState);
    EXPECT_EQ(ChannelStates(2), (std::vector<int>{0, 0}));
    EXPECT_EQ(Find("nvr-plt")->szChannelState, "11");
    m_svc.DevStatus().OnNvrChannelState(3, CHANNEL_KEY_TRAVIK, &strState);
    EXPECT_EQ(ChannelStates(2), (std::vector<int>{1, 1}));
    m_svc.DevStatus().OnNvrChannelState(3, CHANNEL_KEY_TRAVIK, nullptr); // no text: nothing
}

TEST_F(DevStatusTest, ChannelCountAddsAndRemovesChannelRecords)
{
    AddRecorder(8);
    // Channel 6 is above the new count of 4 and must go even with bSchemeRec set.
    Find("nvr-1", 6)->bSchemeRec = 1;
    const std::string strFour = "4";
    m_svc.DevStatus().OnNvrChannelCount(3, &strFour);
    // The recorder's own record plus channels 1 to 4.
    EXPECT_EQ(RecordCount(), 5u);
    EXPECT_EQ(Find("nvr-1", 5), nullptr);
    EXPECT_EQ(Find("nvr-1")->NVRChannels, 4);
    // Channels 1..4 kept their records and their registrations.
    EXPECT_EQ(Find("nvr-1", 4)->lTravikId, 104);
    EXPECT_EQ(m_svc.nTreeRefresh, 1);

    const std::string strSix = "6";
    m_svc.DevStatus().OnNvrChannelCount(3, &strSix);
    m_svc.DevStatus().OnNvrChannelCount(3, &strSix); // the same count again changes nothing
    ASSERT_EQ(RecordCount(), 7u);
    ASSERT_NE(Find("nvr-1", 6), nullptr);
    EXPECT_EQ(Find("nvr-1", 6)->DevName, "Channel-6");
    EXPECT_EQ(Find("nvr-1", 6)->Online, 0);
    EXPECT_NE(Find("nvr-1", 6)->pRtspEvent1, nullptr); // a new record has its slots
    EXPECT_NE(Find("nvr-1", 6)->pRtspEvent2, nullptr);
    // Channel records follow their recorder in channel order.
    std::vector<int> order;
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo)
            order.push_back(d.CurNVRChannel);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // One refresh for the cut to 4 and one for the growth to 6. The repeated count adds none.
    EXPECT_EQ(m_svc.nTreeRefresh, 2);

    const std::string strHuge = "100000"; // bounded, not 100,000 records
    m_svc.DevStatus().OnNvrChannelCount(3, &strHuge);
    // The recorder's own record is counted on top of the limit.
    EXPECT_EQ(RecordCount(), 1u + MAX_CLOUD_CHANNELS);
}

TEST_F(DevStatusTest, CameraLoginAndLoss)
{
    AddRecord("cam-1", "Cam", DEV_TYPE_CAMERA).lTravikId = 5;
    // The rows are one sequence on one camera, and each starts from the state the row before left.
    // Online goes 1, 1, 0, 0, -1, -1, so moving a row changes what the next ones must expect. Type
    // 99 changes nothing, which is why -1 stays.
    struct {
        long lType;
        int nOnline;
        int nAlarmType; // 0: no alarm
        bool bRefresh;
    } cases[] = {
        {4, 1, ALARM_DEV_CONNECTED, true},
        {4, 1, ALARM_DEV_CONNECTED, false}, // already online: the alarm again, no report
        {3, 0, ALARM_DEV_DISCONNECTED, true},
        {2, 0, 0, false}, // offline already: nothing
        {5, -1, 0, true},
        {99, -1, 0, false},
    };
    for (const auto& c : cases) {
        m_svc.alarms.clear();
        // The counter runs on through the whole test, so each row compares it with its value just
        // before the call.
        const int nRefresh = m_svc.nStatusRefresh;
        m_svc.DevStatus().OnDevStatusResponse(5, c.lType);
        EXPECT_EQ(Find("cam-1")->Online, c.nOnline) << c.lType;
        if (c.nAlarmType) {
            ASSERT_EQ(m_svc.alarms.size(), 1u) << c.lType;
            EXPECT_EQ(m_svc.alarms[0].alarm.type, c.nAlarmType);
            // Shows that the alarm was given a date and not left at zero.
            EXPECT_GE(m_svc.alarms[0].alarm.year, 2000);
        } else {
            EXPECT_TRUE(m_svc.alarms.empty()) << c.lType;
        }
        EXPECT_EQ(m_svc.nStatusRefresh > nRefresh, c.bRefresh) << c.lType;
    }
}

TEST_F(DevStatusTest, VideoServerChannelsFollowTheServer)
{
    // The four records share one device id and one TravikId and all have channel 0. Find would
    // return only the first, so the checks below walk the whole list.
    for (int i = 1; i <= 4; ++i) {
        _DEV_INFO& d = AddRecord("dvs-1", "dvs-1-" + std::to_string(i), DEV_TYPE_VIDEO_SERVER);
        d.lTravikId = 8;
    }
    m_svc.DevStatus().OnDevStatusResponse(8, 4);
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo)
            EXPECT_EQ(d.Online, 1) << d.DevName;
    }
    m_svc.alarms.clear();
    m_svc.DevStatus().OnDevStatusResponse(8, 3);
    std::lock_guard lock(g_csDevInfo);
    for (const _DEV_INFO& d : g_lstDevInfo)
        EXPECT_EQ(d.Online, 0) << d.DevName;
    // One alarm for each of the four records, not one for the server.
    EXPECT_EQ(m_svc.alarms.size(), 4u);
}

TEST_F(DevStatusTest, StreamStatusCodes)
{
    AddRecorder(2);
    Find("nvr-1", 1)->Online = 1;
    Find("nvr-1", 2)->Online = 1;
    // These rows also depend on their order. Code 75 does nothing while the recorder is already
    // offline but takes it down and refreshes when it is online, so it appears once in each state.
    // Code 70 leaves an online recorder as it is.
    struct {
        long lCode;
        int nOnline;
        bool bRefresh;
    } cases[] = {{5, 1, true}, {5, 1, false}, {70, 1, false}, {6, 0, true}, {75, 0, false}, {5, 1, true}, {75, 0, true}};
    for (const auto& c : cases) {
        const int nRefresh = m_svc.nStatusRefresh;
        // Stream status is looked up by device id, unlike the device status above, which comes
        // with a TravikId.
        m_svc.DevStatus().OnStreamStatus("nvr-1", c.lCode);
        EXPECT_EQ(Find("nvr-1")->Online, c.nOnline) << c.lCode;
        EXPECT_EQ(m_svc.nStatusRefresh > nRefresh, c.bRefresh) << c.lCode;
    }
    EXPECT_EQ(ChannelStates(2), (std::vector<int>{0, 0})); // they went down with the recorder
}

TEST_F(DevStatusTest, ConnectStatusOfASlotIsLookedUpByDevId)
{
    _DEV_INFO& cam = AddRecord("cam-1", "Cam", DEV_TYPE_CAMERA);
    // AddRecord makes no stream slots, and the test needs both before it can fill one.
    CreateStreamSlots(cam);
    int nStatus = -1;
    EXPECT_FALSE(m_svc.GetStreamConnectStatus("cam-1", 1, &nStatus)); // no stream in the slot
    // Stream 42 exists only in this slot. Slot 1 stays empty, which is the difference between the
    // failed lookup above and the successful one below. The slot is set back to 0 at the end,
    // before TearDown releases the streams.
    cam.pRtspEvent2->SetStreamInfo(42, STREAM_SUB, 0, 0);
    // This flag is what the status call reports. The first read returns 1 and resets it, so the
    // second returns 0 unless another frame has come in between.
    cam.pRtspEvent2->m_bFrameSeen = 1;
    EXPECT_FALSE(m_svc.GetStreamConnectStatus("cam-1", 3, &nStatus));
    EXPECT_FALSE(m_svc.GetStreamConnectStatus("gone", 2, &nStatus));
    ASSERT_TRUE(m_svc.GetStreamConnectStatus("cam-1", 2, &nStatus));
    EXPECT_EQ(nStatus, 1);
    ASSERT_TRUE(m_svc.GetStreamConnectStatus("cam-1", 2, &nStatus));
    EXPECT_EQ(nStatus, 0); // read and cleared
    cam.pRtspEvent2->SetStreamInfo(0, -1, 0, 0); // nothing to delete in the pull client
}

TEST_F(DevStatusTest, RecorderTalkParameters)
{
    // What the talk-audio decoder is asked to open, and the packets it gets.
    struct Talk : CDevTalkAudioFace {
        int OpenTalkDecoder(int nCodec, int nRate, int nBits, int nChannels) override
        {
            // Kept in the order codec, rate, bits, channels, the same order as in the expected
            // lists below.
            opens.push_back({nCodec, nRate, nBits, nChannels});
            return nResult;
        }
        int InputTalkAudio(const unsigned char*, long nLen) override
        {
            lens.push_back(nLen);
            return 0;
        }
        std::vector<std::vector<int>> opens;
        std::vector<long> lens;
        int nResult = 0;
    } talk;
    // The face is a local object, so it has to be unregistered before the test ends or the global
    // would point to a dead one.
    SetDevTalkAudio(&talk);
    struct Case {
        const char* pszXml;
        int nResult;
        std::vector<int> open; // empty: no decoder opened
    };
    // G711U opens codec 0 and AAC-LC opens codec 1. The sample size is 16 bits in both although
    // the XML does not give it, and a missing Channels attribute means 1. The message body may
    // stand alone or inside an outer element, and XML that breaks off gives -1 without opening a
    // decoder.
    const Case cases[] = {
        {"<MESSAGE_BODY><RA_START_RESPONSE AudioCodec=\"G711U\" Samplerate=\"8000\"/></MESSAGE_BODY>", 0,
         {0, 8000, 16, 1}},
        {"<XML_PIRNEX><MESSAGE_BODY><RA_START_RESPONSE AudioCodec=\"AAC-LC\" Samplerate=\"16000\" "
         "Channels=\"2\"/></MESSAGE_BODY></XML_PIRNEX>",
         0,
         {1, 16000, 16, 2}},
        {"<MESSAGE_BODY><RA_START", -1, {}},
    };
    // This test adds no device records, so the answers here rest on the XML and the decoder alone.
    for (const Case& c : cases) {
        talk.opens.clear();
        EXPECT_EQ(m_svc.DevStatus().OnNVRSpeakParam(3, c.pszXml), c.nResult) << c.pszXml;
        if (c.open.empty())
            EXPECT_TRUE(talk.opens.empty()) << c.pszXml;
        else
            EXPECT_EQ(talk.opens, std::vector<std::vector<int>>{c.open}) << c.pszXml;
    }
    talk.nResult = -2; // the decoder's own failure is the answer
    EXPECT_EQ(m_svc.DevStatus().OnNVRSpeakParam(3, cases[0].pszXml), -2);
    const unsigned char packet[180] = {0};
    EXPECT_EQ(m_svc.DevStatus().OnNVRSpeakMediaData(3, packet, sizeof(packet)), 0);
    // Exactly one packet with its full length of 180 reached the decoder.
    EXPECT_EQ(talk.lens, std::vector<long>{180});
    SetDevTalkAudio(nullptr);
    // Without live video's decoder the audio is dropped.
    EXPECT_EQ(m_svc.DevStatus().OnNVRSpeakParam(3, cases[0].pszXml), -3);
    EXPECT_EQ(m_svc.DevStatus().OnNVRSpeakMediaData(3, packet, sizeof(packet)), -1);
}

} // namespace
