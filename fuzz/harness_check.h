#pragma once

// How the harness reports a broken invariant: a message on the standard error, then abort(), which
// the fuzzer (or the replay runner) turns into a crash report with the input that caused it.
[[noreturn]] __attribute__((format(printf, 1, 2))) void breach(const char* format, ...);

#define REQUIRE(condition, ...)                                                                    \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            breach(__VA_ARGS__);                                                                   \
        }                                                                                          \
    } while (false)
