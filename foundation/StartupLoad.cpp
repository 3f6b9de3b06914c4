#include "foundation/StartupLoad.h"

#include "compat/AtomicFile.h"
#include "foundation/DevInfo.h"
#include "foundation/DevInfoFile.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

struct SStartupLoad {
    std::mutex mtx; // held by the call that finishes
    std::thread thread;
    // Written by the thread, read after its join.
    bool bDevOk = false;
    SDevInfoContent dev;
    bool bRecOk = false;
    CRecSchemeList lstSchemes;

    void Read()
    {
        std::string strBytes;
        // The devices are shared out among a few threads: the file of a few
        // thousand devices is the larger part of a start.
        const unsigned nThreads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        bDevOk = ReadWholeFile(GetDevInfoPath(), strBytes) && ParseDevInfo(std::move(strBytes), dev, nThreads);
        // The schemes hold copies of their devices, resolved against the
        // list that is about to be installed (the program's list is empty
        // before the first load, and stays so when the file has none).
        bRecOk = bDevOk && ReadRecInfo(dev.lstDevices, lstSchemes);
    }

    void Drop()
    {
        if (thread.joinable())
            thread.join();
        bDevOk = bRecOk = false;
        dev = SDevInfoContent{};
        lstSchemes.clear();
    }

    ~SStartupLoad() { Drop(); }
};

SStartupLoad& Load()
{
    static SStartupLoad s_load;
    return s_load;
}

} // namespace

void BeginStartupLoad()
{
    SStartupLoad& s = Load();
    std::lock_guard lock(s.mtx);
    s.Drop();
    s.thread = std::thread([&s] { s.Read(); });
}

void FinishStartupLoad()
{
    SStartupLoad& s = Load();
    std::lock_guard lock(s.mtx);
    if (!s.thread.joinable())
        return;
    s.thread.join();
    if (s.bDevOk) {
        WriteLog(LOG_TRACE, "AppInit: Get device info...");
        WriteLog(LOG_TRACE, "AppInit: Get Device Info, load xml file OK, parse filed.");
        InstallDevInfo(std::move(s.dev));
    } else if (LoadDevInfo() != 0) {
        LoadDevInfo();
    }
    ProtectPlainDevPasswords();
    if (s.bRecOk) {
        WaitRecInfoSaved();
        WriteLog(LOG_TRACE, "AppInit: Get record info...");
        std::lock_guard lockDev(g_csDevInfo);
        g_lstRecSchemeInfo.splice(g_lstRecSchemeInfo.end(), s.lstSchemes);
    } else {
        LoadRecInfo();
    }
    s.Drop();
}
