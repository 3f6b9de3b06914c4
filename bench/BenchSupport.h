// Small helpers the benchmark programs share (header-only: each benchmark
// program is built from one file).
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace bench {

// The positive number in environment variable pszName, else nDefault.
inline int EnvInt(const char* pszName, int nDefault)
{
    const char* p = getenv(pszName);
    return p && atoi(p) > 0 ? atoi(p) : nDefault;
}

// User plus system time of a resource-usage record, in seconds.
inline double CpuSeconds(const rusage& r)
{
    return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

// A program folder of the benchmark's own under /tmp (settings, the data
// root and Config/), so saves never touch the user's: its path, empty when
// it cannot be made. The program removes it at its end.
inline std::string UseOwnProgramFolder()
{
    char szProgram[] = "/tmp/vq-bench-program.XXXXXX";
    if (!mkdtemp(szProgram))
        return {};
    setenv("VQ_MODULE_DIR", szProgram, 1);
    setenv("VQ_DATA_ROOT", (std::string(szProgram) + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", szProgram, 1);
    std::error_code ec;
    std::filesystem::create_directories(std::string(szProgram) + "/Config", ec);
    return ec ? std::string() : std::string(szProgram);
}

// Runs a program (found on PATH) to its end: its exit status, or -1 when it
// could not start or did not exit normally.
inline int RunProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace bench
