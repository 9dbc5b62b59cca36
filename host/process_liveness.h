// Whether the process Steam's pid value names counts as alive, from what opening it answered.
// Windows' code is its own value (active_process.cpp checks it against the system's headers),
// so the rule can be tried with codes on any system.
#pragma once

#include <cstdint>

constexpr uint32_t kOpenProcessAccessDenied = 5;

// `opened`: whether the process could be opened, and then `running`: whether it has not ended;
// else `openError`, why not. A process this one may not look at counts as alive: Steam running as
// another user is still Steam running.
constexpr bool processCountsAsAlive(bool opened, bool running, uint32_t openError) {
    return opened ? running : openError == kOpenProcessAccessDenied;
}
