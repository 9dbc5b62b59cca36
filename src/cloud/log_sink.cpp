/*
 * Routes diagnostic text to a replaceable sink that writes to the debugger and drops level 1.
 * logFailureLine keeps at most 1022 characters and adds a newline.
 */
#include "cloud/log_sink.h"

#include "platform/debug_output.h"

#include <cstddef>

namespace pnx {

constinit LogSink logSink = debuggerLogSink;

void debuggerLogSink(const char* message, int32_t level) {
    if (level == 1) {
        return;
    }
    OutputDebugStringA(message);
}

void logFailureLine(const char* message) {
    constexpr std::size_t kBufferSize = 1024;
    constexpr std::size_t kMaxText = kBufferSize - 2; // room for the newline and the terminator
    char line[kBufferSize];
    std::size_t length = 0;
    while (length < kMaxText && message[length] != '\0') {
        line[length] = message[length];
        ++length;
    }
    line[length++] = '\n';
    line[length] = '\0';
    logSink(line, 2);
}

} // namespace pnx
