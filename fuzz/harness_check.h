#pragma once

// How the harness reports a broken invariant: a message on the standard error, then abort(), which
// the fuzzer (or the replay runner) turns into a crash report with the input that caused it. The
// message is printf-formatted as the check gives it, and its arguments are evaluated only when the
// check fails, which a function could not promise.
// NOLINTBEGIN(cert-dcl50-cpp,cppcoreguidelines-pro-type-vararg,cppcoreguidelines-macro-usage)
[[noreturn]] __attribute__((format(printf, 1, 2))) void breach(const char* format, ...);

#define REQUIRE(condition, ...)                                                                    \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            breach(__VA_ARGS__);                                                                   \
        }                                                                                          \
    } while (false)
// NOLINTEND(cert-dcl50-cpp,cppcoreguidelines-pro-type-vararg,cppcoreguidelines-macro-usage)
