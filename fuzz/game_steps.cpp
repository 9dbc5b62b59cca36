/*
 * Plays one game-facing step against the gateway and checks it. Each step calls the gateway as the
 * game would, then a TraceCursor checks the exact runtime calls the step must have made, judged
 * from the World's mirror of the runtime, and REQUIRE checks answers and fields. World carries
 * what earlier steps settled (instance, started, trackerBuilt, statsAccepted, pending stats, the
 * held gateway). The step functions update it, so later steps know what to expect. playGameStep
 * dispatches by Step and returns a failure text when Steam refused a cloud write or read,
 * otherwise null.
 */
#include "game_steps.h"

#include "harness_check.h"
#include "invariants.h"
#include "sanitizer_hooks.h"
#include "support/achievement_identifiers.h"
#include "trace_view.h"

#include "achievements/achievement_tracker.h"
#include "gateway/gateway_instance.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace fuzz {
namespace {

using standin::Forceable;

// The size of both game buffers, also passed to readSize for each cloud write and read.
constexpr std::size_t kBufferSize = 4096;

// Game memory handed to the cloud operations (static, so it is not on the counted heap).
std::array<unsigned char, kBufferSize> gameData;
std::array<unsigned char, kBufferSize> gameBuffer;
std::array<char, kNameScratchSize> gameName;

// Rows come as 1..kRows-1 from stepUnlock, after its range check, and as 0..kRows-1 from
// expectStatsWalk.
const char* identifierOf(int row) { return kAchievementIdentifiers[static_cast<std::size_t>(row)]; }

// The gateway's three cached cloud fields, compared as one value.
struct CloudCache {
    int32_t total, available, count;
    bool operator==(const CloudCache&) const = default;
};
CloudCache cacheOf(const SteamGateway* gateway) {
    return {gateway->cloudTotalBytes, gateway->cloudAvailableBytes, gateway->cloudFileCount};
}

// Unregistration runs in the reverse of the registration order 1101, 1102, 1103.
void expectUnregistrations(TraceCursor& trace) {
    trace.expect({"SteamAPI_UnregisterCallback(1103)"})
        .expect({"SteamAPI_UnregisterCallback(1102)"})
        .expect({"SteamAPI_UnregisterCallback(1101)"});
}

// RefreshCloudInfo's calls when the gateway is started. Returns whether it reached the storage.
bool expectRefresh(const World& world, TraceCursor& trace) {
    trace.expect({"SteamRemoteStorage"});
    // Without the storage interface, nothing more is called and the cache is expected to be zero.
    if (!world.mirror.has(STANDIN_REMOTE_STORAGE)) {
        return false;
    }
    trace.expect({"GetQuota"}).expect({"GetFileCount"});
    return true;
}

void checkLanguageIsRuntimes(const World& world, const SteamGateway* gateway) {
    const RuntimeText copied =
        world.mirror.has(STANDIN_APPS) ? world.mirror.language : RuntimeText{};
    // Without STANDIN_APPS, the expected text is an empty RuntimeText.
    REQUIRE(fieldHolds(gateway->language, sizeof gateway->language, copied),
            "the language is not the runtime's, cut to the field and padded with zeros");
}

void stepInit(World& world) {
    // Snapshots of an existing gateway, taken before the call, let a failed start be checked to
    // have left its fields untouched.
    SteamGateway* before = world.instance ? pnx::gatewayInstance : nullptr;
    const CloudCache cacheBefore = before != nullptr ? cacheOf(before) : CloudCache{};
    std::array<char, sizeof SteamGateway::language> languageBefore{};
    if (before != nullptr) {
        std::memcpy(languageBefore.data(), before->language, languageBefore.size());
    }
    const void* trackerBefore = before != nullptr ? before->tracker : nullptr;

    SteamGateway* result = tarvo_steam_init();

    REQUIRE(pnx::gatewayInstance != nullptr, "no gateway instance after the entry point");
    REQUIRE(before == nullptr || pnx::gatewayInstance == before,
            "the entry point replaced a gateway");
    // An instance exists from here on, whether or not the start succeeds.
    world.instance = true;
    TraceCursor trace("start");
    trace.expect({"SteamAPI_Init"});
    // When SteamAPI_Init fails, no other runtime call may follow.
    if (!world.mirror.initResult) {
        trace.end();
        REQUIRE(result == nullptr && !pnx::gatewayInstance->started,
                "a start that SteamAPI_Init failed did not answer null");
        world.started = false;
        if (before != nullptr) {
            // Only `started` may change; the tracker, language and cloud cache stay.
            REQUIRE(before->tracker == trackerBefore && cacheOf(before) == cacheBefore &&
                        std::memcmp(before->language, languageBefore.data(),
                                    languageBefore.size()) == 0,
                    "a failed start changed the gateway's fields");
        } else {
            // A gateway created by this failed start must be blank.
            REQUIRE(pnx::gatewayInstance->tracker == nullptr, "a new gateway with a tracker");
            for (char byte : pnx::gatewayInstance->language) {
                REQUIRE(byte == '\0', "a new gateway's language is not all zero");
            }
        }
        return;
    }
    REQUIRE(result != nullptr && result == pnx::gatewayInstance && result->started,
            "a started gateway was not handed to the game");
    // A gateway the game already holds must be the one answered again.
    if (world.held != nullptr) {
        REQUIRE(result == world.held, "a second gateway while the game holds one");
    }
    const Mirror& mirror = world.mirror;
    trace.expect({"SteamApps"});
    if (mirror.has(STANDIN_APPS)) {
        trace.expect({"GetCurrentGameLanguage"});
    }
    if (world.trackerBuilt) {
        expectUnregistrations(trace); // the earlier tracker goes first
    }
    trace.expect({"SteamAPI_RegisterCallback(1101)"})
        .expect({"SteamAPI_RegisterCallback(1102)"})
        .expect({"SteamAPI_RegisterCallback(1103)"});
    trace.expect({"SteamUtils"});
    if (mirror.has(STANDIN_UTILS)) {
        trace.expect({"GetAppID"});
    }
    trace.expect({"SteamUserStats"});
    if (mirror.has(STANDIN_USER_STATS)) {
        trace.expect({"SteamUser"});
        if (mirror.has(STANDIN_USER)) {
            trace.expect({"BLoggedOn"});
        }
        if (expectsStatsRequest(mirror)) {
            trace.expect({"RequestCurrentStats"});
        }
    }
    const bool refreshed = expectRefresh(world, trace);
    trace.end();

    // A success builds a new tracker whose stats are not yet accepted, so unlocks answer false
    // until RunCallbacks accepts stats for its game id.
    world.held = result;
    world.started = true;
    world.trackerBuilt = true;
    world.statsAccepted = false;
    world.trackerGameId = expectedGameId(mirror);
    REQUIRE(result->tracker != nullptr && result->tracker->gameId == world.trackerGameId,
            "the tracker's game id is not what GetAppID answered");
    checkLanguageIsRuntimes(world, result);
    if (refreshed) {
        // GetFileCount was the last call expectRefresh saw, so standin_last_answer holds its
        // answer.
        REQUIRE(result->cloudFileCount == static_cast<int32_t>(standin_last_answer()),
                "the cached file count is not what GetFileCount answered");
    } else {
        REQUIRE(cacheOf(result) == (CloudCache{0, 0, 0}), "a start without storage kept a cache");
    }
}

void stepUnlock(World& world, int32_t number) {
    const bool result = world.held->UnlockAchievement(number);
    TraceCursor trace("UnlockAchievement");
    // Unlocking 0 answers true with no runtime call at all.
    if (number == 0) {
        trace.end();
        REQUIRE(result, "unlock of 0 must answer true");
        return;
    }
    // Example: kRows itself, or -1, is out of range and answers false with no call.
    const bool inRange = number >= 1 && number < kRows;
    // The rule is the byte Steam wrote compared with 1: any other value is not achieved.
    const bool achieved =
        inRange && world.table[static_cast<std::size_t>(number)].achievedByte == 1;
    // Each of these refuses before any runtime call: out of range, already achieved in the table,
    // no tracker, or no stats accepted yet.
    if (!inRange || achieved || !world.trackerBuilt || !world.statsAccepted) {
        trace.end();
        REQUIRE(!result, "unlock of %d (in range %d, achieved %d, stats %d) answered true", number,
                inRange, achieved, world.statsAccepted);
        return;
    }
    trace.expect({"SteamUserStats"});
    if (!world.mirror.has(STANDIN_USER_STATS)) {
        trace.end();
        REQUIRE(!result, "unlock without a user-stats interface answered true");
        return;
    }
    trace.expect({"SetAchievement(", identifierOf(number), ")"})
        .expect({"SteamUserStats"})
        .expect({"StoreStats"})
        .end();
    // The answer is StoreStats's, or the forced value when the input forced one.
    REQUIRE(result == world.mirror.forcedOr(Forceable::StoreStats, true),
            "unlock did not answer what StoreStats answered");
    // The runtime marks it achieved (unless the answer was forced); the table learns of it only
    // from the next stats.
    RuntimeAchievement& runtime = world.mirror.achievements[static_cast<std::size_t>(number)];
    if (!world.mirror.forcedValue(Forceable::SetAchievement) && runtime.known) {
        runtime.achievedByte = 1;
    }
}

// Every row, row 0 included, fetches the user-stats interface; the display attributes are read
// only for rows the runtime knows and whose GetAchievement answers true.
void expectStatsWalk(const World& world, TraceCursor& trace) {
    for (int row = 0; row < kRows; ++row) {
        trace.expect({"SteamUserStats"});
        if (!world.mirror.has(STANDIN_USER_STATS)) {
            continue;
        }
        const char* identifier = identifierOf(row);
        trace.expect({"GetAchievement(", identifier, ")"});
        const RuntimeAchievement& runtime =
            world.mirror.achievements[static_cast<std::size_t>(row)];
        if (runtime.known && runtime.getResult) {
            trace.expect({"GetAchievementDisplayAttribute(", identifier, ",name)"})
                .expect({"GetAchievementDisplayAttribute(", identifier, ",desc)"});
        }
    }
}

void stepRunCallbacks(World& world) {
    world.held->RunCallbacks();
    TraceCursor trace("RunCallbacks");
    if (!world.started) {
        trace.end();
        return; // nothing pumped: the payloads stay queued
    }
    trace.expect({"SteamAPI_RunCallbacks"});
    // Only payloads for the tracker's game id with result 1 make the tracker walk its rows and
    // accept stats; the others are pumped and ignored, and all are consumed either way.
    for (int i = 0; i < world.pendingCount; ++i) {
        const PendingStats& stats = world.pending[static_cast<std::size_t>(i)];
        if (world.trackerBuilt && stats.gameId == world.trackerGameId && stats.result == 1) {
            expectStatsWalk(world, trace);
            acceptStats(world);
        }
    }
    trace.end();
    world.pendingCount = 0;
}

void stepRelease(World& world) {
    SteamGateway* gateway = world.held;
    const void* tracker = gateway->tracker;
    // Both pointers were read before Release frees them; the checks after it use only their
    // values.
    gateway->Release();
    TraceCursor trace("Release");
    if (world.started) {
        trace.expect({"SteamAPI_Shutdown"});
    }
    if (world.trackerBuilt) {
        expectUnregistrations(trace);
    }
    trace.end();
    REQUIRE(pnx::gatewayInstance == nullptr, "the gateway instance survived Release");
    // Zero from __sanitizer_get_ownership means the allocator no longer owns the block, so it was
    // freed.
    REQUIRE(__sanitizer_get_ownership(gateway) == 0, "the gateway was not freed");
    REQUIRE(tracker == nullptr || __sanitizer_get_ownership(tracker) == 0,
            "the tracker was not freed");
    // After a release, the world is as it was before any start.
    world.held = nullptr;
    world.instance = false;
    world.started = false;
    world.trackerBuilt = false;
    world.statsAccepted = false;
}

// The storage's calls for a request that passed the gateway's own checks: the interface is
// fetched, and, when the runtime has it, the one method. Returns whether the method was called.
bool expectStorageCall(const World& world, TraceCursor& trace) {
    trace.expect({"SteamRemoteStorage"});
    return world.mirror.has(STANDIN_REMOTE_STORAGE);
}

void stepIsCloudAvailable(const World& world) {
    const SteamGateway* gateway = world.held;
    const bool available = world.held->IsCloudAvailable();
    TraceCursor trace("IsCloudAvailable");
    bool expected = false;
    if (expectStorageCall(world, trace)) {
        trace.expect({"IsCloudEnabledForApp"}).expect({"IsCloudEnabledForAccount"});
        const Mirror& mirror = world.mirror;
        // Available only when both switches, each possibly forced, are on and the cached total is
        // above zero; the total is the cache, not a fresh quota.
        expected = mirror.forcedOr(Forceable::IsCloudEnabledForApp, mirror.cloudForApp) &&
                   mirror.forcedOr(Forceable::IsCloudEnabledForAccount, mirror.cloudForAccount) &&
                   gateway->cloudTotalBytes > 0;
    }
    trace.end();
    REQUIRE(available == expected, "IsCloudAvailable answered %d, expected %d", available,
            expected);
}

void stepRefreshCloudInfo(const World& world) {
    SteamGateway* gateway = world.held;
    gateway->RefreshCloudInfo();
    TraceCursor trace("RefreshCloudInfo");
    // A gateway that is not started makes no calls and must hold a zeroed cache.
    const bool refreshed = world.started && expectRefresh(world, trace);
    trace.end();
    if (refreshed) {
        REQUIRE(gateway->cloudFileCount == static_cast<int32_t>(standin_last_answer()),
                "the cached count is not what GetFileCount answered");
    } else {
        REQUIRE(cacheOf(gateway) == (CloudCache{0, 0, 0}), "refresh left a stale cache");
    }
}

void stepGetCloudFileNameAndSize(const World& world, ProgramReader& in) {
    SteamGateway* gateway = world.held;
    const int32_t index = readIndex(in);
    const bool nullSize = (in.u8() & 1) != 0;
    // A sentinel: `size` must stay -12345 whenever Steam is not asked.
    int32_t size = -12345;
    const char* name = gateway->GetCloudFileNameAndSize(index, nullSize ? nullptr : &size);
    TraceCursor trace("GetCloudFileNameAndSize");
    bool asked = false;
    // The && order matters for the trace: the storage fetch is expected only for a non-negative
    // index with a size pointer, and the method only when the index is also below the cached
    // count.
    if (index >= 0 && !nullSize && expectStorageCall(world, trace) &&
        index < gateway->cloudFileCount) {
        trace.expect({"GetFileNameAndSize(", index, ")"});
        asked = true;
    }
    trace.end();
    if (asked) {
        // The runtime tells a text answer as its address.
        // NOLINTNEXTLINE(*-reinterpret-cast,performance-no-int-to-ptr)
        const auto* answered = reinterpret_cast<const char*>(standin_last_answer());
        REQUIRE(name == answered, "GetCloudFileNameAndSize did not hand back Steam's name");
    } else {
        REQUIRE(name == nullptr && size == -12345, "an answer Steam did not give");
    }
}

void stepGetCloudFileTimestamp(const World& world, ProgramReader& in) {
    const char* name = readName(in, gameName);
    const int64_t timestamp = world.held->GetCloudFileTimestamp(name);
    TraceCursor trace("GetCloudFileTimestamp");
    // A null name stops before the storage interface is fetched.
    const bool asked = name != nullptr && expectStorageCall(world, trace);
    if (asked) {
        trace.expect({"GetFileTimestamp(", name, ")"});
    }
    trace.end();
    REQUIRE(timestamp == (asked ? standin_last_answer() : 0),
            "GetCloudFileTimestamp did not answer what GetFileTimestamp answered");
}

const char* stepCloudFileWrite(const World& world, ProgramReader& in) {
    const char* name = readName(in, gameName);
    const bool nullData = (in.u8() & 1) != 0;
    const int32_t size = readSize(in, nullData, kBufferSize);
    // Only the first 64 bytes come from the input; the rest of the buffer keeps what earlier steps
    // left there.
    for (int32_t i = 0; i < size && i < 64; ++i) {
        gameData[static_cast<std::size_t>(i)] = static_cast<unsigned char>(in.u8());
    }
    const void* data = nullData ? nullptr : gameData.data();
    const bool written = world.held->CloudFileWrite(name, data, size);
    TraceCursor trace("CloudFileWrite");
    // A null buffer is well formed when there is nothing to write.
    const bool wellFormed = name != nullptr && (data != nullptr || size <= 0);
    const bool asked = wellFormed && expectStorageCall(world, trace);
    if (asked) {
        trace.expect({"FileWrite(", name, ",", size, ")"});
        // Pointer identity: the gateway must pass the game's own name and buffer on, not copies.
        REQUIRE(standin_last_name_pointer() == name && standin_last_data_pointer() == data,
                "the game's name and data did not go to Steam as given");
    }
    trace.end();
    REQUIRE(written == (asked && standin_last_answer() != 0),
            "CloudFileWrite did not answer what FileWrite answered");
    // The failure text comes only when Steam was asked and refused; a malformed request returns
    // null.
    return asked && !written ? "Steam::FileWrite failed.\n" : nullptr;
}

const char* stepCloudFileRead(const World& world, ProgramReader& in) {
    const char* name = readName(in, gameName);
    const bool nullBuffer = (in.u8() & 1) != 0;
    const int32_t size = readSize(in, nullBuffer, kBufferSize);
    void* buffer = nullBuffer ? nullptr : gameBuffer.data();
    const int32_t read = world.held->CloudFileRead(name, buffer, size);
    TraceCursor trace("CloudFileRead");
    const bool wellFormed = name != nullptr && (buffer != nullptr || size <= 0);
    const bool asked = wellFormed && expectStorageCall(world, trace);
    if (asked) {
        trace.expect({"FileRead(", name, ",", size, ")"});
        REQUIRE(standin_last_name_pointer() == name && standin_last_data_pointer() == buffer,
                "Steam did not read the game's name into the game's buffer");
    }
    trace.end();
    REQUIRE(read == (asked ? static_cast<int32_t>(standin_last_answer()) : 0),
            "CloudFileRead answered %d, not what FileRead answered", read);
    // A read of 0 bytes from Steam counts as a failure.
    return asked && read == 0 ? "Steam::FileRead failed.\n" : nullptr;
}

void stepCloudFileDelete(const World& world, ProgramReader& in) {
    const char* name = readName(in, gameName);
    const bool deleted = world.held->CloudFileDelete(name);
    TraceCursor trace("CloudFileDelete");
    const bool asked = name != nullptr && expectStorageCall(world, trace);
    if (asked) {
        trace.expect({"FileDelete(", name, ")"});
    }
    trace.end();
    REQUIRE(deleted == (asked && standin_last_answer() != 0),
            "CloudFileDelete did not answer what FileDelete answered");
}

} // namespace

const char* playGameStep(World& world, Step step, ProgramReader& in) {
    switch (step) {
    case kInit:
        stepInit(world);
        return nullptr;
    // GetLanguage must return the field's own address and make no runtime call.
    case kGetLanguage:
        REQUIRE(world.held->GetLanguage() == world.held->language,
                "GetLanguage is not the gateway's field");
        expectNoCalls("GetLanguage");
        return nullptr;
    case kUnlock:
        stepUnlock(world, readNumber(in));
        return nullptr;
    case kRunCallbacks:
        stepRunCallbacks(world);
        return nullptr;
    case kRelease:
        stepRelease(world);
        return nullptr;
    case kIsCloudAvailable:
        stepIsCloudAvailable(world);
        return nullptr;
    case kRefreshCloudInfo:
        stepRefreshCloudInfo(world);
        return nullptr;
    case kGetCloudFileCount:
        REQUIRE(world.held->GetCloudFileCount() == world.held->cloudFileCount,
                "GetCloudFileCount is not the cached count");
        expectNoCalls("GetCloudFileCount");
        return nullptr;
    case kGetCloudFileNameAndSize:
        stepGetCloudFileNameAndSize(world, in);
        return nullptr;
    case kGetCloudFileTimestamp:
        stepGetCloudFileTimestamp(world, in);
        return nullptr;
    case kCloudFileWrite:
        return stepCloudFileWrite(world, in);
    case kCloudFileRead:
        return stepCloudFileRead(world, in);
    case kCloudFileDelete:
        stepCloudFileDelete(world, in);
        return nullptr;
    // An unknown step does nothing.
    default:
        return nullptr;
    }
}

} // namespace fuzz
