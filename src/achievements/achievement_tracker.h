#pragma once

#include "achievements/achievement_table.h"
#include "achievements/steam_callback.h"
#include "steam_api.h"

#include <cstdint>

namespace pnx {

// Learns the player's achievement state from Steam: registers callbacks 1101, 1102 and 1103,
// asks for the current stats, and fills the table when Steam answers for this game. Steam holds
// the registrations' addresses, so a tracker is never copied or moved.
class AchievementTracker {
public:
    AchievementTracker(AchievementRecord* tableRows, int32_t tableRowCount);
    ~AchievementTracker() = default; // the registrations unregister themselves (below)
    AchievementTracker(const AchievementTracker&) = delete;
    AchievementTracker& operator=(const AchievementTracker&) = delete;

    void onUserStatsReceived(UserStatsReceived_t* payload);
    void onUserStatsStored(UserStatsStored_t* payload);
    void onAchievementStored(UserAchievementStored_t* payload);

    uint64_t gameId = 0;
    int32_t rowCount;
    AchievementRecord* rows;
    bool statsReceived = false;
    // Declaration order is registration order; destruction unregisters in reverse.
    SteamCallback<AchievementTracker, UserStatsReceived_t> statsReceivedCallback;
    SteamCallback<AchievementTracker, UserStatsStored_t> statsStoredCallback;
    SteamCallback<AchievementTracker, UserAchievementStored_t> achievementStoredCallback;
};

} // namespace pnx
