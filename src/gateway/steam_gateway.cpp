#include "common/bounded_copy.h"
#include "gateway/gateway_instance.h"

#include "achievements/achievement_table.h"
#include "achievements/achievement_tracker.h"
#include "platform/loaded_runtime.h"
#include "platform/remote_storage.h"
#include "steam_api.h"

#include <cstddef>
#include <pnx/steam_gateway.h>

// The gateway's operations live with their subsystem: GetLanguage, RunCallbacks and Release
// below, with the entry point; UnlockAchievement in achievements/unlock_achievement.cpp; the
// eight cloud operations (IsCloudAvailable to CloudFileDelete) in cloud/cloud_storage.cpp. The
// class stays global, as the game declares it; the helpers its operations use are in pnx.

namespace pnx {
constinit SteamGateway* gatewayInstance = nullptr;
} // namespace pnx

using pnx::achievementTable;
using pnx::AchievementTracker;
using pnx::copyBounded;
using pnx::gatewayInstance;
using pnx::kAchievementCount;
using pnx::loadedRuntimeRemoteStorageLayout;
using pnx::useRemoteStorageLayout;

// The game reaches the gateway's fields at fixed offsets: check them for the shipped 32-bit
// target and for whatever pointer size this build has.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace {
constexpr std::size_t kPointer = sizeof(void*);
static_assert(offsetof(SteamGateway, started) == kPointer);
static_assert(offsetof(SteamGateway, tracker) == 2 * kPointer);
static_assert(offsetof(SteamGateway, language) == 3 * kPointer);
static_assert(offsetof(SteamGateway, cloudTotalBytes) == 3 * kPointer + 256);
static_assert(offsetof(SteamGateway, cloudAvailableBytes) == 3 * kPointer + 260);
static_assert(offsetof(SteamGateway, cloudFileCount) == 3 * kPointer + 264);
static_assert(sizeof(SteamGateway) == (3 * kPointer + 268 + kPointer - 1) / kPointer * kPointer);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(SteamGateway, started) == 4 && offsetof(SteamGateway, tracker) == 8 &&
              offsetof(SteamGateway, language) == 12 &&
              offsetof(SteamGateway, cloudTotalBytes) == 268 &&
              offsetof(SteamGateway, cloudAvailableBytes) == 272 &&
              offsetof(SteamGateway, cloudFileCount) == 276 && sizeof(SteamGateway) == 280);
#endif
} // namespace
#pragma GCC diagnostic pop

// The cloud cache is left alone: RefreshCloudInfo first writes it at the end of a successful
// start, before the game can hold the gateway.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
SteamGateway::SteamGateway() : started(false), tracker(nullptr), language{} {
    if (gatewayInstance == nullptr) {
        gatewayInstance = this;
    }
}

void SteamGateway::init() {
    started = false;
    if (SteamAPI_Init()) {
        started = true;
    }
    if (!started) {
        return;
    }
    // The runtime that started tells where its remote-storage methods sit; reading that calls
    // nothing in it.
    useRemoteStorageLayout(loadedRuntimeRemoteStorageLayout());

    ISteamApps* apps = SteamApps();
    copyBounded(language, sizeof language,
                apps != nullptr ? apps->GetCurrentGameLanguage() : nullptr);

    // A repeated start replaces the tracker: the earlier one unregisters its callbacks first,
    // so at most one set of registrations is ever live.
    delete tracker;
    tracker = nullptr;
    tracker = new AchievementTracker(achievementTable.data(), kAchievementCount);

    RefreshCloudInfo();
}

const char* SteamGateway::GetLanguage() { return language; }

void SteamGateway::RunCallbacks() {
    if (gatewayInstance != nullptr && gatewayInstance->started) {
        SteamAPI_RunCallbacks();
    }
}

void SteamGateway::Release() {
    if (started) {
        SteamAPI_Shutdown();
    }
    delete tracker;
    tracker = nullptr;
    if (gatewayInstance == this) {
        gatewayInstance = nullptr;
    }
    // Only the library constructs gateways (the constructor is private), so the object is always
    // exactly a SteamGateway: the table stays free of a virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
    delete this;
#pragma GCC diagnostic pop
}

extern "C" SteamGateway* tarvo_steam_init() {
    if (gatewayInstance == nullptr) {
        new SteamGateway(); // construction makes it the gateway instance
    }
    gatewayInstance->init();
    return gatewayInstance->started ? gatewayInstance : nullptr;
}
