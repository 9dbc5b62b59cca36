// The gateway instance as the game cannot see it: what a failed start leaves, and the tracker
// it builds walking only its rows.
#include "support/achievement_identifiers.h"
#include "support/gateway_fixture.h"

#include "achievements/achievement_table.h"
#include "achievements/achievement_tracker.h"
#include "gateway/gateway_instance.h"

#include <string>

using pnx::achievementTable;
using pnx::AchievementTracker;
using pnx::gatewayInstance;

namespace {

TEST_F(GatewayTest, FailedStartLeavesAFreshGatewayAsTheInstance) {
    standin_set_init_result(0);
    ASSERT_EQ(gatewayInstance, nullptr);
    EXPECT_EQ(tarvo_steam_init(), nullptr);
    ASSERT_NE(gatewayInstance, nullptr);
    EXPECT_FALSE(gatewayInstance->started);
    EXPECT_EQ(gatewayInstance->tracker, nullptr);
    for (char byte : gatewayInstance->language) {
        ASSERT_EQ(byte, '\0');
    }
    SteamGateway* failed = gatewayInstance;
    standin_set_init_result(1);
    EXPECT_EQ(tarvo_steam_init(), failed) << "the retry runs on the same gateway";
    failed->Release();
    EXPECT_EQ(gatewayInstance, nullptr);
}

// A tracker walks the rows it was given and no more: over the first `rowCount` rows of the
// table, stats for this game ask Steam about exactly those rows.
TEST_F(GatewayTest, TrackerWalksOnlyItsRowCount) {
    for (const char* id : kAchievementIdentifiers) {
        standin_set_achievement(id, 1, 0, "name", "desc");
    }
    for (int32_t rowCount : {0, 1, 3}) {
        SCOPED_TRACE(rowCount);
        AchievementTracker tracker(achievementTable.data(), rowCount);
        standin_queue_stats_received(480, 1);
        standin_trace_clear();
        SteamAPI_RunCallbacks();

        Trace expected{"SteamAPI_RunCallbacks"};
        for (int32_t row = 0; row < rowCount; ++row) {
            const std::string id = kAchievementIdentifiers.at(static_cast<std::size_t>(row));
            expected.insert(expected.end(), {"SteamUserStats", "GetAchievement(" + id + ")",
                                             "GetAchievementDisplayAttribute(" + id + ",name)",
                                             "GetAchievementDisplayAttribute(" + id + ",desc)"});
        }
        EXPECT_EQ(trace(), expected);
        EXPECT_TRUE(tracker.statsReceived);
    }
}

} // namespace
