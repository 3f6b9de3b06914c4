// The recorder network library against the recorder simulator on loopback.
#include "sdk/pondel/PondelNet.h"
#include "tools/zoltsim/CZoltSim.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Runs the recorder library against a simulated recorder and checks what it hands back through its
// two callbacks. A test logs in, makes a call and then waits: for gets, sets and controls the
// returned 0 means only that the request was taken, and the outcome arrives later as a reply or a
// status. OnStatus and OnReply append these to the SRecorder behind s_pRec and wake the waiting
// test. The fixture must therefore set s_pRec before it registers the callbacks and clear it only
// after the library is shut down.
struct SSeen {
    int nHandle;
    int nKindOrCode; // status type or reply code
    std::string strText;
};

// What the library's callbacks delivered, for the test thread to wait on.
struct SRecorder {
    std::mutex mtx;
    std::condition_variable cv;
    std::vector<SSeen> vecStatus;
    std::vector<SSeen> vecReplies;

    // The predicate runs with mtx held, so it may read both vectors but must not lock mtx itself.
    // It is tested before the first wait, so an entry that came earlier counts at once; a timeout
    // gives its last value.
    bool WaitFor(const std::function<bool()>& pred, int nMs = 5000)
    {
        std::unique_lock lock(mtx);
        return cv.wait_for(lock, std::chrono::milliseconds(nMs), pred);
    }
    // Takes no lock, so the caller must hold mtx. The whole history is searched: a type seen at
    // any time since SetUp counts.
    bool HasStatus(int nType)
    {
        for (auto& s : vecStatus)
            if (s.nKindOrCode == nType)
                return true;
        return false;
    }
    // Gives the oldest reply with this code. The pointer leads into vecReplies, where the next
    // push_back may move the elements, so use it only while mtx is held.
    const SSeen* Reply(int nCode)
    {
        for (auto& s : vecReplies)
            if (s.nKindOrCode == nCode)
                return &s;
        return nullptr;
    }
};

SRecorder* s_pRec = nullptr;

int OnStatus(int nHandle, int nType, const char* pData, void*)
{
    std::lock_guard lock(s_pRec->mtx);
    // A std::string must not be built from a null pointer, so missing data is stored as empty
    // text.
    s_pRec->vecStatus.push_back({nHandle, nType, pData ? pData : ""});
    s_pRec->cv.notify_all();
    return 0;
}

int OnReply(int nHandle, int nCode, const char* pszXml, void*)
{
    std::lock_guard lock(s_pRec->mtx);
    s_pRec->vecReplies.push_back({nHandle, nCode, pszXml ? pszXml : ""});
    s_pRec->cv.notify_all();
    return 0;
}

class PondelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_pRec = &m_rec;
        ASSERT_TRUE(m_sim.Start());
        IP_NET_DVR_Init();
        pondel::SetTimeouts(2000, 2000, 100);
        IP_NET_DVR_SetStatusEventCallBack(&OnStatus, nullptr);
        IP_NET_DVR_SetAUXResponseCallBack(&OnReply, nullptr);
    }
    void TearDown() override
    {
        // Comes before s_pRec is cleared, because a callback that ran after that would lock a
        // mutex through a null pointer.
        pondel::Shutdown();
        IP_NET_DVR_SetStatusEventCallBack(nullptr, nullptr);
        IP_NET_DVR_SetAUXResponseCallBack(nullptr, nullptr);
        // The setting belongs to the library, not to a login; without this the upgrade test would
        // leave reconnecting on for the tests after it.
        IP_NET_DVR_SetAutoReconnect(0, 0);
        m_sim.Stop();
        s_pRec = nullptr;
    }
    int Login(const char* pszPassword = "123456")
    {
        return IP_NET_DVR_Login("127.0.0.1", static_cast<unsigned short>(m_sim.Port()), "admin", pszPassword, nullptr);
    }

    SRecorder m_rec;
    CZoltSim m_sim;
};

TEST_F(PondelTest, LoginSendsChannelEventsAtOnceAndRefusesWrongPassword)
{
    EXPECT_EQ(Login("wrong"), PONDEL_ERR_REFUSED);
    const int h = Login();
    ASSERT_GT(h, 0);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.HasStatus(50) && m_rec.HasStatus(51); }));
    // WaitFor has released the mutex again, so the loop needs its own lock against a callback that
    // appends meanwhile.
    std::lock_guard lock(m_rec.mtx);
    EXPECT_EQ(m_rec.vecStatus.front().nKindOrCode, 4); // logged in, then the channel events
    for (auto& s : m_rec.vecStatus) {
        EXPECT_EQ(s.nHandle, h);
        if (s.nKindOrCode == 50) {
            EXPECT_EQ(s.strText, "8");
        }
        if (s.nKindOrCode == 51) {
            EXPECT_EQ(s.strText, "11111111");
        }
    }
}

TEST_F(PondelTest, GetsSetsAndControlsComeBackAsReplies)
{
    const int h = Login();
    ASSERT_GT(h, 0);
    // Every get code of the configuration pages is answered with XML.
    for (int nCode : {2500, 2510, 2505, 2005, 3700, 3725, 3710, 3715, 3600, 3005, 3502}) {
        ASSERT_EQ(IP_NET_DVR_GetDVRConfig(h, nCode, 0, nullptr, 0, nullptr), 0) << nCode;
        // Replies are kept for the whole test, but the codes in the list differ, so no earlier
        // reply can satisfy this wait.
        ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Reply(nCode) != nullptr; })) << nCode;
        std::lock_guard lock(m_rec.mtx);
        // Searching backwards from position 0 can match only there: the result is 0 if the text
        // starts with '<' and npos otherwise, also for an empty text.
        EXPECT_EQ(m_rec.Reply(nCode)->strText.rfind('<', 0), 0u) << nCode;
    }
    for (int nCode : {3000, 3020, 3500}) {
        ASSERT_EQ(IP_NET_DVR_SystemControl(h, nCode, 0, "RESPONSE_PARAM"), 0) << nCode;
        ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Reply(nCode) != nullptr; })) << nCode;
    }
    // A store is applied and answered with its set code.
    const std::string strSet = "<GeneralConfig\r\nDevID=\"42\"\r\n/>";
    ASSERT_EQ(IP_NET_DVR_SetDVRConfig(h, 2520, 0, strSet.c_str(), static_cast<int>(strSet.size())), 0);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Reply(2520) != nullptr; }));
    // Set and get codes differ: what is stored with 2520 shows up in the document read with 2500,
    // as 3025 below changes document 3020.
    EXPECT_NE(m_sim.Document(2500).find("DevID=\"42\""), std::string::npos);
    const std::string strReboot = "<REQUEST_PARAM\r\nEnable=\"1\"\r\nDay=\"3\"\r\nTime=\"23:05\"\r\n/>";
    ASSERT_EQ(IP_NET_DVR_SystemControl(h, 3025, 0, strReboot.c_str()), 0);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Reply(3025) != nullptr; }));
    EXPECT_NE(m_sim.Document(3020).find("Day=\"3\""), std::string::npos);
    ASSERT_EQ(IP_NET_DVR_SystemControl(h, 3501, 0, "<FORMAT_PARAM\r\nDevIndex=\"0\"\r\nVerifyMark=\"17\"\r\n/>"), 0);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Reply(3501) != nullptr; }));
}

TEST_F(PondelTest, ScriptedFailures)
{
    const int h = Login();
    ASSERT_GT(h, 0);
    // Refuses a single request: the first get fails in the call itself, the second is taken again.
    m_sim.RefuseCode(2500, 1);
    EXPECT_EQ(IP_NET_DVR_GetDVRConfig(h, 2500, 0, nullptr, 0, nullptr), PONDEL_ERR_REFUSED);
    EXPECT_EQ(IP_NET_DVR_GetDVRConfig(h, 2500, 0, nullptr, 0, nullptr), 0);
    m_sim.FailCode(2520);
    ASSERT_EQ(IP_NET_DVR_SetDVRConfig(h, 2520, 0, "<GeneralConfig/>", 16), 0);
    // The set was taken with 0, so its failure shows only in the reply, whose code has an extra
    // bit: 2520 | 0x01000000 is 16779736.
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Reply(2520 | 0x01000000) != nullptr; }));
    m_sim.SilenceCode(2505);
    EXPECT_EQ(IP_NET_DVR_GetDVRConfig(h, 2505, 0, nullptr, 0, nullptr), 0); // taken, never answered
    EXPECT_EQ(IP_NET_DVR_GetDVRConfig(999, 2500, 0, nullptr, 0, nullptr), PONDEL_ERR_BAD_HANDLE);
    m_sim.SendStatus(28, "");
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.HasStatus(28); }));
}

TEST_F(PondelTest, UpgradeReportsProgressAndTheRecorderComesBackNewer)
{
    IP_NET_DVR_SetAutoReconnect(0, 1);
    const int h = Login();
    ASSERT_GT(h, 0);
    CTempDir dir;
    const std::string strFirmware = dir.File("fw.gz");
    {
        FILE* f = fopen(strFirmware.c_str(), "wb");
        std::string strData(300 * 1024, 'x');
        fwrite(strData.data(), 1, strData.size(), f);
        fclose(f);
    }
    const std::string strOld = m_sim.SoftwareVersion();
    ASSERT_EQ(IP_NET_DVR_Upgrade(h, strFirmware.c_str()), 0);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.HasStatus(14); }));
    // The recorder reboots into the new firmware; the library logs in again.
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.HasStatus(5); }));
    // Each login adds a status 4 and the one from Login() is still recorded, so only a second
    // entry proves the reconnect.
    ASSERT_TRUE(m_rec.WaitFor([&] {
        int n = 0;
        for (auto& s : m_rec.vecStatus)
            n += s.nKindOrCode == 4;
        return n >= 2;
    }));
    EXPECT_EQ(IP_NET_DVR_GetUpgradeProgress(h), 100);
    EXPECT_NE(m_sim.SoftwareVersion(), strOld);
    // A file that cannot be opened fails in the call itself; no status has to be awaited.
    EXPECT_EQ(IP_NET_DVR_Upgrade(h, dir.File("missing.gz").c_str()), PONDEL_ERR_FILE);
}

TEST_F(PondelTest, ConfigurationFileRoundTripAndRestore)
{
    const int h = Login();
    ASSERT_GT(h, 0);
    CTempDir dir;
    const std::string strFile = dir.File("Yolp.cfg");
    ASSERT_NE(IP_NET_DVR_GetConfigFile(h, strFile.c_str()), 0);
    // The file may be read only after this status; the call's return does not mean that it is
    // complete.
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.HasStatus(16); }));
    const std::string strSaved = ReadFileText(strFile);
    EXPECT_NE(strSaved.find("GeneralConfig"), std::string::npos);

    const std::string strSet = "<GeneralConfig\r\nDevID=\"77\"\r\n/>";
    ASSERT_EQ(IP_NET_DVR_SetDVRConfig(h, 2520, 0, strSet.c_str(), static_cast<int>(strSet.size())), 0);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Reply(2520) != nullptr; }));
    ASSERT_EQ(IP_NET_DVR_SetConfigFile(h, strFile.c_str()), 0); // back to the saved settings
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.HasStatus(14); }));
    EXPECT_NE(m_sim.Document(2500).find("DevID=\"8\""), std::string::npos);

    ASSERT_EQ(IP_NET_DVR_SetDVRConfig(h, 2520, 0, strSet.c_str(), static_cast<int>(strSet.size())), 0);
    EXPECT_EQ(IP_NET_DVR_RestoreConfig(h), 0);
    // Checked without a wait: the settings must be back when the restore call returns.
    EXPECT_NE(m_sim.Document(2500).find("DevID=\"8\""), std::string::npos);

    const std::string strBad = dir.File("bad.cfg");
    FILE* f = fopen(strBad.c_str(), "wb");
    fputs("not a configuration", f);
    fclose(f);
    // Bad contents do not fail the call; they are reported later as status 15, where a good file
    // gives 14.
    ASSERT_EQ(IP_NET_DVR_SetConfigFile(h, strBad.c_str()), 0);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.HasStatus(15); }));
}

TEST_F(PondelTest, LogoutJoinsAndNothingIsCalledAfterwards)
{
    const int h = Login();
    ASSERT_GT(h, 0);
    // Waits for the channel events first, so that a late one cannot change the count taken after
    // the logout.
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.HasStatus(51); }));
    EXPECT_EQ(IP_NET_DVR_Logout(h), 0);
    size_t nBefore;
    {
        std::lock_guard lock(m_rec.mtx);
        nBefore = m_rec.vecStatus.size();
    }
    m_sim.SendStatus(28, "");
    // Gives a wrongly delivered status time to arrive before the count is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(m_rec.mtx);
    EXPECT_EQ(m_rec.vecStatus.size(), nBefore);
    EXPECT_EQ(IP_NET_DVR_Logout(h), PONDEL_ERR_BAD_HANDLE);
}

} // namespace
