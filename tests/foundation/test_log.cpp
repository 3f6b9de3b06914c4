#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A UDP socket on 127.0.0.1 with a free port; the log sends its copy there.
class CUdpSink {
public:
    CUdpSink()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t n = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &n);
        m_nPort = ntohs(addr.sin_port);
        timeval tv{0, 200000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~CUdpSink() { close(m_fd); }
    int Port() const { return m_nPort; }
    // The next datagram, "" after a short wait without one; pFrom gets
    // its sender.
    std::string Receive(sockaddr_in* pFrom = nullptr)
    {
        char buf[8192];
        sockaddr_in from{};
        socklen_t nFrom = sizeof from;
        ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
        if (pFrom)
            *pFrom = from;
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

private:
    int m_fd = -1;
    int m_nPort = 0;
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLogUdpPort(m_sink.Port());
        m_strFile = m_dir.File("clientlog.txt");
    }
    void TearDown() override
    {
        CloseLogFile();
        SetLogUdpPort(LOG_UDP_PORT);
        SetCurUser("");
    }
    CTempDir m_dir;
    CUdpSink m_sink;
    std::string m_strFile;
};

TEST_F(LogTest, LineFormatFileAndDatagramAgree)
{
    ASSERT_EQ(OpenLogFile(m_strFile), 0);
    EXPECT_EQ(OpenLogFile(m_strFile), -1);
    WriteLog(LOG_TRACE, "CDevTree: Init devices=%d name=%s", 3, "cam");
    std::string strText = ReadFileText(m_strFile);
    std::regex re(R"(^\[VQ2\]:(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d \d\d:\d\d:\d\d  CDevTree: Init devices=3 name=cam\n$)");
    EXPECT_TRUE(std::regex_match(strText, re)) << strText;
    EXPECT_EQ(m_sink.Receive(), strText);
}

// The copy's socket listens on loopback only: the kernel's table of UDP
// sockets shows where the socket that sent the datagram is bound.
TEST_F(LogTest, DatagramCopyIsSentFromASocketBoundToLoopbackOnly)
{
    ASSERT_EQ(OpenLogFile(m_strFile), 0);
    WriteLog(LOG_TRACE, "where from");
    sockaddr_in from{};
    ASSERT_NE(m_sink.Receive(&from).find("where from"), std::string::npos);
    char szPort[8];
    snprintf(szPort, sizeof szPort, ":%04X ", ntohs(from.sin_port));
    std::string strTable = ReadFileText("/proc/net/udp");
    std::vector<std::string> bound;
    for (size_t i = 0; (i = strTable.find(szPort, i)) != std::string::npos; ++i) {
        size_t nColon = strTable.find(':', strTable.rfind('\n', i) + 1);
        std::string strLocal = strTable.substr(nColon + 2, i - nColon - 2);
        if (i == nColon + 2 + 8) // the local address column, not the remote one
            bound.push_back(strLocal);
    }
    EXPECT_EQ(bound, (std::vector<std::string>{"0100007F"})) << strTable;
}

TEST_F(LogTest, LevelsClosedLogAndCloseResult)
{
    WriteLog(LOG_TRACE, "before open");
    EXPECT_EQ(m_sink.Receive(), "");
    EXPECT_FALSE(fs::exists(m_strFile));

    ASSERT_EQ(OpenLogFile(m_strFile), 0);
    WriteLog(0, "level zero");
    WriteLog(256, "low bits zero");
    WriteLog(LOG_ALWAYS, "always");
    EXPECT_NE(m_sink.Receive().find("always"), std::string::npos);
    EXPECT_EQ(m_sink.Receive(), "");
    EXPECT_EQ(CloseLogFile(), 0);
    EXPECT_EQ(CloseLogFile(), -3);
    WriteLog(LOG_TRACE, "after close");
    EXPECT_EQ(m_sink.Receive(), "");
    std::string strText = ReadFileText(m_strFile);
    EXPECT_EQ(strText.find("level zero"), std::string::npos);
    EXPECT_EQ(strText.find("after close"), std::string::npos);
    EXPECT_NE(strText.find("always"), std::string::npos);
}

TEST_F(LogTest, OpenFailsForAFolderThatIsNotThere)
{
    EXPECT_EQ(OpenLogFile(m_dir.File("missing/clientlog.txt")), -2);
    WriteLog(LOG_TRACE, "nothing");
    EXPECT_EQ(m_sink.Receive(), "");
}

TEST_F(LogTest, RotatesAtTenMebibytesWithBannerAndKeepsSameSecondFiles)
{
    // A file just under the threshold: the first line that reaches it is the
    // last of the old file, followed by the banner.
    WriteFileText(m_strFile, std::string(LOG_ROTATE_SIZE - 40, 'x'));
    ASSERT_EQ(OpenLogFile(m_strFile), 0);
    SetCurUser("operator1");
    WriteLog(LOG_TRACE, "short");
    WriteLog(LOG_TRACE, "this line crosses the threshold");
    WriteLog(LOG_TRACE, "first of the new file");

    std::vector<std::string> rotated;
    for (auto& e : fs::directory_iterator(m_dir.Path()))
        if (e.path().filename() != "clientlog.txt")
            rotated.push_back(e.path().filename().string());
    ASSERT_EQ(rotated.size(), 1u);
    EXPECT_TRUE(std::regex_match(rotated[0], std::regex(R"(clientlog-\d\d-\d\d-\d\d-\d\d-\d\d-\d\d\.txt)"))) << rotated[0];
    std::string strOld = ReadFileText(m_dir.File(rotated[0]));
    const std::string strBanner = "================= LOGIN USER : operator1=================\n";
    ASSERT_GE(strOld.size(), strBanner.size());
    EXPECT_EQ(strOld.substr(strOld.size() - strBanner.size()), strBanner);
    EXPECT_NE(strOld.find("this line crosses the threshold\n" + strBanner), std::string::npos);
    std::string strNew = ReadFileText(m_strFile);
    EXPECT_NE(strNew.find("first of the new file"), std::string::npos);
    EXPECT_EQ(strNew.find("crosses"), std::string::npos);

    // A second rotation within the same second must not overwrite the first.
    CloseLogFile();
    WriteFileText(m_strFile, std::string(LOG_ROTATE_SIZE, 'y'));
    ASSERT_EQ(OpenLogFile(m_strFile), 0);
    WriteLog(LOG_TRACE, "rotate again");
    int nRotated = 0;
    for (auto& e : fs::directory_iterator(m_dir.Path()))
        nRotated += e.path().filename() != "clientlog.txt";
    EXPECT_EQ(nRotated, 2);
}

TEST_F(LogTest, PlainLinesStayInTheFileAndRotateBeforeWriting)
{
    WriteFileText(m_strFile, std::string(LOG_ROTATE_SIZE, 'x'));
    ASSERT_EQ(OpenLogFile(m_strFile), 0);
    SetCurUser("operator1");
    WriteLogPlain(0, "level zero");
    WriteLogPlain(LOG_TRACE, "plain psw=secret %s", std::string(1000, 'p').c_str());
    EXPECT_EQ(m_sink.Receive(), "");

    // The full file was rotated before the line, without a banner.
    std::vector<std::string> rotated;
    for (auto& e : fs::directory_iterator(m_dir.Path()))
        if (e.path().filename() != "clientlog.txt")
            rotated.push_back(e.path().filename().string());
    ASSERT_EQ(rotated.size(), 1u);
    EXPECT_EQ(ReadFileText(m_dir.File(rotated[0])), std::string(LOG_ROTATE_SIZE, 'x'));
    const std::string strText = ReadFileText(m_strFile);
    EXPECT_TRUE(std::regex_match(strText, std::regex(R"(^\d\d-\d\d-\d\d \d\d:\d\d:\d\d plain psw=\*\*\* p+\n$)")))
        << strText;
    EXPECT_LE(strText.size(), 511u);
}

TEST_F(LogTest, LongTextIsCutAndStillEndsTheLine)
{
    ASSERT_EQ(OpenLogFile(m_strFile), 0);
    WriteLog(LOG_TRACE, "%s", std::string(10000, 'a').c_str());
    std::string strText = ReadFileText(m_strFile);
    EXPECT_LE(strText.size(), 5119u);
    EXPECT_EQ(strText.back(), '\n');
}

TEST(LogMask, SecretsNeverLeaveTheProcess)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"open rtsp://admin:907182@127.0.0.1:554/main", "open rtsp://***@127.0.0.1:554/main"},
        {"open rtsp://u:p@w@127.0.0.1/main", "open rtsp://***@127.0.0.1/main"},
        {"login user=admin psw=secret port=80", "login user=admin psw=*** port=80"},
        {"LoginPsw: hunter2, next", "LoginPsw: ***, next"},
        {"<LoginPsw>abc</LoginPsw><Port>1</Port>", "<LoginPsw>***</LoginPsw><Port>1</Port>"},
        {"password= x", "password= ***"},
        {"no secret here, passage of time", "no secret here, passage of time"},
        {"http://host/path?a=1", "http://host/path?a=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

TEST(LogFolder, TitleIsOneSafeComponent)
{
    CTestProgramDir prog;
    std::string strSaved = g_strTitle;
    g_strTitle = "../../evil";
    std::string strFolder = GetLogFolder();
    g_strTitle = strSaved;
    const std::string strRoot = prog.Path() + "data/";
    ASSERT_EQ(strFolder.substr(0, strRoot.size()), strRoot);
    std::string strComponent = strFolder.substr(strRoot.size());
    EXPECT_EQ(strComponent.find('/'), strComponent.size() - 1) << strFolder;
}

} // namespace
