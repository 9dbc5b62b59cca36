#include "invariants.h"

#include "harness_check.h"

#include "achievements/achievement_table.h"
#include "achievements/achievement_tracker.h"
#include "gateway/gateway_instance.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace fuzz {
namespace {

constexpr std::array<char, 256> kZeros = {};

// Whether `width` bytes at `field` are all zero; compared a block at a time, since the harness
// asks this of every field after each change.
bool allZero(const char* field, std::size_t width) {
    for (std::size_t done = 0; done < width; done += kZeros.size()) {
        // The last slice is the remainder, so a width of 300 compares 256 bytes and then 44. A
        // width of zero compares nothing and counts as all zero.
        const std::size_t block = std::min(kZeros.size(), width - done);
        if (std::memcmp(field + done, kZeros.data(), block) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

bool fieldHolds(const char* field, std::size_t width, const RuntimeText& text) {
    // An absent text expects an empty field. A present one is cut to leave room for a terminator,
    // so width 128 and length 200 expect 127 letters and then one zero byte.
    const std::size_t length = text.present ? std::min(text.length, width - 1) : 0;
    if (text.english) {
        if (length > 0 && std::memcmp(field, "english", length) != 0) {
            return false;
        }
    } else if (length > 0) {
        std::array<char, 512> repeated{};
        std::memset(repeated.data(), text.letter, length);
        if (std::memcmp(field, repeated.data(), length) != 0) {
            return false;
        }
    }
    // Every byte after the text must be zero, so bytes left behind by a longer earlier text fail
    // the check.
    return allZero(field + length, width - length);
}

void checkRegistrations(const World& world) {
    REQUIRE(standin_violation_count() == 0, "runtime contract breached: %s", standin_violation(0));
    if (!world.trackerBuilt) {
        REQUIRE(standin_registered_count() == 0, "%d registrations without a tracker",
                standin_registered_count());
        return;
    }
    const pnx::AchievementTracker* tracker = pnx::gatewayInstance->tracker;
    REQUIRE(tracker != nullptr, "the gateway lost its tracker");
    REQUIRE(standin_registered_count() == 3, "%d registrations, the tracker has 3",
            standin_registered_count());
    // The registrations must come in this order, with ids 1101, 1102 and 1103, each on the current
    // tracker's own member. A registration left from an earlier tracker therefore fails even when
    // the count is right.
    const void* objects[] = {&tracker->statsReceivedCallback, &tracker->statsStoredCallback,
                             &tracker->achievementStoredCallback};
    for (int i = 0; i < 3; ++i) {
        REQUIRE(standin_registered_object(i) == objects[i] && standin_registered_id(i) == 1101 + i,
                "registration %d is not the current tracker's callback %d", i, 1101 + i);
    }
}

void checkHeldGateway(const World& world) {
    const SteamGateway* gateway = world.held;
    if (gateway == nullptr) {
        return;
    }
    REQUIRE(pnx::gatewayInstance == gateway, "the game holds a gateway that is not the instance");
    REQUIRE((gateway->tracker != nullptr) == world.trackerBuilt,
            "the gateway's tracker is not the one built");
    // The message arguments also dereference the tracker, but they are evaluated only when the
    // condition fails, and that needs a tracker.
    REQUIRE(gateway->tracker == nullptr || gateway->tracker->statsReceived == world.statsAccepted,
            "the tracker's stats flag (%d) disagrees with what was delivered (%d)",
            gateway->tracker->statsReceived, world.statsAccepted);
    // strnlen stops at the end of the field, so a length equal to the field's size means there is
    // no terminator inside it.
    const std::size_t length = strnlen(gateway->language, sizeof gateway->language);
    REQUIRE(length < sizeof gateway->language, "language is not terminated in its field");
    REQUIRE(allZero(gateway->language + length, sizeof gateway->language - length),
            "language bytes after the text are not zero");
}

void checkTable(const World& world) {
    for (int row = 0; row < kRows; ++row) {
        const pnx::AchievementRecord& actual = pnx::achievementTable[static_cast<std::size_t>(row)];
        const ExpectedRow& expected = world.table[static_cast<std::size_t>(row)];
        unsigned char achievedByte = 0;
        // The flag is copied out as its raw byte, so any value stored in it is compared as written
        // rather than through a bool load.
        std::memcpy(&achievedByte, &actual.achieved, 1);
        REQUIRE(achievedByte == expected.achievedByte,
                "row %d: achieved byte %u, the runtime wrote %u", row, achievedByte,
                expected.achievedByte);
        REQUIRE(fieldHolds(actual.displayName, sizeof actual.displayName, expected.displayName),
                "row %d: the display name is not the runtime's \"name\" text", row);
        REQUIRE(fieldHolds(actual.description, sizeof actual.description, expected.description),
                "row %d: the description is not the runtime's \"desc\" text", row);
    }
}

void checkDebugOutput(int before, const char* expected) {
    const int added = standin_debug_output_count() - before;
    // There must be exactly one new line when a line is expected and none otherwise. Its text is
    // compared only after the count agrees.
    REQUIRE(added == (expected != nullptr ? 1 : 0), "%d debug lines, expected %s", added,
            expected != nullptr ? expected : "none");
    if (added == 1) {
        const char* line = standin_debug_output(before);
        REQUIRE(std::strcmp(line, expected) == 0, "debug line '%s', expected '%s'", line, expected);
    }
}

} // namespace fuzz
