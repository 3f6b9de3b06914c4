#include "compat/UiThread.h"

#include <cstdio>
#include <cstdlib>

void vq_detail::UiThreadViolation(const char* pszFunction)
{
    std::fprintf(stderr, "%s called outside the UI thread\n", pszFunction);
    std::fflush(stderr);
    std::abort();
}
