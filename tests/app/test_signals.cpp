// Termination signals sent to a running VQ: the ordinary close sequence
// runs without confirmation, settings are saved whole, and the program ends
// with status 0; a second signal ends it at once.
#include "foundation/Md5.h"
#include "foundation/Secret.h"
#include "foundation/UserInfo.h"
#include "foundation/XmlFile.h"
#include "support/HostileCamera.h"
#include "support/TestSupport.h"
#include "tools/devsim/DevSim.h"
#include "tools/relaysim/CRelaySim.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A program folder and a home of its own, with the user's saved login and
// automatic login, so VQ goes straight to its main window.
class CVqProcess {
public:
    explicit CVqProcess(const std::string& strDevInfo)
    {
        m_strProg = m_dir.Path() + "prog/";
        m_strHome = m_dir.Path() + "home";
        fs::create_directories(m_strProg + "Config");
        fs::create_directories(m_strHome);
        const fs::path exeDir = fs::path(VQ_EXE_PATH).parent_path();
        for (const char* pszSub : {"Images", "lang"})
            if (fs::exists(exeDir / pszSub))
                fs::copy(exeDir / pszSub, m_strProg + pszSub, fs::copy_options::recursive);
        std::string strUsers = UserInfoTemplate();
        auto replace = [&](const std::string& a, const std::string& b) {
            size_t n = strUsers.find(a);
            ASSERT_NE(n, std::string::npos) << a;
            strUsers.replace(n, a.size(), b);
        };
        replace("<AutoLogin>0</AutoLogin>", "<AutoLogin>1</AutoLogin>");
        replace("<LoginList></LoginList>", "<LoginList><Login><UserName>admin</UserName><Password>" +
                                               MD5HexUpper("907182") +
                                               "</Password><SvrIp></SvrIp><SvrPort></SvrPort>"
                                               "<LoginSvrFlg>0</LoginSvrFlg><SaveFlg>1</SaveFlg>"
                                               "<LastUsingFlg>1</LastUsingFlg></Login></LoginList>");
        WriteFileText(m_strProg + "Config/UserInfo.xml", strUsers);
        WriteFileText(m_strProg + "Config/DevInfo.xml", strDevInfo);
        ::chmod((m_strProg + "Config/DevInfo.xml").c_str(), 0644);
    }
    ~CVqProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool Start()
    {
        std::vector<std::string> env;
        for (char** p = environ; *p; ++p) {
            std::string s = *p;
            if (s.rfind("HOME=", 0) != 0 && s.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
                s.rfind("VQ_MODULE_DIR=", 0) != 0 && s.rfind("QT_QPA_PLATFORM=", 0) != 0)
                env.push_back(s);
        }
        env.push_back("HOME=" + m_strHome);
        env.push_back("XDG_CONFIG_HOME=" + m_strHome + "/.config");
        env.push_back("VQ_MODULE_DIR=" + m_strProg);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        for (const std::string& s : m_vecExtraEnv)
            env.push_back(s);
        std::vector<char*> envp;
        for (auto& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string strExe = VQ_EXE_PATH;
        char* argv[] = {strExe.data(), nullptr};
        return ::posix_spawn(&m_pid, strExe.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
    }
    void Signal(int nSignal) const { ::kill(m_pid, nSignal); }
    // The program's peak resident size so far, in KiB (0 when unknown).
    long PeakRssKiB() const
    {
        const std::string strStatus = ReadFileText("/proc/" + std::to_string(m_pid) + "/status");
        const size_t n = strStatus.find("VmHWM:");
        return n == std::string::npos ? 0 : std::atol(strStatus.c_str() + n + 6);
    }
    // The exit status, or -1 when VQ has not ended in time.
    int Wait(int nTimeoutMs)
    {
        int nStatus = 0;
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (std::chrono::steady_clock::now() < tEnd) {
            if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
                m_pid = -1;
                return nStatus;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    std::string Log() const { return ReadFileText(m_strHome + "/VQ/VQ-Log/clientlog.txt"); }
    bool WaitForLog(const std::string& strText, int nCount = 1, int nTimeoutMs = 120000) const
    {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (std::chrono::steady_clock::now() < tEnd) {
            const std::string strLog = Log();
            int n = 0;
            for (size_t i = 0; (i = strLog.find(strText, i)) != std::string::npos; ++i)
                ++n;
            if (n >= nCount)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string Config(const char* pszName) const { return m_strProg + "Config/" + pszName; }
    void AddEnv(const std::string& s) { m_vecExtraEnv.push_back(s); }
    // A schedule scheme recording cameras 1..nCameras all day into Rec(),
    // the first half as MP4 files, the rest as AVI files.
    void WriteRecordSchemes(int nCameras)
    {
        auto scheme = [&](const char* pszName, int nType, int nFirst, int nLast) {
            std::string s = std::string("<RecScheme><SchemeName>") + pszName + "</SchemeName><StoragePath1>" + Rec() +
                            "</StoragePath1><StoragePath2 /><StoragePath3 /><SaveDate>30</SaveDate>"
                            "<StorageScheme>1</StorageScheme><StartType>0</StartType><OnOff>1</OnOff>"
                            "<PreRecTime>0</PreRecTime><RecFileTime>60</RecFileTime><DetRecTime>30</DetRecTime>"
                            "<RecAudio>1</RecAudio><RecStreamType>0</RecStreamType><ReccordType>" +
                            std::to_string(nType) + "</ReccordType><Dev>";
            for (int i = nFirst; i <= nLast; ++i) {
                char szId[32];
                snprintf(szId, sizeof szId, "SIMIPC%08d", i);
                s += std::string("<DevName DevId=\"") + szId + "\">Camera " + std::to_string(i) + "</DevName>";
            }
            return s + "</Dev><RecTimeList><RecTime><TimeDuration>1</TimeDuration><DayOfWeek>8</DayOfWeek>"
                       "<StartTime>00:00:00</StartTime><EndTime>23:59:59</EndTime></RecTime></RecTimeList>"
                       "</RecScheme>\n";
        };
        fs::create_directories(Rec());
        const int nHalf = (nCameras + 1) / 2;
        WriteFileText(Config("RecInfo.xml"), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<RecInfo>\n" +
                                                 scheme("Signal MP4", 1, 1, nHalf) +
                                                 scheme("Signal AVI", 0, nHalf + 1, nCameras) + "</RecInfo>\n");
    }
    std::string Rec() const { return m_dir.Path() + "rec"; }

private:
    CTempDir m_dir;
    std::string m_strProg;
    std::string m_strHome;
    pid_t m_pid = -1;
    std::vector<std::string> m_vecExtraEnv;
};

// DevInfo.xml as an older version wrote it: device passwords in the clear.
std::string DevInfoFor(const CDevSim& sim, int nCameras, const std::string& strPassword)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<DevInfo>\n<DevList>\n";
    for (int i = 0; i < nCameras; ++i) {
        char szId[32];
        snprintf(szId, sizeof szId, "SIMIPC%08d", i + 1);
        s += std::string("<Dev><DevId>") + szId + "</DevId><DevName>Camera " + std::to_string(i + 1) +
             "</DevName><GroupName>Default</GroupName><IPAddr>" + sim.IpAddr(i) +
             "</IPAddr><DevType>1</DevType><VisitMod>0</VisitMod><VideoPort>" + std::to_string(sim.VideoPort(i)) +
             "</VideoPort><PtzPort>" + std::to_string(sim.XmlPort(i)) +
             "</PtzPort><RtpOverRtsp>1</RtpOverRtsp><LoginName>admin</LoginName><LoginPsw>" + strPassword +
             "</LoginPsw><Resolution>cif</Resolution><DefRes>cif</DefRes></Dev>\n";
    }
    s += "</DevList>\n<GroupList><Group><GroupName nType=\"1\">Default</GroupName></Group></GroupList>\n"
         "<AlarmAudio />\n</DevInfo>\n";
    return s;
}

bool ParsesWhole(const std::string& strPath)
{
    TiXmlDocument doc;
    return ParseXmlText(ReadFileText(strPath), doc);
}

} // namespace

TEST(TermSignals, SigtermClosesARunningSessionInOrderAndSavesEverything)
{
    constexpr int CAMERAS = 16;
    SDevSimOptions opt;
    opt.nCameras = CAMERAS;
    opt.strPassword = "dev-pw-31";
    opt.nSearchPort = -1;
    opt.bRtsp = true;
    CDevSim sim(opt);
    std::string strError;
    ASSERT_TRUE(sim.Start(&strError)) << strError;

    CVqProcess vq(DevInfoFor(sim, CAMERAS, opt.strPassword));
    vq.WriteRecordSchemes(CAMERAS);
    ASSERT_TRUE(vq.Start());
    // Every camera's device-message connection is up: the session runs.
    ASSERT_TRUE(vq.WaitForLog("CTravikControl: logged in to", CAMERAS)) << vq.Log();
    // Every camera records: a file is open for each.
    auto recordFiles = [&] {
        std::vector<fs::path> v;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(vq.Rec(), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file())
                v.push_back(it->path());
        return v;
    };
    const auto tRecDue = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (recordFiles().size() < CAMERAS && std::chrono::steady_clock::now() < tRecDue)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_GE(recordFiles().size(), size_t(CAMERAS)) << vq.Log();
    std::this_thread::sleep_for(std::chrono::seconds(3)); // some seconds in every file
    // The old file's clear passwords were protected as it was loaded.
    const std::string strDevInfo = ReadFileText(vq.Config("DevInfo.xml"));
    EXPECT_EQ(strDevInfo.find(opt.strPassword), std::string::npos);
    EXPECT_NE(strDevInfo.find(SECRET_MARK), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(vq.Config("DevInfo.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    vq.Signal(SIGTERM);
    const int nStatus = vq.Wait(120000);
    ASSERT_NE(nStatus, -1) << "VQ did not end after SIGTERM\n" << vq.Log();
    ASSERT_TRUE(WIFEXITED(nStatus)) << "ended by signal " << WTERMSIG(nStatus);
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    const std::string strLog = vq.Log();
    EXPECT_NE(strLog.find("signal 15 received, the session ends without confirmation"), std::string::npos);
    EXPECT_NE(strLog.find("CQuelvinDlg::OnClose():save the surveillance status"), std::string::npos);
    EXPECT_NE(strLog.find("End VQ2 (USERS:admin)"), std::string::npos) << strLog;
    for (const char* pszFile : {"UserInfo.xml", "DevInfo.xml", "RecInfo.xml", "Recover.xml"})
        EXPECT_TRUE(ParsesWhole(vq.Config(pszFile))) << pszFile;
    for (const auto& e : fs::directory_iterator(vq.Config("")))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    EXPECT_EQ(ReadFileText(vq.Config("DevInfo.xml")).find(opt.strPassword), std::string::npos);
    // The recordings were finished: no file left half-written, and every
    // one plays.
    const auto files = recordFiles();
    EXPECT_GE(files.size(), size_t(CAMERAS));
    for (const fs::path& f : files) {
        EXPECT_NE(f.extension(), ".tmp") << f;
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                                "stream=nb_read_packets", "-of", "csv=p=0", QString::fromStdString(f.string())});
        ASSERT_TRUE(probe.waitForFinished(30000)) << f;
        EXPECT_EQ(probe.exitCode(), 0) << f << probe.readAllStandardError().toStdString();
        EXPECT_GT(QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toLong(), 0) << f;
    }
}

// Settings files nested 300,000 deep in every file's place: each is kept
// as NAME.bad when VQ reads it, the template takes its place, and the
// session runs and ends in order.
TEST(HostileFiles, DeepSettingsFilesAreKeptAsBadAndTheSessionRuns)
{
    CVqProcess vq(DevInfoFor(CDevSim(), 0, ""));
    std::string strDeep = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n";
    for (int i = 0; i < 300000; ++i)
        strDeep += "<a>";
    for (int i = 0; i < 300000; ++i)
        strDeep += "</a>";
    const char* apszRead[] = {"RecInfo.xml", "DevInfo.xml", "RemoteDevInfo.xml", "VssInfo.xml", "ForwardInfo.xml",
                              "PatrolInfo.xml", "BroadcastInfo.xml", "PtzProtocol.xml", "TVWall.xml", "Recover.xml"};
    for (const char* pszFile : apszRead)
        WriteFileText(vq.Config(pszFile), strDeep);
    ASSERT_TRUE(vq.Start());
    for (const char* pszFile : apszRead)
        EXPECT_TRUE(vq.WaitForLog(std::string("Config/") + pszFile + " is broken", 1, 90000)) << pszFile << vq.Log();
    vq.Signal(SIGTERM);
    const int nStatus = vq.Wait(120000);
    ASSERT_NE(nStatus, -1) << "VQ did not end after SIGTERM\n" << vq.Log();
    ASSERT_TRUE(WIFEXITED(nStatus)) << "ended by signal " << WTERMSIG(nStatus) << vq.Log();
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_NE(vq.Log().find("End VQ2 (USERS:admin)"), std::string::npos);
    for (const char* pszFile : apszRead) {
        EXPECT_EQ(ReadFileText(vq.Config(pszFile) + ".bad"), strDeep) << pszFile;
        EXPECT_TRUE(ParsesWhole(vq.Config(pszFile))) << pszFile;
    }
}

TEST(TermSignals, SecondSignalEndsAtOnceAndSignalAtLoginEndsCleanly)
{
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    {
        // A second signal while the close runs (it waits at least half a
        // second for the recordings to stop): no more waiting.
        CVqProcess vq(DevInfoFor(sim, 1, opt.strPassword));
        ASSERT_TRUE(vq.Start());
        ASSERT_TRUE(vq.WaitForLog("CTravikControl: logged in to"));
        vq.Signal(SIGINT);
        ASSERT_TRUE(vq.WaitForLog("signal 2 received"));
        vq.Signal(SIGTERM);
        const int nStatus = vq.Wait(60000);
        ASSERT_NE(nStatus, -1);
        ASSERT_TRUE(WIFEXITED(nStatus));
        EXPECT_EQ(WEXITSTATUS(nStatus), 128 + SIGTERM);
        EXPECT_EQ(vq.Log().find("End VQ2"), std::string::npos);
    }
    {
        // A hang-up while the login dialog waits for the operator: the
        // login is cancelled and the program ends as after a cancel.
        CVqProcess vq(DevInfoFor(sim, 1, opt.strPassword));
        WriteFileText(vq.Config("UserInfo.xml"), UserInfoTemplate());
        ASSERT_TRUE(vq.Start());
        ASSERT_TRUE(vq.WaitForLog("Start VQ2"));
        vq.Signal(SIGHUP);
        const int nStatus = vq.Wait(60000);
        ASSERT_NE(nStatus, -1) << vq.Log();
        ASSERT_TRUE(WIFEXITED(nStatus));
        EXPECT_EQ(WEXITSTATUS(nStatus), 0);
        EXPECT_NE(vq.Log().find("End VQ2"), std::string::npos);
    }
}

// A relay platform that holds the login (it announces a 100-byte answer and
// sends a byte every 3 s): the login gives up by itself, and a SIGTERM while
// it waits ends VQ through its ordinary close, promptly and with status 0.
TEST(TermSignals, SigtermWhileADrippingPlatformHoldsTheLoginEndsCleanly)
{
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    CRelaySim relay;
    CRelaySim::Options ro;
    ro.strPassword = MD5HexUpper("relay-pw");
    ro.nDripLoginMs = 3000;
    ASSERT_TRUE(relay.Start(ro));

    CVqProcess vq(DevInfoFor(sim, 1, opt.strPassword));
    WriteFileText(vq.Config("VssInfo.xml"), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<VssList>\n"
                                            "<Vq2Node DevName=\"Dripping\" IPAddr=\"127.0.0.1\" LoginName=\"admin\" "
                                            "Password=\"" + ro.strPassword + "\" nPort=\"" +
                                                std::to_string(relay.Port()) + "\" />\n</VssList>\n");
    ASSERT_TRUE(vq.Start());
    ASSERT_TRUE(relay.WaitFor("LOGIN", nullptr, 120000)) << vq.Log();
    // The login waits for its answer; the program is asked to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto t0 = std::chrono::steady_clock::now();
    vq.Signal(SIGTERM);
    const int nStatus = vq.Wait(60000);
    const auto nMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    RecordProperty("sigterm_to_exit_ms", static_cast<int>(nMs));
    ASSERT_NE(nStatus, -1) << vq.Log();
    ASSERT_TRUE(WIFEXITED(nStatus)) << "ended by signal " << WTERMSIG(nStatus);
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << vq.Log();
    EXPECT_NE(vq.Log().find("End VQ2 (USERS:admin)"), std::string::npos) << vq.Log();
    // Well below the close's grace time, which ends a stuck close with 143.
    EXPECT_LT(nMs, 15000) << vq.Log();
    relay.Stop();
}

// Six hostile cameras at once in a running VQ: each pane's open fails with
// the camera's story in the log, and VQ stays small whatever they announce
// or send.
TEST(HostileCameras, SixAtOnceLeaveARunningVqSmallAndSayWhy)
{
    using EKind = CHostileCamera::EKind;
    std::vector<std::unique_ptr<CHostileCamera>> cameras;
    for (EKind e : {EKind::Garbage, EKind::Silence, EKind::EndlessHeader, EKind::ByteAtATime, EKind::HugeLength,
                    EKind::RandomH264})
        cameras.push_back(std::make_unique<CHostileCamera>(e));
    // A message port nobody answers.
    int fdClosed = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fdClosed, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t nLen = sizeof a;
    getsockname(fdClosed, reinterpret_cast<sockaddr*>(&a), &nLen);
    const int nClosedPort = ntohs(a.sin_port);
    close(fdClosed);

    std::string strDevs = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<DevInfo>\n<DevList>\n";
    std::string strRecover = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<RecoverInfo>\n";
    for (size_t i = 0; i < cameras.size(); ++i) {
        const std::string strId = "HOSTILE" + std::to_string(i + 1);
        strDevs += "<Dev><DevId>" + strId + "</DevId><DevName>Hostile " + std::to_string(i + 1) +
                   "</DevName><GroupName>Default</GroupName><IPAddr>127.0.0.1</IPAddr><DevType>1</DevType>"
                   "<VisitMod>0</VisitMod><VideoPort>" +
                   std::to_string(cameras[i]->Port()) + "</VideoPort><PtzPort>" + std::to_string(nClosedPort) +
                   "</PtzPort><RtpOverRtsp>1</RtpOverRtsp><LoginName>admin</LoginName><LoginPsw>pw</LoginPsw>"
                   "<Resolution>cif</Resolution><DefRes>cif</DefRes></Dev>\n";
        strRecover += "<SurStauts UserName=\"admin\" DevId=\"" + strId + "\" DevName=\"Hostile " +
                      std::to_string(i + 1) + "\" WndNo=\"" + std::to_string(i) +
                      "\" MonitorNum=\"0\" DispMode=\"9\" />\n";
    }
    strDevs += "</DevList>\n<GroupList><Group><GroupName nType=\"1\">Default</GroupName></Group></GroupList>\n"
               "<AlarmAudio />\n</DevInfo>\n";
    strRecover += "<DispStatus UserName=\"admin\" DispMode=\"9\" />\n</RecoverInfo>\n";

    CVqProcess vq(strDevs);
    WriteFileText(vq.Config("Recover.xml"), strRecover);
    // Under the address sanitizer freed memory waits in a quarantine of
    // 256 MiB before it is reused; what VQ itself holds is what counts here.
    const char* pszAsan = getenv("ASAN_OPTIONS");
    vq.AddEnv(std::string("ASAN_OPTIONS=") + (pszAsan && *pszAsan ? std::string(pszAsan) + ":" : "") +
              "quarantine_size_mb=16");
    ASSERT_TRUE(vq.Start());
    // Every camera's stream fails, each with its reason in the log (the
    // last one's session works; its noise plays as no picture).
    for (size_t i = 0; i + 1 < cameras.size(); ++i)
        EXPECT_TRUE(vq.WaitForLog("stream offline, DevId=HOSTILE" + std::to_string(i + 1), 1, 180000))
            << i << "\n" << vq.Log();
    // A while longer: the cameras keep sending, VQ keeps retrying.
    std::this_thread::sleep_for(std::chrono::seconds(15));
    const long nPeakKiB = vq.PeakRssKiB();
    EXPECT_GT(nPeakKiB, 0);
    RecordProperty("peak_rss_kib", static_cast<int>(nPeakKiB));
    EXPECT_LT(nPeakKiB, 512 * 1024) << "peak resident size " << nPeakKiB << " KiB";
    vq.Signal(SIGTERM);
    const int nStatus = vq.Wait(120000);
    ASSERT_NE(nStatus, -1) << "VQ did not end after SIGTERM";
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
}

