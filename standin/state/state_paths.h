// Paths inside the state folder and the names of the runtime's staging files.
#pragma once

#include <string>
#include <string_view>

namespace standin {

// What the state folder holds besides folder.lock (folder_lock.h).
constexpr const char* kSettingsFileName = "settings.txt";
constexpr const char* kAchievementsFileName = "achievements.txt";
constexpr const char* kFilesFolderName = "files";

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

} // namespace standin
