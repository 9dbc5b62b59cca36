// Paths inside the state folder, the runtime's staging files, and replacing a file whole.
#pragma once

#include "platform_files.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace standin {

std::string joinPath(const std::string& folder, const std::string& name);

// A staging file in `folder` for one write of `base`: "BASE.PROCESS.COUNTER.tmp", so that no two
// writes, in this process or another, ever share one.
std::string stagingPath(const std::string& folder, const std::string& base);
// A staging file for a cloud file, in the folder that will hold it: U+F700 "pnx-staging.PROCESS.
// COUNTER.tmp", a name that no cloud name is stored under (cloud_disk_names.h).
std::string cloudStagingPath(const std::string& folder);

// Whether `name` is one of the runtime's staging files in the state folder itself:
// achievements.txt's, settings.txt's, and the cloud writes' of earlier releases.
bool isStateStagingName(std::string_view name);
// Whether `name` is one of the runtime's staging files in files/ or a folder below it.
bool isCloudStagingName(std::string_view name);

// Writes `size` bytes to `temporaryPath` and flushes them, then renames it to `path`, replacing
// what was there in one step; false (with the system's reason in `error`, and no temporary file
// left) when either step fails.
bool replaceFile(files::FileSystem& system, const std::string& path,
                 const std::string& temporaryPath, const void* data, std::size_t size,
                 std::string& error);

// The same, but only when nothing is at `path` yet: what is there is never replaced.
files::PlaceResult placeNewFile(files::FileSystem& system, const std::string& path,
                                const std::string& temporaryPath, const void* data,
                                std::size_t size, std::string& error);

} // namespace standin
