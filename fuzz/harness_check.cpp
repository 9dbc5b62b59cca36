#include "harness_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// printf-style, see the header; the analyzer takes va_start's list for uninitialised when the
// file is built for the parser targets, with coverage instrumentation.
// NOLINTBEGIN(cert-dcl50-cpp,cppcoreguidelines-pro-type-vararg,clang-analyzer-valist.Uninitialized)
void breach(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    static_cast<void>(std::fputs("invariant broken: ", stderr));
    static_cast<void>(std::vfprintf(stderr, format, args));
    static_cast<void>(std::fputc('\n', stderr));
    va_end(args);
    std::abort();
}
// NOLINTEND(cert-dcl50-cpp,cppcoreguidelines-pro-type-vararg,clang-analyzer-valist.Uninitialized)
