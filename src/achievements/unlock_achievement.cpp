// The gateway's achievement operation: unlocks one achievement in Steam and stores it, once the
// tracker has accepted the player's stats and the table does not show it achieved.
#include "achievements/achievement_table.h"
#include "achievements/achievement_tracker.h"
#include "steam_api.h"

#include <cstddef>
#include <pnx/steam_gateway.h>

using pnx::AchievementRecord;
using pnx::achievementTable;
using pnx::kAchievementCount;

bool SteamGateway::UnlockAchievement(int32_t number) {
    if (number == 0) {
        return true;
    }
    if (number < 0 || number >= kAchievementCount) {
        return false;
    }
    const AchievementRecord& row = achievementTable[static_cast<std::size_t>(number)];
    // Steam wrote this byte; compare the byte itself rather than trust it to be a clean bool.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): reading a byte as a byte
    if (reinterpret_cast<const unsigned char&>(row.achieved) == 1) {
        return false;
    }
    if (tracker == nullptr || !tracker->statsReceived) {
        return false;
    }
    ISteamUserStats* stats = SteamUserStats();
    if (stats == nullptr) {
        return false;
    }
    stats->SetAchievement(row.identifier);
    stats = SteamUserStats();
    if (stats == nullptr) {
        return false;
    }
    return stats->StoreStats();
}
