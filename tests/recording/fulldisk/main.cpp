// The main of the full-disk tests: before anything else the program moves
// into a user and mount namespace of its own, where it may mount a small
// tmpfs that nothing else sees. Where namespaces are not allowed the tests
// skip.
#include <QApplication>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

std::string g_strNamespaceError = "not set up";

namespace {

bool WriteFile(const char* pszPath, const std::string& strText)
{
    std::ofstream f(pszPath);
    f << strText;
    return static_cast<bool>(f.flush());
}

std::string EnterTestNamespace()
{
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t nUid = getuid();
        const gid_t nGid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no mount namespace: ") + strerror(errno);
        WriteFile("/proc/self/setgroups", "deny");
        if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(nUid) + " 1\n") ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(nGid) + " 1\n"))
            return "no user mapping in the namespace";
    }
    // Mounts made here stay here.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + strerror(errno);
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    bool bListing = false;
    for (int i = 1; i < argc; ++i)
        bListing = bListing || strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    if (!bListing)
        g_strNamespaceError = EnterTestNamespace();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
