#include "harness_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void breach(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("invariant broken: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}
