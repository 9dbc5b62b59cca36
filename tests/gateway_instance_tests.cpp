// The library's insides that the game cannot see: construction of the gateway instance, the
// bounded copy and the log sink.
#include "support/achievement_identifiers.h"
#include "support/gateway_fixture.h"

#include "achievements/achievement_table.h"
#include "achievements/achievement_tracker.h"
#include "cloud/log_sink.h"
#include "common/bounded_copy.h"
#include "gateway/gateway_instance.h"
#include "platform/remote_storage_layout.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using pnx::achievementTable;
using pnx::AchievementTracker;
using pnx::copyBounded;
using pnx::debuggerLogSink;
using pnx::defaultRemoteStorageLayout;
using pnx::gatewayInstance;
using pnx::logSink;
using pnx::LogSink;
using pnx::RemoteStorageLayout;
using pnx::remoteStorageLayoutForVersion;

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

// The interface versions at the edges of each layout's range, and just outside all of them.
TEST(RemoteStorageLayouts, EachVersionFromThreeToThirteenHasItsLayout) {
    const std::pair<int32_t, char> cases[] = {{0, '-'},  {2, '-'},  {3, 'A'},  {4, 'B'},
                                              {7, 'B'},  {8, 'C'},  {12, 'C'}, {13, 'D'},
                                              {14, '-'}, {-1, '-'}, {999, '-'}};
    for (const auto& [version, layout] : cases) {
        const RemoteStorageLayout* found = remoteStorageLayoutForVersion(version);
        EXPECT_EQ(found != nullptr ? found->name : '-', layout) << "version " << version;
    }
    EXPECT_EQ(defaultRemoteStorageLayout().name, 'C');
}

TEST(BoundedCopy, FillsTheFieldAndAlwaysTerminates) {
    struct Case {
        const char* source;
        std::string stored;
    };
    const std::string seven(7, 'x');
    const std::string eight(8, 'y');
    for (const Case& testCase : {Case{"", ""}, Case{"ab", "ab"}, Case{seven.c_str(), seven},
                                 Case{eight.c_str(), std::string(7, 'y')}, Case{nullptr, ""}}) {
        char field[8];
        std::memset(field, '#', sizeof field);
        copyBounded(field, sizeof field, testCase.source);
        EXPECT_EQ(std::string(field), testCase.stored);
        for (std::size_t i = testCase.stored.size(); i < sizeof field; ++i) {
            EXPECT_EQ(field[i], '\0') << "byte " << i;
        }
    }
}

TEST(DebuggerLogSink, WritesEveryLevelButOneUnchanged) {
    EXPECT_EQ(logSink, &debuggerLogSink) << "the sink in place from load on";
    struct Case {
        int32_t level;
        bool written;
    };
    for (const Case& testCase : {Case{0, true}, Case{1, false}, Case{2, true}, Case{3, true}}) {
        SCOPED_TRACE(testCase.level);
        standin_debug_output_clear();
        const char message[] = "line one\n";
        debuggerLogSink(message, testCase.level);
        ASSERT_EQ(standin_debug_output_count(), testCase.written ? 1 : 0);
        if (testCase.written) {
            EXPECT_STREQ(standin_debug_output(0), message);
        }
    }
    standin_debug_output_clear();
}

// Puts a recording sink in place of the process-wide one for the test's duration.
class RecordedLogTest : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        recorded().clear();
        saved_ = logSink;
        logSink = &RecordedLogTest::record;
    }
    void TearDown() override {
        logSink = saved_;
        GatewayTest::TearDown();
    }

    using Entry = std::pair<std::string, int32_t>;
    static std::vector<Entry>& recorded() {
        static std::vector<Entry> entries;
        return entries;
    }

private:
    static void record(const char* message, int32_t level) {
        recorded().emplace_back(message, level);
    }
    LogSink saved_ = nullptr;
};

TEST_F(RecordedLogTest, FailedWriteAndReadSendOneLineAtLevelTwo) {
    SteamGateway* gateway = start();
    char buffer[8] = {};
    standin_force_result("FileWrite", 0);
    standin_force_result("FileRead", 0);

    EXPECT_FALSE(gateway->CloudFileWrite("a.sav", "data", 4));
    EXPECT_EQ(recorded(), (std::vector<Entry>{{"Steam::FileWrite failed.\n", 2}}));
    recorded().clear();
    EXPECT_EQ(gateway->CloudFileRead("a.sav", buffer, 8), 0);
    EXPECT_EQ(recorded(), (std::vector<Entry>{{"Steam::FileRead failed.\n", 2}}));
    EXPECT_EQ(standin_debug_output_count(), 0) << "only through the sink";
}

} // namespace
