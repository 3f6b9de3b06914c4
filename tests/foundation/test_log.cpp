#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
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

namespace {

int64_t s_nFakeMs = 0;
int64_t FakeNowMs()
{
    return s_nFakeMs;
}

// The lines of a text file.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> v;
    size_t nStart = 0;
    for (size_t n; (n = strText.find('\n', nStart)) != std::string::npos; nStart = n + 1)
        v.push_back(strText.substr(nStart, n - nStart));
    return v;
}

// How many calls of a text the log accounts for: its lines written as they
// came plus the counts of its summary lines.
uint64_t Accounted(const std::vector<std::string>& lines, const std::string& strText, int* pLines)
{
    uint64_t n = 0;
    *pLines = 0;
    const std::regex reSum("  " + strText + R"( \[repeated (\d+) more times in \d+ s\]$)");
    for (const std::string& l : lines) {
        std::smatch m;
        if (std::regex_search(l, m, reSum)) {
            n += std::stoull(m[1]);
            ++*pLines;
        } else if (l.size() >= strText.size() + 2 && l.compare(l.size() - strText.size() - 2, std::string::npos,
                                                               "  " + strText) == 0) {
            ++n;
            ++*pLines;
        }
    }
    return n;
}

} // namespace

// A state that logs its line many times a second (one per camera) fills the
// file with a handful of lines that still account for every call; a line
// that comes once every two seconds is written every time.
TEST_F(LogTest, RepeatedLinesAreFoldedIntoCounts)
{
    s_nFakeMs = 1000000;
    SetLogClock(FakeNowMs);
    ASSERT_EQ(OpenLogFile(m_strFile), 0);
    const char* const szA = "CRecSchemeManager: All storage path is NULL, DevName=Camera 1 record can't begin.";
    const char* const szB = "CRecSchemeManager: All storage path is NULL, DevName=Camera 2 record can't begin.";
    const char* const szSlow = "slow poll";
    // 15 minutes: both cameras five times a second, the slow line every 2 s.
    const int nSteps = 15 * 60 * 5;
    for (int i = 0; i < nSteps; ++i) {
        WriteLog(LOG_ERROR, "%s", szA);
        WriteLog(LOG_ERROR, "%s", szB);
        if (i % 10 == 0)
            WriteLog(LOG_TRACE, "%s", szSlow);
        s_nFakeMs += 200;
    }
    // After the flood the last counts are written with the next line.
    s_nFakeMs += 2 * LOG_FOLD_LATER_MS;
    WriteLog(LOG_TRACE, "after the flood");
    WriteLog(LOG_ERROR, "%s", szA); // written as it comes again
    EXPECT_EQ(CloseLogFile(), 0);
    SetLogClock(nullptr);

    const std::vector<std::string> lines = Lines(ReadFileText(m_strFile));
    int nLinesA = 0, nLinesB = 0, nLinesSlow = 0;
    EXPECT_EQ(Accounted(lines, szA, &nLinesA), uint64_t(nSteps) + 1);
    EXPECT_EQ(Accounted(lines, szB, &nLinesB), uint64_t(nSteps));
    EXPECT_EQ(Accounted(lines, szSlow, &nLinesSlow), uint64_t(nSteps / 10));
    // The first lines, one summary after a second, one a minute, the rest.
    EXPECT_LE(nLinesA, 20);
    EXPECT_LE(nLinesB, 20);
    EXPECT_EQ(nLinesSlow, nSteps / 10);
    EXPECT_LE(lines.size(), 41u + nSteps / 10);
    EXPECT_EQ(lines.back().substr(lines.back().size() - strlen(szA)), szA);
}

// Counts still open when the log closes are written before it closes.
TEST_F(LogTest, CloseWritesTheCountsOfFoldedLines)
{
    s_nFakeMs = 5000;
    SetLogClock(FakeNowMs);
    ASSERT_EQ(OpenLogFile(m_strFile), 0);
    for (int i = 0; i < 7; ++i)
        WriteLog(LOG_TRACE, "less than 5G, nCurDisk=%d", 1);
    // A few alike lines are written as they come; the rest are counted, in
    // the copy as well.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(m_sink.Receive().find("less than 5G"), std::string::npos);
    EXPECT_EQ(m_sink.Receive(), "");
    CloseLogFile();
    SetLogClock(nullptr);
    const std::vector<std::string> lines = Lines(ReadFileText(m_strFile));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[3].find("less than 5G, nCurDisk=1 [repeated 4 more times in 1 s]"), std::string::npos) << lines[3];
}

// Old rotated files go, oldest first, so that the folder stays within the
// limit; nothing else in the folder is touched, links are not followed.
TEST_F(LogTest, RotatedFilesArePrunedByTotalSize)
{
    constexpr int64_t MiB = 1 << 20;
    CTempDir outside;
    WriteFileText(outside.File("target.txt"), std::string(MiB, 't'));
    const std::string strFolder = m_dir.Path();
    for (int i = 0; i < 5; ++i) {
        const std::string f = m_dir.File("clientlog-24-01-0" + std::to_string(i + 1) + "-00-00-00.txt");
        WriteFileText(f, std::string(4 * MiB, 'a' + i));
        fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::hours(100 - i));
    }
    WriteFileText(m_dir.File("notes.txt"), std::string(4 * MiB, 'n'));
    fs::create_symlink(outside.File("target.txt"), m_dir.File("clientlog-link.txt"));
    SetLogTotalLimit(13 * MiB);
    ASSERT_EQ(OpenLogFile(m_strFile), 0);
    auto kept = [&] {
        std::vector<std::string> v;
        for (auto& e : fs::directory_iterator(strFolder))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    };
    // 20 MiB of rotated files: the three newest fit.
    EXPECT_EQ(kept(), (std::vector<std::string>{"clientlog-24-01-03-00-00-00.txt", "clientlog-24-01-04-00-00-00.txt",
                                                "clientlog-24-01-05-00-00-00.txt", "clientlog-link.txt",
                                                "clientlog.txt", "notes.txt"}));
    // A rotation of a full file makes room for it the same way.
    CloseLogFile();
    WriteFileText(m_strFile, std::string(LOG_ROTATE_SIZE - 10, 'x'));
    ASSERT_EQ(OpenLogFile(m_strFile), 0);
    WriteLog(LOG_TRACE, "this line rotates the file");
    CloseLogFile();
    SetLogTotalLimit(LOG_TOTAL_LIMIT);
    std::vector<std::string> v = kept();
    EXPECT_EQ(std::count(v.begin(), v.end(), "clientlog-24-01-05-00-00-00.txt"), 0);
    int64_t nTotal = 0;
    for (auto& e : fs::directory_iterator(strFolder))
        if (e.path().filename().string().rfind("clientlog", 0) == 0 && !fs::is_symlink(e.path()))
            nTotal += static_cast<int64_t>(fs::file_size(e.path()));
    EXPECT_LE(nTotal, 13 * MiB);
    EXPECT_EQ(std::count(v.begin(), v.end(), "notes.txt"), 1);
    EXPECT_EQ(fs::file_size(outside.File("target.txt")), uint64_t(MiB));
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
