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
#include <algorithm>
#include <cstdio>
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

// Side-by-side rounds of ours and a reference doing the same work: each
// round's figures (any unit, smaller is better) and their ratio, then the
// median ratio and how far the rounds' ratios spread around it. Returns the
// median ratio.
struct SRoundsReport {
    double dMedianRatio = 0;
    double dMinRatio = 0;
    double dMaxRatio = 0;
    double dMedianOurs = 0;
    double dMedianRef = 0;
};

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline SRoundsReport ReportRounds(const char* pszName, const char* pszUnit, const std::vector<double>& ours,
                                  const char* pszRef, const std::vector<double>& ref)
{
    SRoundsReport rep;
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < ref.size(); ++i) {
        const double dRatio = ref[i] > 0 ? ours[i] / ref[i] : 0;
        ratios.push_back(dRatio);
        printf("  %s round %zu: ours %.3f %s, %s %.3f %s, ratio %.3f\n", pszName, i + 1, ours[i], pszUnit, pszRef,
               ref[i], pszUnit, dRatio);
    }
    if (ratios.empty())
        return rep;
    rep.dMedianRatio = Median(ratios);
    rep.dMinRatio = *std::min_element(ratios.begin(), ratios.end());
    rep.dMaxRatio = *std::max_element(ratios.begin(), ratios.end());
    rep.dMedianOurs = Median(ours);
    rep.dMedianRef = Median(ref);
    printf("%s: ours %.3f %s, %s %.3f %s (medians of %zu rounds); ratio %.3f (rounds %.3f..%.3f, spread %.1f%%)\n",
           pszName, rep.dMedianOurs, pszUnit, pszRef, rep.dMedianRef, pszUnit, ratios.size(), rep.dMedianRatio,
           rep.dMinRatio, rep.dMaxRatio,
           rep.dMedianRatio > 0 ? 100 * (rep.dMaxRatio - rep.dMinRatio) / rep.dMedianRatio : 0);
    fflush(stdout);
    return rep;
}

} // namespace bench
