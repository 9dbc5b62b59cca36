#pragma once

// What the harness told the stand-in runtime (the mirror), and what the library must hold as a
// result (the model): the harness predicts every answer and field from these, never from the
// library's own state.
#include "forceable_methods.h"
#include "program_encoding.h"
#include "standin.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <pnx/steam_gateway.h>

namespace fuzz {

inline constexpr int kRows = 36;

// A text as the runtime holds it: absent (the runtime answers null) or `length` copies of
// `letter`; "english" is the one text that is not a repetition.
struct RuntimeText {
    bool present = false;
    bool english = false;
    std::size_t length = 0;
    char letter = 'a';
    [[nodiscard]] char at(std::size_t index) const { return english ? "english"[index] : letter; }
};

// One achievement as the runtime knows it.
struct RuntimeAchievement {
    bool known = false;     // set by the harness; an unknown one fails GetAchievement
    bool getResult = false; // what GetAchievement answers
    uint8_t achievedByte = 0;
    RuntimeText name;
    RuntimeText description;
};

struct Mirror {
    std::array<bool, 5> present = {true, true, true, true, true}; // by STANDIN_USER_STATS, ...
    bool initResult = true;
    std::array<std::optional<int64_t>, standin::kForceableCount> forced = {};
    uint32_t appId = 480;
    bool loggedOn = true;
    bool cloudForApp = true;
    bool cloudForAccount = true;
    bool sharedAttributeBuffer = false;
    RuntimeText language = {true, true, 7, 'e'};
    std::array<RuntimeAchievement, kRows> achievements = {};

    [[nodiscard]] bool has(int interface) const {
        return present[static_cast<std::size_t>(interface)];
    }
    [[nodiscard]] std::optional<int64_t> forcedValue(standin::Forceable method) const {
        return forced[static_cast<std::size_t>(method)];
    }
    [[nodiscard]] bool forcedOr(standin::Forceable method, bool fallback) const {
        const auto value = forcedValue(method);
        return value ? *value != 0 : fallback;
    }
};

// A row of the library's achievement table as it must be: the achieved byte exactly as the
// runtime wrote it, and each text as the copy of what the runtime answered (null as empty).
struct ExpectedRow {
    uint8_t achievedByte = 0;
    RuntimeText displayName;
    RuntimeText description;
};

struct PendingStats {
    uint64_t gameId;
    int32_t result;
};

inline constexpr int kMaxPending = 64;

struct World {
    Mirror mirror;
    SteamGateway* held = nullptr; // the gateway the game holds: the last one the entry point gave
    bool instance = false;        // the library has a gateway instance
    bool started = false;         // ... and its last start succeeded
    bool trackerBuilt = false;    // ... and it has a tracker
    uint64_t trackerGameId = 0;   // the game id the current tracker was built with
    bool statsAccepted = false;   // a matching stats payload reached the current tracker
    std::array<ExpectedRow, kRows> table = {};
    bool tableWalked = false; // a stats walk ran since the table was last compared
    std::array<PendingStats, kMaxPending> pending = {};
    int pendingCount = 0;
};

// A matching stats payload reaches the tracker: every row the runtime answers for takes its
// achieved byte and both texts.
void acceptStats(World& world);

// The game id a new tracker is built with.
uint64_t expectedGameId(const Mirror& mirror);

// Whether a new tracker asks the runtime for the player's stats.
bool expectsStatsRequest(const Mirror& mirror);

} // namespace fuzz
