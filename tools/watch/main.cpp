// Watch: the watchdog that VQ starts a few seconds into a session and ends
// when it exits. It keeps no state and talks to nobody; it waits until it is
// told to end (SIGTERM or SIGINT) or until the VQ process that started it is
// gone, so it never outlives the client.
#include <csignal>
#include <unistd.h>

namespace {
volatile sig_atomic_t s_bStop = 0;
void OnSignal(int)
{
    s_bStop = 1;
}
} // namespace

int main()
{
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    const pid_t nParent = getppid();
    while (!s_bStop && getppid() == nParent)
        usleep(200000);
    return 0;
}
