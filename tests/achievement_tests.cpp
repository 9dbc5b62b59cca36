// Achievements as the game and Steam see them: the tracker's registrations and stats request,
// which stats callbacks it accepts, its walk over the table, and the unlock paths.
#include "support/achievement_identifiers.h"
#include "support/gateway_fixture.h"

#include <cstdint>
#include <limits>
#include <set>
#include <string>

// The runtime's own export. A test calls it to drop one of the tracker's registrations the way
// the runtime itself may, so that the tracker finds it no longer marked registered.
extern "C" void
SteamAPI_UnregisterCallback(void* callback); // NOLINT(readability-identifier-naming)

namespace {

constexpr uint32_t kAppId = 480; // the stand-in's default app id
constexpr int32_t kResultOk = 1;

std::string identifier(int number) { return kAchievementIdentifiers.at(number); }

// Steam knows all 36 achievements; exactly the numbers in `achieved` are achieved, Steam
// writing `achievedByte` for them.
void steamKnowsAll(const std::set<int>& achieved = {}, int achievedByte = 1) {
    for (int number = 0; number < 36; ++number) {
        standin_set_achievement(kAchievementIdentifiers[number], 1,
                                achieved.contains(number) ? achievedByte : 0, "name", "desc");
    }
}

// Steam answers GetAchievement false for every achievement.
void steamFailsEveryRow() {
    for (const char* id : kAchievementIdentifiers) {
        standin_set_achievement(id, 0, 1, "name", "desc");
    }
}

void deliverStats(SteamGateway* gateway, uint64_t gameId = kAppId, int32_t result = kResultOk) {
    standin_queue_stats_received(gameId, result);
    gateway->RunCallbacks();
}

// One pump that delivers an accepted stats callback: every row in table order, the two
// attribute queries only for rows whose GetAchievement answers true.
Trace walkTrace(const std::set<int>& failing = {}) {
    Trace calls{"SteamAPI_RunCallbacks"};
    for (int number = 0; number < 36; ++number) {
        const std::string id = identifier(number);
        calls.push_back("SteamUserStats");
        calls.push_back("GetAchievement(" + id + ")");
        if (!failing.contains(number)) {
            calls.push_back("GetAchievementDisplayAttribute(" + id + ",name)");
            calls.push_back("GetAchievementDisplayAttribute(" + id + ",desc)");
        }
    }
    return calls;
}

Trace unlockTrace(int number) {
    return {"SteamUserStats", "SetAchievement(" + identifier(number) + ")", "SteamUserStats",
            "StoreStats"};
}

class AchievementTest : public GatewayTest {
protected:
    // A started gateway whose tracker has accepted the player's stats, with exactly the numbers
    // in `achieved` marked in the table. The trace is cleared.
    static SteamGateway* startWithStats(const std::set<int>& achieved = {}, int achievedByte = 1) {
        SteamGateway* gateway = start();
        steamKnowsAll(achieved, achievedByte);
        deliverStats(gateway);
        standin_trace_clear();
        return gateway;
    }

    // The table left as `achieved` says by an earlier gateway, then a new gateway whose tracker
    // has accepted nothing yet. The trace is cleared.
    static SteamGateway* startWaiting(const std::set<int>& achieved = {}, int achievedByte = 1) {
        startWithStats(achieved, achievedByte)->Release();
        return start();
    }
};

TEST_F(AchievementTest, StartRegistersThreeCallbacksThenRequestsStatsOnlyWhenItCan) {
    struct Case {
        const char* label;
        bool userStats;
        bool user;
        bool loggedOn;
        bool utils;
        Trace trackerCalls; // after the three registrations
    };
    const Case cases[] = {
        {"logged on",
         true,
         true,
         true,
         true,
         {"SteamUtils", "GetAppID", "SteamUserStats", "SteamUser", "BLoggedOn",
          "RequestCurrentStats"}},
        {"not logged on",
         true,
         true,
         false,
         true,
         {"SteamUtils", "GetAppID", "SteamUserStats", "SteamUser", "BLoggedOn"}},
        {"no user interface",
         true,
         false,
         true,
         true,
         {"SteamUtils", "GetAppID", "SteamUserStats", "SteamUser"}},
        {"no user-stats interface",
         false,
         true,
         true,
         true,
         {"SteamUtils", "GetAppID", "SteamUserStats"}},
        {"no utils interface",
         true,
         true,
         true,
         false,
         {"SteamUtils", "SteamUserStats", "SteamUser", "BLoggedOn", "RequestCurrentStats"}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        standin_reset();
        standin_set_interface_present(STANDIN_USER_STATS, static_cast<int>(testCase.userStats));
        standin_set_interface_present(STANDIN_USER, static_cast<int>(testCase.user));
        standin_set_interface_present(STANDIN_UTILS, static_cast<int>(testCase.utils));
        standin_set_logged_on(static_cast<int>(testCase.loggedOn));

        SteamGateway* gateway = tarvo_steam_init();
        ASSERT_NE(gateway, nullptr);
        Trace expected = {"SteamAPI_Init",
                          "SteamApps",
                          "GetCurrentGameLanguage",
                          "SteamAPI_RegisterCallback(1101)",
                          "SteamAPI_RegisterCallback(1102)",
                          "SteamAPI_RegisterCallback(1103)"};
        expected.insert(expected.end(), testCase.trackerCalls.begin(), testCase.trackerCalls.end());
        expected.insert(expected.end(), {"SteamRemoteStorage", "GetQuota", "GetFileCount"});
        EXPECT_EQ(trace(), expected);
        ASSERT_EQ(standin_registered_count(), 3);
        EXPECT_EQ(standin_registered_id(0), 1101);
        EXPECT_EQ(standin_registered_id(1), 1102);
        EXPECT_EQ(standin_registered_id(2), 1103);

        // The stats are asked for at start-up only, even once everything is there.
        for (int which = STANDIN_USER_STATS; which <= STANDIN_APPS; ++which) {
            standin_set_interface_present(which, 1);
        }
        standin_set_logged_on(1);
        standin_trace_clear();
        gateway->RunCallbacks();
        gateway->UnlockAchievement(7);
        EXPECT_EQ(trace(), Trace{"SteamAPI_RunCallbacks"});
        gateway->Release();
    }
}

TEST_F(AchievementTest, ReleaseUnregistersInReverseOrderOnlyWhatIsStillRegistered) {
    struct Case {
        const char* label;
        std::set<int32_t> droppedByRuntime;
        Trace unregistrations;
    };
    const Case cases[] = {
        {"all registered",
         {},
         {"SteamAPI_UnregisterCallback(1103)", "SteamAPI_UnregisterCallback(1102)",
          "SteamAPI_UnregisterCallback(1101)"}},
        {"1102 dropped",
         {1102},
         {"SteamAPI_UnregisterCallback(1103)", "SteamAPI_UnregisterCallback(1101)"}},
        {"1101 and 1103 dropped", {1101, 1103}, {"SteamAPI_UnregisterCallback(1102)"}},
        {"all dropped", {1101, 1102, 1103}, {}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        standin_reset();
        SteamGateway* gateway = start();
        std::vector<void*> dropped;
        for (int32_t i = 0; i < standin_registered_count(); ++i) {
            if (testCase.droppedByRuntime.contains(standin_registered_id(i))) {
                // The stand-in lists objects read-only; the runtime's unregistration writes them.
                // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
                dropped.push_back(const_cast<void*>(standin_registered_object(i)));
            }
        }
        for (void* object : dropped) {
            SteamAPI_UnregisterCallback(object);
        }
        standin_trace_clear();

        gateway->Release();
        Trace expected{"SteamAPI_Shutdown"};
        expected.insert(expected.end(), testCase.unregistrations.begin(),
                        testCase.unregistrations.end());
        EXPECT_EQ(trace(), expected);
        EXPECT_EQ(violations(), std::vector<std::string>{});
        EXPECT_EQ(standin_registered_count(), 0);
    }
}

TEST_F(AchievementTest, StatsAreAcceptedOnlyForThisGameWithResultOk) {
    struct Case {
        const char* label;
        bool utils;
        uint32_t appId;
        uint64_t payloadGameId;
        int32_t result;
        bool accepted;
    };
    const Case cases[] = {
        {"this game, ok", true, kAppId, kAppId, kResultOk, true},
        {"high half differs", true, kAppId, kAppId | (uint64_t{1} << 32), kResultOk, false},
        {"top bit of the high half differs", true, kAppId, kAppId | (uint64_t{1} << 63), kResultOk,
         false},
        {"other game", true, kAppId, kAppId + 1, kResultOk, false},
        {"result 2", true, kAppId, kAppId, 2, false},
        {"result 0", true, kAppId, kAppId, 0, false},
        {"app id with its top bit set", true, 0x80000001U, 0x80000001U, kResultOk, true},
        {"that app id sign-extended", true, 0x80000001U, 0xFFFFFFFF80000001U, kResultOk, false},
        {"largest app id", true, 0xFFFFFFFFU, 0xFFFFFFFFU, kResultOk, true},
        {"no utils interface: game id 0", false, kAppId, 0, kResultOk, true},
        {"no utils interface: app id not learnt", false, kAppId, kAppId, kResultOk, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        standin_reset();
        startWithStats()->Release(); // row 7 not achieved

        standin_set_app_id(testCase.appId);
        standin_set_interface_present(STANDIN_UTILS, static_cast<int>(testCase.utils));
        SteamGateway* gateway = start();
        standin_set_interface_present(STANDIN_UTILS, 1);
        deliverStats(gateway, testCase.payloadGameId, testCase.result);
        EXPECT_EQ(trace(), testCase.accepted ? walkTrace() : Trace{"SteamAPI_RunCallbacks"});

        standin_trace_clear();
        EXPECT_EQ(gateway->UnlockAchievement(7), testCase.accepted);
        EXPECT_EQ(trace(), testCase.accepted ? unlockTrace(7) : Trace{});
        gateway->Release();
    }
}

TEST_F(AchievementTest, AcceptedStatsWalkEveryRowInTableOrder) {
    // Rows that Steam does not answer for get no attribute queries; either Run form delivers.
    const std::set<int> failing = {0, 14, 15, 35};
    for (int runForm : {1, 3}) {
        SCOPED_TRACE("run form " + std::to_string(runForm));
        standin_reset();
        standin_set_run_form(runForm);
        SteamGateway* gateway = start();
        steamKnowsAll();
        for (int number : failing) {
            standin_set_achievement(kAchievementIdentifiers[number], 0, 0, "name", "desc");
        }
        deliverStats(gateway);
        EXPECT_EQ(trace(), walkTrace(failing));

        // Every later accepted callback walks the whole table again.
        standin_trace_clear();
        deliverStats(gateway);
        EXPECT_EQ(trace(), walkTrace(failing));
        gateway->Release();
    }
}

TEST_F(AchievementTest, StatsAreAcceptedEvenWhenNoRowCanBeRead) {
    struct Case {
        const char* label;
        bool userStatsDuringWalk;
    };
    for (const Case& testCase : {Case{"every GetAchievement fails", true},
                                 Case{"no user-stats interface during the walk", false}}) {
        SCOPED_TRACE(testCase.label);
        SteamGateway* gateway = startWaiting(); // row 7 not achieved
        steamFailsEveryRow();
        standin_set_interface_present(STANDIN_USER_STATS,
                                      static_cast<int>(testCase.userStatsDuringWalk));
        deliverStats(gateway);

        Trace expected{"SteamAPI_RunCallbacks"};
        for (int number = 0; number < 36; ++number) {
            expected.push_back("SteamUserStats");
            if (testCase.userStatsDuringWalk) {
                expected.push_back("GetAchievement(" + identifier(number) + ")");
            }
        }
        EXPECT_EQ(trace(), expected);

        // The stats count as received, and the unreadable row kept its state (not achieved).
        standin_set_interface_present(STANDIN_USER_STATS, 1);
        standin_trace_clear();
        EXPECT_TRUE(gateway->UnlockAchievement(7));
        EXPECT_EQ(trace(), unlockTrace(7));
        gateway->Release();
    }
}

// The gates an unlock passes before it reaches Steam, each case on a gateway of its own.
TEST_F(AchievementTest, UnlockGoesToSteamOnlyPastEveryGate) {
    const int32_t kMin = std::numeric_limits<int32_t>::min();
    const int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* label;
        bool statsIn;           // the tracker has accepted stats
        std::set<int> achieved; // rows Steam reports achieved in those stats
        int achievedByte;       // the byte Steam writes for those rows
        bool userStats;         // the user-stats interface is there at the unlock
        int32_t number;
        bool unlocked;
        Trace calls;
    };
    const Case cases[] = {
        {"number 0, no stats yet", false, {}, 1, true, 0, true, {}},
        {"number 0, Steam reports row 0 achieved", true, {0}, 1, true, 0, true, {}},
        {"no stats yet", false, {}, 1, true, 7, false, {}},
        {"no stats yet, last row", false, {}, 1, true, 35, false, {}},
        {"row achieved", true, {7}, 1, true, 7, false, {}},
        {"another row achieved", true, {7}, 1, true, 8, true, unlockTrace(8)},
        // Only a byte holding 1 is achieved: any other byte Steam leaves counts as not.
        {"row's byte holds 2", true, {7}, 2, true, 7, true, unlockTrace(7)},
        {"row's byte holds 255", true, {7}, 255, true, 7, true, unlockTrace(7)},
        {"number -1", true, {}, 1, true, -1, false, {}},
        {"number 36", true, {}, 1, true, 36, false, {}},
        {"number 37", true, {}, 1, true, 37, false, {}},
        {"smallest number", true, {}, 1, true, kMin, false, {}},
        {"largest number", true, {}, 1, true, kMax, false, {}},
        {"no user-stats interface", true, {}, 1, false, 7, false, {"SteamUserStats"}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        standin_reset();
        SteamGateway* gateway = testCase.statsIn
                                    ? startWithStats(testCase.achieved, testCase.achievedByte)
                                    : startWaiting(testCase.achieved, testCase.achievedByte);
        standin_set_interface_present(STANDIN_USER_STATS, static_cast<int>(testCase.userStats));
        EXPECT_EQ(gateway->UnlockAchievement(testCase.number), testCase.unlocked);
        EXPECT_EQ(trace(), testCase.calls);
        standin_set_interface_present(STANDIN_USER_STATS, 1);
        gateway->Release();
    }
}

TEST_F(AchievementTest, UnlockSendsTheRowsIdentifierForEveryNumber) {
    SteamGateway* gateway = startWithStats();
    for (int number = 1; number < 36; ++number) {
        SCOPED_TRACE(number);
        standin_trace_clear();
        EXPECT_TRUE(gateway->UnlockAchievement(number));
        EXPECT_EQ(trace(), unlockTrace(number));
    }
}

TEST_F(AchievementTest, UnlockReturnsWhatStoreStatsAnswers) {
    struct Case {
        int64_t setAchievement;
        int64_t storeStats;
        bool unlocked;
    };
    SteamGateway* gateway = startWithStats();
    for (const Case& testCase :
         {Case{1, 1, true}, Case{1, 0, false}, Case{0, 1, true}, Case{0, 0, false}}) {
        SCOPED_TRACE("SetAchievement " + std::to_string(testCase.setAchievement) + ", StoreStats " +
                     std::to_string(testCase.storeStats));
        standin_force_result("SetAchievement", testCase.setAchievement);
        standin_force_result("StoreStats", testCase.storeStats);
        standin_trace_clear();
        EXPECT_EQ(gateway->UnlockAchievement(7), testCase.unlocked);
        EXPECT_EQ(trace(), unlockTrace(7));
    }
}

TEST_F(AchievementTest, UnlockLeavesTheRowToTheNextStatsCallback) {
    SteamGateway* gateway = startWithStats();
    EXPECT_TRUE(gateway->UnlockAchievement(7));
    EXPECT_TRUE(gateway->UnlockAchievement(7));
    Trace twice = unlockTrace(7);
    const Trace once = unlockTrace(7);
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(trace(), twice);
    EXPECT_EQ(standin_achievement_achieved(identifier(7).c_str()), 1);

    // Steam now reports it achieved; the next walk marks the row and the unlock stops.
    deliverStats(gateway);
    standin_trace_clear();
    EXPECT_FALSE(gateway->UnlockAchievement(7));
    EXPECT_EQ(trace(), Trace{});
}

TEST_F(AchievementTest, ANewGatewayFindsTheTableAsTheLastOneLeftIt) {
    startWithStats({7})->Release();

    // The new tracker accepts stats in which Steam cannot answer for row 7: the row keeps the
    // mark the earlier gateway's stats left.
    SteamGateway* gateway = start();
    steamKnowsAll();
    standin_set_achievement(identifier(7).c_str(), 0, 0, "name", "desc");
    deliverStats(gateway);
    standin_trace_clear();
    EXPECT_FALSE(gateway->UnlockAchievement(7));
    EXPECT_EQ(trace(), Trace{});
    EXPECT_TRUE(gateway->UnlockAchievement(8));
    EXPECT_EQ(trace(), unlockTrace(8));
}

TEST_F(AchievementTest, RestartReplacesTheTrackerWhichWaitsForStatsAgain) {
    SteamGateway* gateway = startWithStats();
    // The restart's calls are checked in gateway_tests
    // (RestartReplacesTheTrackerAndLeavesOneSetOfRegistrations).
    ASSERT_EQ(tarvo_steam_init(), gateway);

    standin_trace_clear();
    EXPECT_FALSE(gateway->UnlockAchievement(7));
    EXPECT_EQ(trace(), Trace{});

    deliverStats(gateway);
    EXPECT_EQ(trace(), walkTrace()) << "one walk: only the new tracker hears the callback";
    standin_trace_clear();
    EXPECT_TRUE(gateway->UnlockAchievement(7));
    EXPECT_EQ(trace(), unlockTrace(7));
}

} // namespace
