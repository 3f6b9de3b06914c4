// The platform's record search of a device's own card: relaysim asks this
// client, as its node, for a camera's recordings on the device; the client
// sends the card search to the camera of the device simulator, and the
// card's answer goes back to the relay simulator. All on loopback, with the
// record search page created but never shown (the operator has not opened
// it since the start).
#include "controls/CReportCtrl.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "foundation/DevInfo.h"
#include "foundation/Messages.h"
#include "platform/CPlatformRecModule.h"
#include "playback/CSearchRecDlg.h"
#include "playback/PlaybackTestSupport.h"
#include "sdk/travik/TravikControl.h"
#include "shell/MainWindowFace.h"
#include "shell/Module.h"
#include "support/ModuleHub.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "tools/devsim/DevSim.h"
#include "tools/relaysim/CRelaySim.h"
#include "tools/relaysim/NodeRequests.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

namespace {

// The first half of the device keys that Key builds; SetUp gives the same value to the module,
// which has to recognise its own devices by it.
constexpr const char* LOCAL_MAC = "0A-0B-0C-0D-0E-0F";
constexpr const char* PASS = "E10ADC3949BA59ABBE56E057F20F883E";

// The card list the simulator's camera holds when no card folder is set:
// 25 files, 20 to an answer page.
std::string CannedCardPage(int nPage)
{
    std::string s;
    // Page 0 yields entries 0 to 19 and page 1 entries 20 to 24. A later page yields an empty
    // string, as its start lies past 25.
    for (int i = nPage * 20; i < std::min(25, (nPage + 1) * 20); ++i) {
        char sz[96];
        // Entry 3, for example, reads /mnt/sd1/record/20261201/030000.avi?1048579| and is 44
        // characters long, well within the buffer.
        snprintf(sz, sizeof sz, "/mnt/sd1/record/20261201/%02d0000.avi?%d|", i, 1048576 + i);
        s += sz;
    }
    return s;
}

class PlatformDeviceSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDevSimOptions opt;
        opt.nCameras = 2;
        opt.nSearchPort = -1;
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        // The second camera's card is empty.
        ASSERT_TRUE(m_pSim->SetCardFolder(1, m_emptyCard.Path()));

        m_pCtrl = std::make_unique<CTravikCtrl>();
        m_pCtrl->Control().SetRetryInterval(200);
        m_pEvents = std::make_unique<CTravikEvents>();
        m_pCtrl->Advise(m_pEvents.get());
        g_pTravikEvents = m_pEvents.get();
        for (int i = 0; i < 2; ++i) {
            m_lId[i] = m_pCtrl->AddDevice(m_pSim->IpAddr(i), m_pSim->XmlPort(i), "admin", "admin");
            ASSERT_GT(m_lId[i], 0);
        }
        // Both devices are added before the first wait, so their logins can run side by side. The
        // wait pumps events, and a search sent before the login is done would have no command
        // connection to use.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(PumpUntil([&] { return m_pCtrl->Control().IsLoggedIn(static_cast<int32_t>(m_lId[i])); }));
        {
            // The device list is shared, so it is changed under its lock; the block lets go of the
            // lock before the page and the modules are set up.
            std::lock_guard lock(g_csDevInfo);
            for (int i = 0; i < 2; ++i) {
                _DEV_INFO d = MakeDev("Cam " + std::to_string(i + 1), m_pSim->IpAddr(i), DEV_TYPE_CAMERA,
                                      "cam-" + std::to_string(i + 1));
                // These two fields lead from a device record to its command connection. The
                // control pointer is not owned, so TearDown has to clear the list in the end.
                d.lTravikId = static_cast<int32_t>(m_lId[i]);
                d.pTravikCtrl = m_pCtrl.get();
                g_lstDevInfo.push_back(d);
            }
        }

        // The main window's record search page exists from the start, hidden.
        m_page = new CSearchRecDlg(QRect(235, 91, 781, 667), &m_main);
        m_page->OnInitDialog();

        WZ_Init();
        m_module.SetLocalMac(LOCAL_MAC);
        // The lambda reads m_page at each call, so the module holds no pointer copy of its own.
        m_module.SetSearchPage([this] { return m_page; });
        RegisterModule(m_module);
        m_pHub = std::make_unique<CModuleHub>();
        SetMainWindowTarget(m_pHub.get());
        // The hub must be the message target before the login below, or the first messages from
        // the relay would have nowhere to go.
        WZ_SetMsgWnd(m_pHub.get());
        CRelaySim::Options relay;
        relay.strPassword = PASS;
        ASSERT_TRUE(m_relay.Start(relay));
        ASSERT_GT(WZ_Login("127.0.0.1", m_relay.Port(), "admin", PASS), 0);
    }
    void TearDown() override
    {
        // The client library stops first, so that it no longer posts to the hub or the page, which
        // are taken down after it.
        WZ_Release();
        m_relay.Stop();
        SetMainWindowTarget(nullptr);
        m_pHub.reset();
        UnregisterModule(m_module);
        // Deleted by hand while m_main still lives: Qt then takes the page off its parent, and
        // m_main does not delete it a second time.
        delete m_page;
        g_pTravikEvents = nullptr;
        // TearDown also runs after a SetUp that failed early, when there may be no control yet.
        if (m_pCtrl)
            m_pCtrl->Unadvise(m_pEvents.get());
        m_pCtrl.reset();
        m_pEvents.reset();
        m_pSim.reset();
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }
    std::string Key(int nDev) const { return std::string(LOCAL_MAC) + ":" + m_pSim->IpAddr(nDev); }
    std::vector<std::string> CardSearches(int nDev) const
    {
        std::vector<std::string> out;
        // The simulator's log keeps growing over a test, so callers compare the count before and
        // after a request instead of expecting a fixed number.
        for (const auto& m : m_pSim->Received(nDev))
            if (m.strType == "SYSTEM_CONTROL_MESSAGE" && m.nCode == 1021)
                out.push_back(m.strBody);
        return out;
    }

    CTempDir m_emptyCard;
    std::unique_ptr<CDevSim> m_pSim;
    std::unique_ptr<CTravikCtrl> m_pCtrl;
    std::unique_ptr<CTravikEvents> m_pEvents;
    long m_lId[2] = {};
    QWidget m_main;
    CSearchRecDlg* m_page = nullptr;
    CPlatformRecModule m_module;
    std::unique_ptr<CModuleHub> m_pHub;
    CRelaySim m_relay;
};

TEST_F(PlatformDeviceSearch, TheCardIsAskedWithTheConvertedRequestAndItsAnswerGoesBack)
{
    struct Case {
        const char* pszWhat;
        int nDev;
        int nStream, nMedia, nKind;
        int64_t nMin, nMax;
        int nPage;
        const char* pszBody; // what the camera must receive
        int nResult, nCount;
        std::string strText; // what the platform must receive
    };
    // The rows pin down the conversion. Stream 1 becomes StreamIndex 1, 0 becomes 2, and 2 leaves
    // the attribute out; kind 0 leaves RecordMode out; a size of -2 is sent as -1. The bodies are
    // compared whole, so the tabs and spaces count too. The count is the card's total and not the
    // page's: the second row gets 5 entries and still 25.
    const Case cases[] = {
        {"every stream and kind, sizes -2", 0, 2, 3, 0, -2, -2, 0,
         "<REQUEST_PARAM\t\t\t\t     \t\t\t\t\t StartTime=\"20261201 00:00:00\"\t\t\t\t\t EndTime=\"20261201 "
         "23:59:59\"\t\t\t\t\t MediaType=\"VIDEO\"\t\t\t\t\t \t\t\t\t\t MinSize=\"-1\"\t\t\t\t\t MaxSize=\"-1\"\t\t\t\t\t "
         "Page=\"0\"\t\t            />",
         0, 25, CannedCardPage(0)},
        {"main stream, schedule, audio and video, second page", 0, 1, 1, 2, 100, 5000, 1,
         "<REQUEST_PARAM\t\t\t\t     RecordMode=\"SCHEDULE\"\t\t\t\t\t StartTime=\"20261201 00:00:00\"\t\t\t\t\t "
         "EndTime=\"20261201 23:59:59\"\t\t\t\t\t MediaType=\"AUDIOVIDEO\"\t\t\t\t\t StreamIndex=\"1\"\t\t\t\t\t "
         "MinSize=\"100\"\t\t\t\t\t MaxSize=\"5000\"\t\t\t\t\t Page=\"1\"\t\t            />",
         0, 25, CannedCardPage(1)},
        {"sub stream, motion, pictures; an empty card", 1, 0, 2, 4, -1, -2, 0,
         "<REQUEST_PARAM\t\t\t\t     RecordMode=\"MOTION\"\t\t\t\t\t StartTime=\"20261201 00:00:00\"\t\t\t\t\t "
         "EndTime=\"20261201 23:59:59\"\t\t\t\t\t MediaType=\"PICTURE\"\t\t\t\t\t StreamIndex=\"2\"\t\t\t\t\t "
         "MinSize=\"-1\"\t\t\t\t\t MaxSize=\"-1\"\t\t\t\t\t Page=\"0\"\t\t            />",
         1, 0, ""},
    };
    int nSid = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const size_t nAsked = CardSearches(c.nDev).size();
        // Gives each case its own ids, 41 with requester 141 and so on, so a late answer to an
        // earlier case cannot pass for this one.
        ++nSid;
        ASSERT_EQ(m_relay.SendToClients(relaynode::Search(Key(c.nDev), c.nStream, c.nMedia, c.nKind, 0,
                                                          "2026-12-01 00:00:00", "2026-12-01 23:59:59", c.nMin,
                                                          c.nMax, nSid, 100 + nSid, c.nPage)),
                  1);
        wz::CFrame r;
        // WaitFor blocks only briefly on each try, because the client's own work needs the events
        // pumped in between; one long wait here would hold up the very answer it waits for.
        ASSERT_TRUE(PumpUntil([&] { return m_relay.WaitFor("SEARCH_RSP", &r, 5); }, 20000));
        EXPECT_EQ(r.GetInt("result", -1), c.nResult);
        EXPECT_EQ(r.GetInt("count", -1), c.nCount);
        EXPECT_EQ(r.GetInt("requester", -1), 100 + nSid);
        EXPECT_EQ(r.strData, c.strText);
        // The card was asked once, with the request's values.
        const auto bodies = CardSearches(c.nDev);
        // Fatal on purpose: back() below needs at least one entry.
        ASSERT_EQ(bodies.size(), nAsked + 1);
        EXPECT_EQ(bodies.back(), c.pszBody);
        // An answered search must leave the page's pending list, or a later card answer could be
        // matched to it.
        EXPECT_EQ(m_page->PendingPlatformSearches(), 0u);
    }
    // The platform's searches stayed off the page's own list.
    EXPECT_EQ(m_page->List()->GetItemCount(), 0);
}

TEST_F(PlatformDeviceSearch, ADeviceWithoutACommandChannelIsAnsweredAtOnce)
{
    {
        std::lock_guard lock(g_csDevInfo);
        // The first record is camera 0, the one Key(0) names. The camera itself stays logged in,
        // so the empty CardSearches below shows that the client did not try, not that the camera
        // was out of reach.
        g_lstDevInfo.front().pTravikCtrl = nullptr;
    }
    ASSERT_EQ(m_relay.SendToClients(relaynode::Search(Key(0), 2, 3, 0, 0, "2026-12-01 00:00:00",
                                                      "2026-12-01 23:59:59")),
              1);
    wz::CFrame r;
    ASSERT_TRUE(PumpUntil([&] { return m_relay.WaitFor("SEARCH_RSP", &r, 5); }, 20000));
    // The same result as for an empty card, so the platform gets a plain answer with no files and
    // does not wait for a timeout.
    EXPECT_EQ(r.GetInt("result", -1), 1);
    EXPECT_TRUE(r.strData.empty());
    EXPECT_TRUE(CardSearches(0).empty());
    EXPECT_EQ(m_page->PendingPlatformSearches(), 0u);
}

} // namespace
