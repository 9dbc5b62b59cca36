// The achievement table from inside the library: its contents at load, and what a stats walk
// stores into a row. The table is never reset, so every test sets the rows it reads itself.
#include "support/achievement_identifiers.h"
#include "support/gateway_fixture.h"

#include "achievements/achievement_table.h"
#include "achievements/achievement_tracker.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

using pnx::AchievementRecord;
using pnx::achievementTable;
using pnx::kAchievementCount;

namespace {

// The table as it was before main, whatever the tests do to it later. The library's table is
// constinit, so it is in place before this copy is made.
// NOLINTNEXTLINE(cppcoreguidelines-interfaces-global-init)
const std::array<AchievementRecord, kAchievementCount> kTableAtLoad = achievementTable;

constexpr std::size_t kRow = 20; // ACV_FIELD_07

// Whether every byte of `field` from `from` on is zero.
bool allZero(std::string_view field, std::size_t from) {
    for (std::size_t i = from; i < field.size(); ++i) {
        if (field[i] != '\0') {
            return false;
        }
    }
    return true;
}
template <std::size_t Width> bool allZero(const char (&field)[Width], std::size_t from) {
    return allZero(std::string_view(field, Width), from);
}

class AchievementTableTest : public GatewayTest {
protected:
    // Steam reports row kRow with these texts and state; the tracker accepts the stats.
    void walkWith(const char* name, const char* description, bool achieved = false,
                  bool readable = true) {
        standin_set_achievement(kAchievementIdentifiers[kRow], static_cast<int>(readable),
                                static_cast<int>(achieved), name, description);
        standin_queue_stats_received(480, 1);
        gateway->RunCallbacks();
    }

    void SetUp() override {
        GatewayTest::SetUp();
        gateway = start();
    }

    SteamGateway* gateway = nullptr;
};

TEST(AchievementTableAtLoad, HoldsTheIdentifiersAndNothingLearntYet) {
    ASSERT_EQ(kTableAtLoad.size(), kAchievementIdentifiers.size());
    for (std::size_t number = 0; number < kTableAtLoad.size(); ++number) {
        SCOPED_TRACE(number);
        const AchievementRecord& row = kTableAtLoad[number];
        EXPECT_EQ(row.number, static_cast<int32_t>(number));
        EXPECT_STREQ(row.identifier, kAchievementIdentifiers[number]);
        EXPECT_TRUE(allZero(row.displayName, 0));
        EXPECT_TRUE(allZero(row.description, 0));
        EXPECT_FALSE(row.achieved);
    }
    // Whatever the tests before this one did, the live table still holds the written-out list.
    for (std::size_t number = 0; number < achievementTable.size(); ++number) {
        SCOPED_TRACE(number);
        EXPECT_STREQ(achievementTable[number].identifier, kAchievementIdentifiers[number]);
        EXPECT_EQ(achievementTable[number].number, static_cast<int32_t>(number));
    }
}

// The naming rule checked at its edges, apart from the written-out list: groups of EVENT,
// FIELD and BATTLE after the unused row 0, counting from 00, the FIELD group skipping 01.
TEST(AchievementTableAtLoad, FollowsTheNamingRuleAtItsEdges) {
    const std::pair<std::size_t, std::string> spots[] = {
        {0, "ACV_NOT_USED"},  {1, "ACV_EVENT_00"},  {13, "ACV_EVENT_12"},  {14, "ACV_FIELD_00"},
        {15, "ACV_FIELD_02"}, {23, "ACV_FIELD_10"}, {24, "ACV_BATTLE_00"}, {35, "ACV_BATTLE_11"},
    };
    for (const auto& [number, identifier] : spots) {
        EXPECT_EQ(std::string(achievementTable[number].identifier), identifier) << "row " << number;
    }
    for (const AchievementRecord& row : achievementTable) {
        EXPECT_NE(std::string(row.identifier), "ACV_FIELD_01");
    }
}

struct TextCase {
    const char* label;
    std::string reported; // "<null>": Steam answers a null string
};

// The two texts a row keeps, each in a field of its own width.
enum class TextField { Name, Description };

class StoredTextTest : public AchievementTableTest,
                       public ::testing::WithParamInterface<std::tuple<TextField, TextCase>> {
protected:
    static const char* asReported(const std::string& text) {
        return text == "<null>" ? nullptr : text.c_str();
    }
    // What a field of `width` bytes keeps: at most width - 1 bytes and a terminator.
    static std::string kept(const std::string& text, std::size_t width) {
        return text == "<null>" ? std::string() : text.substr(0, width - 1);
    }
    // Steam reports `text` in `field` and a one-letter text in the other.
    void walkWithText(TextField field, const char* text) {
        if (field == TextField::Name) {
            walkWith(text, "d");
        } else {
            walkWith("n", text);
        }
    }
    // The whole of `field` in `row`, terminator and padding included.
    static std::string_view stored(TextField field, const AchievementRecord& row) {
        return field == TextField::Name ? std::string_view(row.displayName, sizeof row.displayName)
                                        : std::string_view(row.description, sizeof row.description);
    }
};

// Texts of the field's width or longer are cut one short and terminated.
TEST_P(StoredTextTest, IsStoredTerminatedAndZeroFilled) {
    const auto& [field, testCase] = GetParam();
    walkWithText(field, std::string(400, 'z').c_str()); // a longer text first, so leftovers show
    walkWithText(field, asReported(testCase.reported));
    const std::string_view whole = stored(field, achievementTable[kRow]);
    const std::string expected = kept(testCase.reported, whole.size());
    EXPECT_EQ(std::string(whole.data()), expected);
    EXPECT_TRUE(allZero(whole, expected.size()));
}

// "Name_short", "Description_len128", ...
std::string storedTextName(const ::testing::TestParamInfo<StoredTextTest::ParamType>& info) {
    const TextField field = std::get<TextField>(info.param);
    return std::string(field == TextField::Name ? "Name_" : "Description_") +
           std::get<TextCase>(info.param).label;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StoredTextTest,
    ::testing::Combine(::testing::Values(TextField::Name, TextField::Description),
                       ::testing::Values(TextCase{"short", "Hero"}, TextCase{"empty", ""},
                                         TextCase{"null", "<null>"},
                                         TextCase{"len127", std::string(127, 'a')},
                                         TextCase{"len128", std::string(128, 'b')},
                                         TextCase{"len255", std::string(255, 'c')},
                                         TextCase{"len256", std::string(256, 'd')},
                                         TextCase{"len1000", std::string(1000, 'e')})),
    storedTextName);

TEST_F(AchievementTableTest, AchievedFollowsWhatSteamLastReported) {
    walkWith("n", "d", true);
    EXPECT_TRUE(achievementTable[kRow].achieved);
    walkWith("n", "d", false);
    EXPECT_FALSE(achievementTable[kRow].achieved);
}

// Both attribute queries come before either copy: a runtime that keeps each answer valid only
// until its next query leaves the second answer's text in both fields. Copying "name" before the
// "desc" query would keep the name instead.
TEST_F(AchievementTableTest, BothTextsAreCopiedAfterTheSecondQuery) {
    standin_set_shared_attribute_buffer(1);
    walkWith("Hero", "Saves the day");
    const AchievementRecord& row = achievementTable[kRow];
    EXPECT_STREQ(row.displayName, "Saves the day");
    EXPECT_STREQ(row.description, "Saves the day");
}

TEST_F(AchievementTableTest, UnreadableRowKeepsWhatItHad) {
    walkWith("Kept name", "Kept description", true);
    const AchievementRecord before = achievementTable[kRow];

    walkWith("Other", "Other", false, /*readable=*/false);
    standin_set_interface_present(STANDIN_USER_STATS, 0);
    walkWith("Other", "Other", false);

    const AchievementRecord& row = achievementTable[kRow];
    EXPECT_EQ(std::string(row.displayName, sizeof row.displayName),
              std::string(before.displayName, sizeof before.displayName));
    EXPECT_EQ(std::string(row.description, sizeof row.description),
              std::string(before.description, sizeof before.description));
    EXPECT_TRUE(row.achieved);
    EXPECT_TRUE(gateway->tracker->statsReceived);
}

TEST_F(AchievementTableTest, UnlockLeavesTheTableAsItWas) {
    walkWith("n", "d", false);
    const std::array<AchievementRecord, kAchievementCount> before = achievementTable;
    for (int32_t number : {0, 7, 20, 35, -1, 36}) {
        gateway->UnlockAchievement(number);
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(achievementTable[i].achieved, before[i].achieved);
        EXPECT_EQ(std::string(achievementTable[i].displayName, 128),
                  std::string(before[i].displayName, 128));
        EXPECT_EQ(std::string(achievementTable[i].description, 256),
                  std::string(before[i].description, 256));
    }
}

} // namespace
