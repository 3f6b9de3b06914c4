// Sending a whole buffer on a stream socket.
#pragma once

#include <cstddef>
#include <functional>

// Called before each send on a non-blocking socket: waits until the socket
// can take more bytes; false (time-out, stop request) ends the send.
using SendWait = std::function<bool()>;

// Sends all nLen bytes: a partial write goes on with the rest and a send
// cut by a signal (EINTR) is repeated. Without wait the socket is blocking
// and any other error, or a peer that takes nothing, ends it; with wait
// (non-blocking socket) EAGAIN waits again. MSG_NOSIGNAL: a closed peer
// gives false, never SIGPIPE. False when not everything was sent; errno
// then tells why when the send itself failed.
bool SendAll(int fd, const void* pData, size_t nLen, const SendWait& wait = {});
