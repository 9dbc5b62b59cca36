// Paths inside the state folder and replacing a file whole.
#pragma once

#include <cstddef>
#include <string>

namespace standin {

std::string joinPath(const std::string& folder, const std::string& name);

// A staging file in `folder` for one write: "BASE.PROCESS.COUNTER.tmp", so that no two writes,
// in this process or another, ever share one.
std::string stagingPath(const std::string& folder, const std::string& base);

// Writes `size` bytes to `temporaryPath`, then renames it to `path`, replacing what was there
// in one step; false (with the system's reason in `error`, and no temporary file left) when
// either step fails.
bool replaceFile(const std::string& path, const std::string& temporaryPath, const void* data,
                 std::size_t size, std::string& error);

} // namespace standin
