/*
 * Caps malloc's arenas at the number of online cores, held between 2 and 64; a failed sysconf (-1)
 * gives 2.
 */
#include "compat/AllocatorArenas.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>

void LimitAllocatorArenas()
{
    const long nCores = sysconf(_SC_NPROCESSORS_ONLN);
    mallopt(M_ARENA_MAX, static_cast<int>(std::clamp(nCores, 2L, 64L)));
}
