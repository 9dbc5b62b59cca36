// What the runtime asks of the running process, one implementation per platform
// (platform_process_posix.cpp, platform_process_win32.cpp; CMake picks one).
#pragma once

#include <cstdint>
#include <string>

namespace standin::files {

uint32_t processId();
// The folder of the running program's executable, "" when it cannot be told.
std::string executableFolder();
// An environment variable's value in UTF-8, "" when it is not set.
std::string environmentVariable(const char* name);
// The folder where a program keeps the user's data on this machine alone: %LOCALAPPDATA% on
// Windows, $XDG_DATA_HOME or ~/.local/share on POSIX systems; "" when it cannot be told.
std::string userDataFolder();

} // namespace standin::files
