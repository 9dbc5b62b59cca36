#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pnx {

// One achievement: its identifier in Steam and what Steam last reported about it.
struct AchievementRecord {
    int32_t number;         // equals the row's index
    const char* identifier; // passed to Steam unchanged
    char displayName[128];  // "name" attribute, NUL-terminated
    char description[256];  // "desc" attribute, NUL-terminated
    bool achieved;          // written by Steam through GetAchievement's out-parameter
};

inline constexpr int32_t kAchievementCount = 36;

// The process-wide table, indexed by achievement number. Initialised data: it is in place at
// load and nothing resets it, so it keeps its contents across gateways.
extern std::array<AchievementRecord, kAchievementCount> achievementTable;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(AchievementRecord, identifier) == sizeof(void*));
static_assert(offsetof(AchievementRecord, displayName) == 2 * sizeof(void*));
static_assert(offsetof(AchievementRecord, description) == 2 * sizeof(void*) + 128);
static_assert(offsetof(AchievementRecord, achieved) == 2 * sizeof(void*) + 384);
static_assert(sizeof(achievementTable) == kAchievementCount * sizeof(AchievementRecord));
#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(AchievementRecord, identifier) == 4 &&
              offsetof(AchievementRecord, displayName) == 8 &&
              offsetof(AchievementRecord, description) == 136 &&
              offsetof(AchievementRecord, achieved) == 392 && sizeof(AchievementRecord) == 396);
#endif
#pragma GCC diagnostic pop

} // namespace pnx
