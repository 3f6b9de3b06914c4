/*
 * One mutex guards the flag and the socket set together, so a socket is either attached before
 * Trigger and shut down by it, or comes later and is refused by Attach.
 */
#include "compat/BreakOff.h"

#include <sys/socket.h>

namespace {
thread_local CBreakOff* t_pBreakOff = nullptr;
} // namespace

void CBreakOff::Trigger()
{
    std::lock_guard lock(m_mtx);
    m_bTriggered = true;
    // Only shut down, not closed: the descriptor still belongs to the code that attached it.
    for (int fd : m_setFds)
        ::shutdown(fd, SHUT_RDWR);
}

bool CBreakOff::Attach(int fd)
{
    std::lock_guard lock(m_mtx);
    if (m_bTriggered)
        return false;
    m_setFds.insert(fd);
    return true;
}

void CBreakOff::Detach(int fd)
{
    std::lock_guard lock(m_mtx);
    m_setFds.erase(fd);
}

CBreakOff* ThreadBreakOff()
{
    return t_pBreakOff;
}

void SetThreadBreakOff(CBreakOff* p)
{
    t_pBreakOff = p;
}
