// Where StoreStats keeps the achievements: nowhere but the runtime's table (a scripted runtime),
// or achievements.txt of the state folder (pnx-host, the drop-in runtime). Beside CloudStore
// (cloud_store.h); persistence.h chooses both. What a call may do is decided in
// steam_user_stats.cpp; a store only keeps the table and says what it could not do.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace standin {

class StateFolder;

// One achievement as the runtime's table holds it (Achievements, runtime.h).
struct Achievement {
    bool getResult = true;
    bool achieved = false;
    // For tests only: a byte other than 0 or 1 that GetAchievement writes through its bool*
    // in place of `achieved`, as a runtime that hands back a non-canonical byte would.
    // SetAchievement drops it.
    std::optional<unsigned char> rawAchievedByte;
    std::optional<std::string> name;
    std::optional<std::string> description;
};

class AchievementStore {
public:
    virtual ~AchievementStore() = default;

    // Sets `entry` of the runtime's table achieved, to be kept at the next keep: also when the
    // table shows it achieved already, since another process may have cleared it since.
    virtual void unlock(Achievement& entry) = 0;
    // Keeps the achievements set since the last keep, together with what others stored
    // meanwhile, which the table then shows too; false when it cannot, with what it could not do
    // and the system's reason in `error` ("cannot write achievements.txt: the disk refused:
    // ..."), the achievements set since the last keep then taken back in the table.
    virtual bool keep(std::string& error) = 0;
    // Takes into the table what others stored since the last look, keeping the achievements
    // set since the last keep.
    virtual void refresh() = 0;
};

// The scripted runtime's: the table is all there is.
AchievementStore& memoryAchievementStore();

// The folder's achievements.txt: fills `table` from it (each line's achievement an entry) and
// keeps the table there, in the file's own style, its other lines as they were. Other processes
// may store into the same file: a keep reads it again under the folder's write lock and adds
// this process's own unlocks to what it holds, so that none of theirs is lost.
// Null, with the reason in `error`, when the file cannot be read.
std::unique_ptr<AchievementStore> folderAchievementStore(StateFolder& folder,
                                                         std::map<std::string, Achievement>& table,
                                                         std::string& error);

} // namespace standin
