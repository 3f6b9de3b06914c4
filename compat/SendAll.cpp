/*
 * Repeats send() from the first unsent byte until nLen bytes are taken; a zero length returns true
 * without calling wait or send.
 */
#include "compat/SendAll.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>

bool SendAll(int fd, const void* pData, size_t nLen, const SendWait& wait)
{
    const char* p = static_cast<const char*>(pData);
    size_t nDone = 0;
    while (nDone < nLen) {
        // Asked again after EINTR too, so a stop request also ends the retries.
        if (wait && !wait())
            return false;
        const ssize_t n = ::send(fd, p + nDone, nLen - nDone, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || (wait && (errno == EAGAIN || errno == EWOULDBLOCK))))
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}
