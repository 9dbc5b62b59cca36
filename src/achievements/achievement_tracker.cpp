/*
 * Fills the shared achievement table from Steam. Constructing the tracker registers three
 * callbacks through its member initialisers and records the app id. It then requests current
 * stats, but only when a user interface exists and reports logged on. When Steam delivers a
 * successful UserStatsReceived for this app id, the handler sets statsReceived and refreshes each
 * row's achieved flag and display texts. The two store handlers do nothing.
 */
#include "achievements/achievement_tracker.h"

#include "common/bounded_copy.h"
#include <cstddef>

namespace pnx {

AchievementTracker::AchievementTracker(AchievementRecord* tableRows, int32_t tableRowCount)
    : rowCount(tableRowCount), rows(tableRows),
      statsReceivedCallback(this, &AchievementTracker::onUserStatsReceived),
      statsStoredCallback(this, &AchievementTracker::onUserStatsStored),
      achievementStoredCallback(this, &AchievementTracker::onAchievementStored) {
    ISteamUtils* utils = SteamUtils();
    // Without a utils interface gameId stays 0, so stats that Steam reports for any nonzero game
    // id are ignored.
    gameId = utils != nullptr ? utils->GetAppID() : 0;

    ISteamUserStats* stats = SteamUserStats();
    if (stats == nullptr) {
        return;
    }
    ISteamUser* user = SteamUser();
    if (user != nullptr && user->BLoggedOn()) {
        // A user who is not logged on gets no request here, so statsReceived stays false until
        // some matching UserStatsReceived arrives.
        stats->RequestCurrentStats();
    }
}

void AchievementTracker::onUserStatsReceived(UserStatsReceived_t* payload) {
    if (payload->m_nGameID != gameId || payload->m_eResult != k_EResultOK) {
        return;
    }
    // Set before the row loop, so unlocking is allowed even when some rows then fail to read.
    statsReceived = true;

    for (int32_t index = 0; index < rowCount; ++index) {
        AchievementRecord& row = rows[index];
        // Fetched again for each row, since each accessor call asks the runtime afresh; a null
        // interface skips only that row.
        ISteamUserStats* stats = SteamUserStats();
        if (stats == nullptr || !stats->GetAchievement(row.identifier, &row.achieved)) {
            continue;
        }
        // Both queries come before either copy: the "name" text must outlive the "desc" query.
        const char* name = stats->GetAchievementDisplayAttribute(row.identifier, "name");
        const char* description = stats->GetAchievementDisplayAttribute(row.identifier, "desc");
        // copyBounded zero-fills the rest of the field, so a shorter new text leaves nothing of
        // the old one, and a null attribute is stored as the empty string.
        copyBounded(row.displayName, sizeof row.displayName, name);
        copyBounded(row.description, sizeof row.description, description);
    }
}

// Store outcomes are never examined; the registrations exist so Steam has somewhere to send them.
void AchievementTracker::onUserStatsStored(UserStatsStored_t* /*payload*/) {}
void AchievementTracker::onAchievementStored(UserAchievementStored_t* /*payload*/) {}

} // namespace pnx
