// A failure that ends a pnx-host run: its message and exit status.
#pragma once

#include <string>

constexpr int kRunError = 1;
constexpr int kUsageError = 2;

struct Failure {
    std::string message;
    int status;
};
