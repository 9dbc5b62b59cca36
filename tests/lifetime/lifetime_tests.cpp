// Ten thousand game sessions in one process: starts that fail and are retried, restarts of a
// started gateway (which replace its tracker), restarts that fail while the game holds the
// gateway, stats for another game, unlocks and releases. After every session nothing may be
// registered and nothing the library allocated may be alive; LeakSanitizer looks for lost
// memory along the way and at the end.
#include "support/gateway_fixture.h"

#include "achievements/achievement_table.h"
#include "gateway/gateway_instance.h"

#include <cstdlib>
#include <new>
#include <sanitizer/lsan_interface.h>

using pnx::achievementTable;
using pnx::gatewayInstance;
using pnx::kAchievementCount;

namespace {
long liveBlocks = 0;  // blocks from operator new not yet deleted, in the whole process
long allocations = 0; // blocks operator new has handed out, in the whole process
// When not negative: how many more allocations succeed before one fails as memory running out.
long allocationsBeforeFailure = -1;
// Memory running out in tarvo_steam_init: the standard error leaves it, and nothing is left
// half-built. With the stand-in's recording off, a start allocates the gateway (when there is
// none) and then the tracker, and nothing else.
TEST(Lifetime, OutOfMemoryLeavesTheEntryPointAndNothingHalfBuilt) {
    standin_reset();
    standin_set_recording(0);
    const long before = liveBlocks;

    // The gateway itself: no instance, nothing registered, and the next start is a normal one.
    allocationsBeforeFailure = 0;
    EXPECT_THROW(tarvo_steam_init(), std::bad_alloc);
    EXPECT_EQ(gatewayInstance, nullptr);
    EXPECT_EQ(standin_registered_count(), 0);
    EXPECT_EQ(liveBlocks, before);

    // The tracker of a first start: the gateway stays the instance, started, without a tracker
    // or registrations; the next start builds the tracker.
    allocationsBeforeFailure = 1;
    EXPECT_THROW(tarvo_steam_init(), std::bad_alloc);
    ASSERT_NE(gatewayInstance, nullptr);
    SteamGateway* gateway = gatewayInstance;
    EXPECT_TRUE(gateway->started);
    EXPECT_EQ(gateway->tracker, nullptr);
    EXPECT_EQ(standin_registered_count(), 0);
    EXPECT_FALSE(gateway->UnlockAchievement(7)) << "no tracker, no stats";
    EXPECT_EQ(tarvo_steam_init(), gateway);
    EXPECT_NE(gateway->tracker, nullptr);
    EXPECT_EQ(standin_registered_count(), 3);

    // The tracker of a restart: the earlier tracker is gone with its registrations, the game's
    // gateway still releases cleanly.
    allocationsBeforeFailure = 0;
    EXPECT_THROW(tarvo_steam_init(), std::bad_alloc);
    EXPECT_EQ(gatewayInstance, gateway);
    EXPECT_EQ(gateway->tracker, nullptr);
    EXPECT_EQ(standin_registered_count(), 0);
    gateway->Release();
    EXPECT_EQ(gatewayInstance, nullptr);
    EXPECT_EQ(standin_violation_count(), 0);
    standin_reset();
    EXPECT_EQ(liveBlocks, before);
}

} // namespace

void* operator new(std::size_t size) {
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (allocationsBeforeFailure > 0) {
        --allocationsBeforeFailure;
    }
    void* block = std::malloc(size != 0 ? size : 1); // NOLINT(*-no-malloc): operator new itself
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    ++liveBlocks;
    ++allocations;
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept {
    if (block != nullptr) {
        --liveBlocks;
        std::free(block); // NOLINT(*-no-malloc): operator delete itself
    }
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { operator delete(block); }

namespace {

constexpr int kSessions = 10000;
constexpr uint32_t kAppId = 480;
constexpr int32_t kResultOk = 1;

enum class Session { FailedStarts, Restart, FailedRestartWhileHeld, OtherGameFirst, Plain };

// One session of the given kind; a failed assertion ends it.
void playSession(int index, Session kind) {
    const int32_t number = 1 + index % (kAchievementCount - 1);
    const char* identifier = achievementTable[static_cast<std::size_t>(number)].identifier;
    standin_set_achievement(identifier, 1, 0, "Name", "Description");

    if (kind == Session::FailedStarts) {
        standin_set_init_result(0);
        for (int attempt = 0; attempt <= index % 3; ++attempt) {
            ASSERT_EQ(tarvo_steam_init(), nullptr) << "session " << index;
        }
        standin_set_init_result(1);
    }
    SteamGateway* gateway = tarvo_steam_init();
    ASSERT_NE(gateway, nullptr) << "session " << index;
    if (kind == Session::Restart) {
        ASSERT_EQ(tarvo_steam_init(), gateway) << "session " << index;
    }
    if (kind == Session::OtherGameFirst) {
        standin_queue_stats_received(kAppId + (uint64_t{1} << 32), kResultOk);
        gateway->RunCallbacks();
        ASSERT_FALSE(gateway->UnlockAchievement(number)) << "session " << index;
    }
    standin_queue_stats_received(kAppId, kResultOk);
    gateway->RunCallbacks();
    ASSERT_TRUE(gateway->UnlockAchievement(number)) << "session " << index;
    ASSERT_EQ(standin_achievement_achieved(identifier), 1) << "session " << index;
    if (kind == Session::FailedRestartWhileHeld) {
        standin_set_init_result(0);
        ASSERT_EQ(tarvo_steam_init(), nullptr) << "session " << index;
    }
    ASSERT_EQ(standin_registered_count(), 3) << "session " << index;
    gateway->Release();
}

// A failed start leaves its gateway as the instance and the retry runs on that one: the same
// object, and no second gateway built.
TEST(Lifetime, AFailedStartIsRetriedOnTheSameGateway) {
    standin_reset();
    standin_set_recording(0);
    tarvo_steam_init()->Release(); // once first, so the stand-in's own containers have grown

    long before = allocations;
    standin_set_init_result(0);
    EXPECT_EQ(tarvo_steam_init(), nullptr);
    ASSERT_NE(gatewayInstance, nullptr);
    SteamGateway* first = gatewayInstance;
    EXPECT_EQ(allocations, before + 1) << "the failed start builds the gateway";
    EXPECT_EQ(tarvo_steam_init(), nullptr);
    EXPECT_EQ(gatewayInstance, first);
    EXPECT_EQ(allocations, before + 1) << "a failed retry builds nothing";

    standin_set_init_result(1);
    before = allocations;
    EXPECT_EQ(tarvo_steam_init(), first);
    const long retry = allocations - before;
    first->Release();

    // A start with no gateway builds one and then what the retry built.
    before = allocations;
    SteamGateway* fresh = tarvo_steam_init();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(allocations - before, retry + 1) << "the retry built a second gateway";
    fresh->Release();
    EXPECT_EQ(gatewayInstance, nullptr);
    standin_reset();
}

TEST(Lifetime, TenThousandSessionsLeaveNothingBehind) {
    for (int index = 0; index < kSessions; ++index) {
        standin_reset();
        standin_set_recording(0);
        const long before = liveBlocks;

        playSession(index, static_cast<Session>(index % 5));
        if (HasFatalFailure()) {
            return;
        }

        ASSERT_EQ(gatewayInstance, nullptr) << "session " << index;
        ASSERT_EQ(standin_registered_count(), 0) << "session " << index;
        ASSERT_EQ(standin_violation_count(), 0)
            << "session " << index << ": " << standin_violation(0);
        standin_reset();
        ASSERT_EQ(liveBlocks, before) << "blocks still alive after session " << index;

        if (index % 1000 == 999) {
            ASSERT_EQ(__lsan_do_recoverable_leak_check(), 0) << "after session " << index;
        }
    }
}

} // namespace
