#pragma once

#include <cstdint>

namespace pnx {

// The diagnostic sink: a message (valid only during the call) and a level.
using LogSink = void (*)(const char* message, int32_t level);

// Writes every level but 1 to the debugger output, unchanged.
void debuggerLogSink(const char* message, int32_t level);

// The process-wide sink, debuggerLogSink from load on.
extern LogSink logSink;

// Sends `message` and a newline to the sink at level 2, built in a 1024-byte buffer on the
// caller's stack: no heap memory.
void logFailureLine(const char* message);

} // namespace pnx
