/*
 * Predicts what the library must hold, using only what the harness told the runtime (the mirror)
 * and never the library's own state. acceptStats copies each answered achievement into the
 * expected table. expectedGameId and expectsStatsRequest say which game id a new tracker is built
 * with and whether it asks the runtime for stats.
 */
#include "expected_state.h"

namespace fuzz {

using standin::Forceable;

void acceptStats(World& world) {
    world.statsAccepted = true;
    world.tableWalked = true;
    const Mirror& mirror = world.mirror;
    // Both flags are set before this return, so a payload with no user-stats interface still
    // counts as accepted and walked, and every row keeps its earlier expected values.
    if (!mirror.has(STANDIN_USER_STATS)) {
        return;
    }
    for (int row = 0; row < kRows; ++row) {
        const RuntimeAchievement& runtime = mirror.achievements[static_cast<std::size_t>(row)];
        // A row the runtime does not know, or one whose GetAchievement answered false, leaves its
        // expected values as they were.
        if (!runtime.known || !runtime.getResult) {
            continue;
        }
        ExpectedRow& expected = world.table[static_cast<std::size_t>(row)];
        expected.achievedByte = runtime.achievedByte;
        expected.description = runtime.description;
        // With one shared answer buffer the "name" pointer shows whatever the "desc" query wrote
        // last, unless that query answered null and wrote nothing.
        expected.displayName =
            mirror.sharedAttributeBuffer && runtime.name.present && runtime.description.present
                ? runtime.description
                : runtime.name;
    }
}

uint64_t expectedGameId(const Mirror& mirror) {
    if (!mirror.has(STANDIN_UTILS)) {
        return 0;
    }
    const auto forced = mirror.forcedValue(Forceable::GetAppID);
    // A forced GetAppID answer is cut to 32 bits, so a forced -1 predicts 4294967295. Without the
    // utils interface the prediction is 0.
    return forced ? static_cast<uint32_t>(*forced) : mirror.appId;
}

bool expectsStatsRequest(const Mirror& mirror) {
    return mirror.has(STANDIN_USER_STATS) && mirror.has(STANDIN_USER) &&
           mirror.forcedOr(Forceable::BLoggedOn, mirror.loggedOn);
}

} // namespace fuzz
