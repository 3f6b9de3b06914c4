// The main of the namespace tests: before anything else the program moves
// into a network namespace of its own, in which the machine has one
// adapter (10.77.1.1/24, gateway 10.77.1.254) and the whole /24 is local, so
// simulated devices can take any of its addresses. Nothing reaches the
// machine's real network. Where namespaces are not allowed the tests skip.
#include "NetnsSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

std::string g_strNetnsError = "not set up";

namespace {

bool WriteFile(const char* pszPath, const std::string& strText)
{
    std::ofstream f(pszPath);
    f << strText;
    return static_cast<bool>(f.flush());
}

std::string EnterTestNamespace()
{
    if (unshare(CLONE_NEWNET) != 0) {
        // Not root: a user namespace of our own gives the rights in it.
        const uid_t nUid = getuid();
        const gid_t nGid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return std::string("no network namespace: ") + strerror(errno);
        WriteFile("/proc/self/setgroups", "deny");
        if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(nUid) + " 1\n") ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(nGid) + " 1\n"))
            return "no user mapping in the namespace";
    }
    const char* pszSetup = "ip link set lo up"
                           " && ip link add vq0 type veth peer name vq1"
                           " && ip addr add 10.77.1.1/24 dev vq0"
                           " && ip link set vq0 up && ip link set vq1 up"
                           " && ip route add default via 10.77.1.254 dev vq0 onlink"
                           " && ip route add local 10.77.1.0/24 dev lo table local";
    const std::string strCmd = std::string("PATH=/usr/sbin:/sbin:/usr/bin:/bin; ") + pszSetup + " >/dev/null 2>&1";
    if (system(strCmd.c_str()) != 0)
        return "the namespace's network could not be set up (iproute2 and veth needed)";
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
        g_strNetnsError = EnterTestNamespace();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
