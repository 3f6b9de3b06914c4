// The serial PTZ keyboard on a pseudo-terminal pair: bytes written to the
// master come out as "trans" commands in order, a stop wakes the waiting
// reader and joins it, bad lines are refused, and both settings files are
// saved so that a kill at any moment leaves the old or the new one whole.
#include "ptz/CPTZKeyboardCtrl.h"
#include "ptz/KeyboardParams.h"
#include "ptz/PtzProtocolFile.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

// A pseudo-terminal whose slave the keyboard opens as COM<n> through
// VQ_SERIAL_DIR. The test keeps its own slave end open (raw), so bytes
// written before the keyboard opens the port wait in the line.
class CPtyPort {
public:
    explicit CPtyPort(const std::string& strDir, int nPort = 3)
    {
        char szName[128] = {};
        if (openpty(&m_nMaster, &m_nSlave, szName, nullptr, nullptr) != 0)
            return;
        termios tio{};
        tcgetattr(m_nSlave, &tio);
        cfmakeraw(&tio);
        tcsetattr(m_nSlave, TCSANOW, &tio);
        std::filesystem::create_symlink(szName, strDir + "COM" + std::to_string(nPort));
        const char* psz = std::getenv("VQ_SERIAL_DIR");
        m_strOldEnv = psz ? psz : "";
        m_bHadEnv = psz != nullptr;
        setenv("VQ_SERIAL_DIR", strDir.c_str(), 1);
    }
    ~CPtyPort()
    {
        if (m_bHadEnv)
            setenv("VQ_SERIAL_DIR", m_strOldEnv.c_str(), 1);
        else
            unsetenv("VQ_SERIAL_DIR");
        if (m_nSlave >= 0)
            close(m_nSlave);
        if (m_nMaster >= 0)
            close(m_nMaster);
    }
    bool Ok() const { return m_nMaster >= 0; }
    bool Write(const std::vector<unsigned char>& v) const
    {
        return write(m_nMaster, v.data(), v.size()) == ssize_t(v.size());
    }

private:
    int m_nMaster = -1, m_nSlave = -1;
    std::string m_strOldEnv;
    bool m_bHadEnv = false;
};

struct CSink {
    std::mutex mtx;
    std::vector<std::string> vec;
    std::vector<std::string> Get()
    {
        std::lock_guard l(mtx);
        return vec;
    }
    CPTZKeyboardCtrl::Sink Fn()
    {
        return [this](const std::string& s) {
            std::lock_guard l(mtx);
            vec.push_back(s);
        };
    }
};

const std::string LINE_9600 = kb::FormatLine(1, 3, 9600, 8, 10, "NONE", "NONE");

} // namespace

TEST(PtzKeyboard, BytesOnThePortBecomeTransCommandsInOrderAndAStopJoinsTheReader)
{
    CTestProgramDir dir;
    CTempDir devDir;
    CPtyPort pty(devDir.Path());
    ASSERT_TRUE(pty.Ok());
    WriteFileText(kb::ParamsPath(), LINE_9600);

    CSink sink;
    CPTZKeyboardCtrl kb(sink.Fn());
    ASSERT_EQ(kb.StartHandleKCMsg(), 0);
    EXPECT_EQ(kb.StartHandleKCMsg(), 1) << "a second start changes nothing";
    EXPECT_EQ(kb.Params().nBaud, 9600);

    // 17 bytes with the flow-control characters: the first chunk carries
    // the remainder; nothing is eaten by the line.
    std::vector<unsigned char> v17;
    for (int i = 0; i < 17; ++i)
        v17.push_back(static_cast<unsigned char>(i == 3 ? 0x11 : i == 4 ? 0x13 : 0xA0 + i));
    ASSERT_TRUE(pty.Write(v17));
    ASSERT_TRUE(PumpUntil([&] { return sink.Get().size() >= 2; }, 15000));
    EXPECT_EQ(sink.Get(), (std::vector<std::string>{CPTZKeyboardCtrl::TransText(v17.data(), 1),
                                                    CPTZKeyboardCtrl::TransText(v17.data() + 1, 16)}));
    ASSERT_TRUE(pty.Write({0xA0, 0x0F}));
    ASSERT_TRUE(PumpUntil([&] { return sink.Get().size() >= 3; }, 15000));
    EXPECT_EQ(sink.Get().back(), "<xml>\n<cmd>trans</cmd>\n<data>a00f</data>\n</xml>");

    // The reader now waits in poll() without a time limit: the stop wakes
    // it and joins it (no thread is killed).
    EXPECT_EQ(kb.StopHandleKBMsg(), 0);
    EXPECT_FALSE(kb.HasThread());
    EXPECT_FALSE(kb.IsPortOpen());
    // A new start reads the file again and serves the port again.
    ASSERT_EQ(kb.StartHandleKCMsg(), 0);
    ASSERT_TRUE(pty.Write({0x01}));
    ASSERT_TRUE(PumpUntil([&] { return sink.Get().size() >= 4; }, 15000));
    EXPECT_EQ(sink.Get().back(), "<xml>\n<cmd>trans</cmd>\n<data>01</data>\n</xml>");
}

TEST(PtzKeyboard, BadLinesAndFilesAreRefusedAndTheSettingsKept)
{
    CTestProgramDir dir;
    CTempDir devDir;
    CPtyPort pty(devDir.Path());
    ASSERT_TRUE(pty.Ok());

    {
        // No file, an empty file, a first line over 1 KiB: no start.
        CPTZKeyboardCtrl kb;
        EXPECT_EQ(kb.StartHandleKCMsg(), 1);
        WriteFileText(kb::ParamsPath(), "");
        EXPECT_EQ(kb.StartHandleKCMsg(), 1);
        WriteFileText(kb::ParamsPath(), LINE_9600 + std::string(1100, ' '));
        EXPECT_EQ(kb.StartHandleKCMsg(), 1);
        EXPECT_FALSE(kb.HasThread());
        // A short but whole line is read (not ignored for its length), and
        // a line end after it is not part of it.
        WriteFileText(kb::ParamsPath(), "a=1,b=3,c=9600,d=8,e=10,f=,g=\r\nnext line");
        EXPECT_EQ(kb.StartHandleKCMsg(), 0);
        std::string s;
        kb.GetKeyboardControlParams(s);
        EXPECT_EQ(s, "a=1,b=3,c=9600,d=8,e=10,f=,g=");
    }

    WriteFileText(kb::ParamsPath(), LINE_9600);
    CSink sink;
    CPTZKeyboardCtrl kb(sink.Fn());
    ASSERT_EQ(kb.StartHandleKCMsg(), 0);
    for (const std::string& strBad :
         {std::string("Switch=1,COMPort=4,BandRate=4800,DataBits=8,StopBits=10,Verify=NONE"),
          LINE_9600 + ",Extra=1"}) {
        EXPECT_EQ(kb.SetKeyboardControlParams(strBad), -1) << strBad;
        EXPECT_EQ(ReadFileText(kb::ParamsPath()), LINE_9600) << "the file stays";
        EXPECT_EQ(kb.Params().nPort, 3);
        EXPECT_TRUE(kb.HasThread()) << "the keyboard runs on with the file as it was";
    }
    // An accepted line is saved and used.
    const std::string strNew = kb::FormatLine(1, 3, 19200, 8, 20, "EVEN", "SOFTWARE");
    EXPECT_EQ(kb.SetKeyboardControlParams(strNew), 0);
    EXPECT_EQ(ReadFileText(kb::ParamsPath()), strNew);
    EXPECT_EQ(kb.Params().nBaud, 19200);
    EXPECT_EQ(kb.Params().nParityCode, 2);
    ASSERT_TRUE(pty.Write({0x7E}));
    ASSERT_TRUE(PumpUntil([&] { return !sink.Get().empty(); }, 15000));
    EXPECT_EQ(sink.Get().back(), "<xml>\n<cmd>trans</cmd>\n<data>7e</data>\n</xml>");

    // Switched off in the file: the reader runs but never takes the port,
    // so another program may open it.
    EXPECT_EQ(kb.SetKeyboardControlParams(kb::FormatLine(0, 3, 9600, 8, 10, "NONE", "NONE")), 0);
    EXPECT_TRUE(kb.HasThread());
    const int fd = open((devDir.Path() + "COM3").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << "the port stays free";
    if (fd >= 0)
        close(fd);
}

TEST(PtzKeyboard, AKillDuringASaveLeavesTheOldOrTheNewFileWhole)
{
    CTestProgramDir dir;
    const std::string strA = kb::FormatLine(1, 3, 9600, 8, 10, "NONE", "NONE");
    const std::string strB = kb::FormatLine(0, 200, 19200, 7, 20, "EVEN", "HARDWARE") + std::string(300, ' ');
    struct SFile {
        const char* pszName;
        std::string strPath;
        std::function<void(bool)> fnSave;
        std::vector<std::string> vecWhole;
    };
    ASSERT_TRUE(ptzproto::SaveChoice(0));
    const std::string strOn = ReadFileText(ptzproto::FilePath());
    ASSERT_TRUE(ptzproto::SaveChoice(-1));
    const std::string strOff = ReadFileText(ptzproto::FilePath());
    WriteFileText(kb::ParamsPath(), strA);
    SFile aFiles[] = {
        {"KeyboardParams.txt", kb::ParamsPath(), [&](bool b) { kb::SaveLine(kb::ParamsPath(), b ? strA : strB); },
         {strA, strB}},
        {"PtzProtocol.xml", ptzproto::FilePath(), [](bool b) { ptzproto::SaveChoice(b ? 0 : -1); }, {strOn, strOff}},
    };
    for (SFile& f : aFiles) {
        for (int nRound = 0; nRound < 5; ++nRound) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                for (bool b = false;; b = !b)
                    f.fnSave(b);
            }
            // Let the child save a few times, then kill it mid-way.
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + 13 * nRound));
            kill(pid, SIGKILL);
            int nStatus = 0;
            waitpid(pid, &nStatus, 0);
            const std::string strNow = ReadFileText(f.strPath);
            EXPECT_TRUE(strNow == f.vecWhole[0] || strNow == f.vecWhole[1]) << f.pszName << ": " << strNow;
        }
    }
}
