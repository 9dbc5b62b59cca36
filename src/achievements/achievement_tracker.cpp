#include "achievements/achievement_tracker.h"

#include "gateway/bounded_copy.h"
#include <cstddef>
#include <pnx/steam_gateway.h>

AchievementTracker::AchievementTracker(AchievementRecord* rows_, int32_t rowCount_)
    : rowCount(rowCount_), rows(rows_),
      statsReceivedCallback(this, &AchievementTracker::OnUserStatsReceived),
      statsStoredCallback(this, &AchievementTracker::OnUserStatsStored),
      achievementStoredCallback(this, &AchievementTracker::OnAchievementStored) {
    ISteamUtils* utils = SteamUtils();
    gameId = utils != nullptr ? utils->GetAppID() : 0;

    ISteamUserStats* stats = SteamUserStats();
    if (stats == nullptr) {
        return;
    }
    ISteamUser* user = SteamUser();
    if (user != nullptr && user->BLoggedOn()) {
        stats->RequestCurrentStats();
    }
}

void AchievementTracker::OnUserStatsReceived(UserStatsReceived_t* payload) {
    if (payload->m_nGameID != gameId || payload->m_eResult != k_EResultOK) {
        return;
    }
    statsReceived = true;

    for (int32_t index = 0; index < rowCount; ++index) {
        AchievementRecord& row = rows[index];
        ISteamUserStats* stats = SteamUserStats();
        if (stats == nullptr || !stats->GetAchievement(row.identifier, &row.achieved)) {
            continue;
        }
        // Both queries come before either copy: the "name" text must outlive the "desc" query.
        const char* name = stats->GetAchievementDisplayAttribute(row.identifier, "name");
        const char* description = stats->GetAchievementDisplayAttribute(row.identifier, "desc");
        copyBounded(row.displayName, sizeof row.displayName, name);
        copyBounded(row.description, sizeof row.description, description);
    }
}

// Store outcomes are never examined; the registrations exist so Steam has somewhere to send them.
void AchievementTracker::OnUserStatsStored(UserStatsStored_t* /*payload*/) {}
void AchievementTracker::OnAchievementStored(UserAchievementStored_t* /*payload*/) {}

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
