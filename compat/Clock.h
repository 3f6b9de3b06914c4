// Milliseconds of the steady clock: it never jumps with the wall clock, so
// time-outs, ages and rates measured with it stay right when the system time
// is set. The start is arbitrary; only differences mean something.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

inline int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The same cut to 32 bits, as the Windows client's tick count: it wraps
// after 49.7 days, so ages are taken by unsigned subtraction.
inline uint32_t SteadyTickCount()
{
    return static_cast<uint32_t>(SteadyMs());
}

// Nanoseconds of the steady clock as of its last tick (a few milliseconds
// at most behind): read from memory the kernel shares, without reading the
// clock source, so a check made for every read of a socket costs next to
// nothing. For time-outs of a second and more; only differences mean
// something, and only between values of this same clock.
inline int64_t SteadyCoarseNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
