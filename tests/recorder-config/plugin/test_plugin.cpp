// The plug-in loaded the way a host loads it.
#include "recorder-config/ZoltConfig.h"
#include "tools/zoltsim/CZoltSim.h"

#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <set>

namespace {

// Loads the built plug-in with dlopen and calls it only through its exported functions, with a
// simulated recorder on a local port at the other end. The library is loaded once per process and
// keeps its state between tests, so the fixture closes the dialog and resets the language after
// each one. A test normally logs in with Init, opens the window with Show, and then finds the
// plug-in's widgets by numeric object name below the host's parent widget. One test needs no
// session and inspects the library file with nm and readelf, whose output is collected here.
std::string RunCommand(const std::string& strCommand)
{
    std::string strOut;
    FILE* p = popen(strCommand.c_str(), "r");
    if (!p)
        return strOut;
    std::array<char, 512> buf{};
    // A line longer than the buffer arrives in pieces, which the appending joins again.
    while (fgets(buf.data(), buf.size(), p))
        strOut += buf.data();
    pclose(p);
    return strOut;
}

// Linux lists one directory entry per thread of the process here; the dot entries are skipped. The
// result is 0 if the directory cannot be opened.
int ThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

struct SPlugin {
    void* pLib = nullptr;
    PFN_ZOLT_LoadLanguage LoadLanguage = nullptr;
    PFN_ZOLT_ConfigInitVq ConfigInitVq = nullptr;
    PFN_ZOLT_ShowConfigByVq ShowConfigByVq = nullptr;
    PFN_ZOLT_MoveWindow MoveWindow = nullptr;
    PFN_DllPreTranslateMessage PreTranslate = nullptr;
    PFN_ZOLT_CloseDlgByVq CloseDlg = nullptr;
};

// The static is filled on the first call and the library is never unloaded, so later tests share
// the same copy. A failed load leaves every pointer null.
SPlugin& Plugin()
{
    static SPlugin s = [] {
        SPlugin p;
        // RTLD_NOW makes a missing symbol fail the load here and not at some later call.
        // RTLD_LOCAL keeps the plug-in's symbols from serving other libraries.
        p.pLib = dlopen(ZOLT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!p.pLib)
            return p;
        p.LoadLanguage = reinterpret_cast<PFN_ZOLT_LoadLanguage>(dlsym(p.pLib, "ZOLT_LoadLanguage"));
        p.ConfigInitVq = reinterpret_cast<PFN_ZOLT_ConfigInitVq>(dlsym(p.pLib, "ZOLT_ConfigInitVq"));
        p.ShowConfigByVq = reinterpret_cast<PFN_ZOLT_ShowConfigByVq>(dlsym(p.pLib, "ZOLT_ShowConfigByVq"));
        p.MoveWindow = reinterpret_cast<PFN_ZOLT_MoveWindow>(dlsym(p.pLib, "ZOLT_MoveWindow"));
        p.PreTranslate = reinterpret_cast<PFN_DllPreTranslateMessage>(dlsym(p.pLib, "DllPreTranslateMessage"));
        p.CloseDlg = reinterpret_cast<PFN_ZOLT_CloseDlgByVq>(dlsym(p.pLib, "ZOLT_CloseDlgByVq"));
        return p;
    }();
    return s;
}

class PluginTest : public ::testing::Test {
protected:
    // The environment is set before the library is first touched, and the simulator has its
    // credentials and port before any test logs in.
    void SetUp() override
    {
        setenv("ZOLT_REQUEST_TICK_MS", "40", 1);
        setenv("ZOLT_TRACE_FILE", m_dir.File("trace.txt").c_str(), 1);
        ASSERT_NE(Plugin().pLib, nullptr) << dlerror();
        ASSERT_TRUE(Plugin().CloseDlg && Plugin().PreTranslate && Plugin().MoveWindow);
        m_sim.SetCredentials("admin", "s3cret-Pw9");
        ASSERT_TRUE(m_sim.Start());
        m_pParent = std::make_unique<QWidget>();
        m_pParent->resize(1000, 700);
        m_pParent->show();
    }
    // The session is closed while the parent widget and the simulator still exist. A test that has
    // already closed it loses nothing, since a second close just returns 0.
    void TearDown() override
    {
        Plugin().CloseDlg();
        Plugin().LoadLanguage(0);
        m_pParent.reset();
        m_sim.Stop();
        unsetenv("ZOLT_TRACE_FILE");
    }
    // Gives a positive handle on success and zero or less when the login fails.
    long Init(const char* pszPassword = "s3cret-Pw9")
    {
        return Plugin().ConfigInitVq("127.0.0.1", m_sim.Port(), "admin", pszPassword);
    }
    int Show() { return Plugin().ShowConfigByVq(0, m_pParent.get(), ZOLT_RECT{0, 0, 0, 0}); }
    template <class T>
    T* Find(int nId)
    {
        return m_pParent->findChild<T*>(QString::number(nId));
    }
    // Returns empty text when the message box is missing or hidden, so a test can poll it before
    // the window has ever shown a message.
    QString Message()
    {
        auto* pBox = Find<QWidget>(209);
        auto* pText = Find<QLabel>(2326);
        return pBox && pText && pBox->isVisible() ? pText->text() : QString();
    }
    QStringList Groups()
    {
        QStringList lst;
        if (auto* pTree = Find<QTreeWidget>(2016))
            for (int i = 0; i < pTree->topLevelItemCount(); ++i)
                lst << pTree->topLevelItem(i)->text(0);
        return lst;
    }

    CTempDir m_dir;
    CZoltSim m_sim;
    std::unique_ptr<QWidget> m_pParent;
};

TEST(PluginLibrary, ExportsExactlyTheSixFunctionsAndNeedsNothingOfTheClient)
{
    const std::string strNm = RunCommand("nm -D --defined-only '" ZOLT_PLUGIN_PATH "'");
    std::set<std::string> setNames;
    char szType[8];
    char szName[256];
    // Each nm line holds address, type and name; "0000000000001139 T ZOLT_MoveWindow" yields the
    // last field. The widths 7 and 255 leave room for the terminator, and lines without three
    // fields are skipped.
    for (const char* p = strNm.c_str(); *p;) {
        unsigned long long nAddr;
        int nUsed = 0;
        if (sscanf(p, "%llx %7s %255s%n", &nAddr, szType, szName, &nUsed) == 3)
            setNames.insert(szName);
        const char* pNext = strchr(p, '\n');
        // Moves past the newline, or to the terminator when the last line has none, which ends the
        // loop.
        p = pNext ? pNext + 1 : p + strlen(p);
    }
    EXPECT_EQ(setNames, (std::set<std::string>{"ZOLT_LoadLanguage", "ZOLT_ConfigInitVq", "ZOLT_ShowConfigByVq",
                                               "ZOLT_MoveWindow", "DllPreTranslateMessage", "ZOLT_CloseDlgByVq"}))
        << strNm;
    const std::string strNeeded = RunCommand("readelf -d '" ZOLT_PLUGIN_PATH "' | grep NEEDED");
    // Also proves that readelf produced output, without which the two absence checks below would
    // pass on empty text.
    EXPECT_NE(strNeeded.find("libQt6Widgets"), std::string::npos);
    EXPECT_EQ(strNeeded.find("vq"), std::string::npos) << strNeeded;
    EXPECT_EQ(strNeeded.find("VQ"), std::string::npos) << strNeeded;
    // Not even hidden inside: none of the client's globals or its log came
    // along with the controls.
    const std::string strAll = RunCommand("nm -C '" ZOLT_PLUGIN_PATH "'");
    for (const char* pszClient : {"g_lstDevInfo", "g_strTitle", "g_csDevInfo", "WriteLog"})
        EXPECT_EQ(strAll.find(pszClient), std::string::npos) << pszClient;
}

TEST_F(PluginTest, HostLogsInAndSeesTheGroupsAndTheGeneralPage)
{
    EXPECT_EQ(Plugin().ShowConfigByVq(0, m_pParent.get(), ZOLT_RECT{}), 0); // not initialised
    EXPECT_EQ(Plugin().MoveWindow(1), 1);
    // Counted before the login, so the threads the session starts are not part of the figure.
    const int nThreadsBefore = ThreadCount();
    const long h = Init();
    ASSERT_GT(h, 0);
    ASSERT_EQ(Show(), 1);
    EXPECT_EQ(Groups(), QStringList({"常规", "网络", "录像", "系统", "外设"}));
    // The page fills in when the recorder's reply arrives, after Show has returned, and the edit
    // box is checked for null on each try.
    ASSERT_TRUE(PumpUntil([&] { return Find<QLineEdit>(2051) && Find<QLineEdit>(2051)->text() == "8"; }));
    EXPECT_EQ(Find<QComboBox>(2047)->currentText(), "半透明");
    EXPECT_EQ(Find<QComboBox>(2020)->currentText(), "启用");
    auto* pWindow = Find<QWidget>(2000);
    ASSERT_NE(pWindow, nullptr);
    EXPECT_TRUE(pWindow->isVisible());
    EXPECT_EQ(pWindow->size(), QSize(900, 610)); // an empty rectangle keeps the window's size

    // Enter inside the plug-in's window is its own; elsewhere the host's.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    ZOLT_MSG msgInside{Find<QLineEdit>(2051), &enter};
    ZOLT_MSG msgOutside{m_pParent.get(), &enter};
    // A result of 1 means the plug-in consumed the key; 0 leaves it to the host.
    EXPECT_EQ(Plugin().PreTranslate(&msgInside), 1);
    EXPECT_EQ(Plugin().PreTranslate(&msgOutside), 0);

    EXPECT_EQ(Plugin().CloseDlg(), 1);
    EXPECT_EQ(Plugin().CloseDlg(), 0);
    // Not found means the window was destroyed, not merely hidden.
    EXPECT_EQ(Find<QWidget>(2000), nullptr);
    // The session's threads are joined at the close.
    EXPECT_TRUE(PumpUntil([&] { return ThreadCount() <= nThreadsBefore; }));

    const std::string strTrace = ReadFileText(m_dir.File("trace.txt"));
    EXPECT_NE(strTrace.find("ZOLT_ConfigInitVq......\n"), std::string::npos);
    EXPECT_NE(strTrace.find("ZOLT_ShowConfigByVq......\n"), std::string::npos);
    EXPECT_NE(strTrace.find("ZOLT_CloseDlgByVq......\n"), std::string::npos);
    EXPECT_EQ(strTrace.find("s3cret-Pw9"), std::string::npos);
}

// A failed login does not stop the window from opening. The notice is read without pumping events,
// so Show itself must have put it up.
TEST_F(PluginTest, NotLoggedInShowsTheNoticeAtOnce)
{
    EXPECT_LE(Init("wrong"), 0);
    ASSERT_EQ(Show(), 1);
    EXPECT_EQ(Message(), "请先登录该设备");
    EXPECT_EQ(ReadFileText(m_dir.File("trace.txt")).find("wrong"), std::string::npos);
}

TEST_F(PluginTest, SilenceGivesThePageNameAndTheFailureAfterThe15thTick)
{
    // Must be set before Show, which triggers the request for the general page. With the 40 ms
    // tick from SetUp, fifteen ticks take about 600 ms.
    m_sim.SilenceCode(2500);
    ASSERT_GT(Init(), 0);
    ASSERT_EQ(Show(), 1);
    EXPECT_EQ(Message(), "");
    ASSERT_TRUE(PumpUntil([&] { return !Message().isEmpty(); }));
    EXPECT_EQ(Message(), "常规设置获取参数配置失败！");
}

TEST_F(PluginTest, LanguagesComeFromDataFilesBesideTheHost)
{
    EXPECT_EQ(Plugin().LoadLanguage(2), 1);
    ASSERT_GT(Init(), 0);
    ASSERT_EQ(Show(), 1);
    EXPECT_EQ(Groups(), QStringList({"General", "Network", "Record", "System", "Peripheral"}));
    // Each language is loaded with no window open, and a new login and Show then build the texts
    // afresh.
    Plugin().CloseDlg();
    EXPECT_EQ(Plugin().LoadLanguage(1), 1);
    ASSERT_GT(Init(), 0);
    ASSERT_EQ(Show(), 1);
    // value() gives an empty string for a missing index, so a short list fails the comparison
    // instead of stopping the program.
    EXPECT_EQ(Groups().value(1), "網路");
    Plugin().CloseDlg();
    EXPECT_EQ(Plugin().LoadLanguage(5), 1); // back to the built-in texts
    ASSERT_GT(Init(), 0);
    ASSERT_EQ(Show(), 1);
    EXPECT_EQ(Groups().value(0), "常规");
}

// The second simulator is given no credentials, so this login is refused. The window must then
// still work on the first session, which the single 2500 request at the first simulator confirms.
TEST_F(PluginTest, SecondRecorderFailingKeepsTheFirst)
{
    const long h = Init();
    ASSERT_GT(h, 0);
    CZoltSim other;
    ASSERT_TRUE(other.Start());
    EXPECT_LE(Plugin().ConfigInitVq("127.0.0.1", other.Port(), "admin", "s3cret-Pw9"), 0);
    ASSERT_EQ(Show(), 1);
    ASSERT_TRUE(PumpUntil([&] { return Find<QLineEdit>(2051) && Find<QLineEdit>(2051)->text() == "8"; }));
    EXPECT_EQ(m_sim.RequestCount(2500), 1);
    Plugin().CloseDlg();
    other.Stop();
}

} // namespace
