// Reads its input as a program for a game and a Steam that changes its answers between steps:
// every step is either one call a game can make (the entry point or one of the twelve gateway
// operations, with any arguments) or one change to what the stand-in runtime answers (an
// interface gone, a forced result, a failing start, a queued callback payload). After each step
// it checks what must hold whatever the game and Steam do; a breach aborts with a message, and
// the sanitizers report the rest.
//
// The encoding is read front to back, one byte per step kind and little-endian integers for the
// arguments; an exhausted input reads as zeros. fuzz/make_seeds.py writes the committed seeds.
#include "achievements/achievement_table.h"
#include "achievements/achievement_tracker.h"
#include "gateway/gateway_instance.h"
#include "platform/steam_api.h"
#include "standin.h"

#include <pnx/steam_gateway.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using pnx::AchievementRecord;
using pnx::achievementTable;
using pnx::AchievementTracker;
using pnx::gatewayInstance;
using pnx::kAchievementCount;

namespace {

// A broken invariant: its message, printf-formatted as the check gives it, then abort(). Its
// arguments are evaluated only when the check fails, which a function could not promise.
// NOLINTBEGIN(cert-dcl50-cpp,cppcoreguidelines-pro-type-vararg,cppcoreguidelines-macro-usage)
[[noreturn]] __attribute__((format(printf, 1, 2))) void breach(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    static_cast<void>(std::fputs("invariant broken: ", stderr));
    static_cast<void>(std::vfprintf(stderr, format, args));
    static_cast<void>(std::fputc('\n', stderr));
    va_end(args);
    std::abort();
}

#define REQUIRE(condition, ...)                                                                    \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            breach(__VA_ARGS__);                                                                   \
        }                                                                                          \
    } while (false)
// NOLINTEND(cert-dcl50-cpp,cppcoreguidelines-pro-type-vararg,cppcoreguidelines-macro-usage)

// --- Heap blocks alive, counted on the fuzzing thread only ---

thread_local bool countingThread = false;
long liveBlocks = 0;

// The blocks themselves, so a block left alive can be described with where it was allocated.
constexpr std::size_t kSlots = 1 << 16;
std::array<const volatile void*, kSlots> liveSlots;

std::size_t slotOf(const volatile void* block) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): hashes the block's address
    return (reinterpret_cast<std::uintptr_t>(block) >> 4) * 2654435761U % kSlots;
}

void onMalloc(const volatile void* block, std::size_t /*size*/) {
    if (!countingThread) {
        return;
    }
    ++liveBlocks;
    for (std::size_t i = slotOf(block), probes = 0; probes < kSlots;
         i = (i + 1) % kSlots, ++probes) {
        if (liveSlots[i] == nullptr) {
            liveSlots[i] = block;
            return;
        }
    }
}
void onFree(const volatile void* block) {
    if (!countingThread) {
        return;
    }
    for (std::size_t i = slotOf(block), probes = 0; probes < kSlots && liveSlots[i] != nullptr;
         i = (i + 1) % kSlots, ++probes) {
        if (liveSlots[i] == block) {
            --liveBlocks;
            // Close the gap so later blocks of the same run stay reachable.
            liveSlots[i] = nullptr;
            for (std::size_t j = (i + 1) % kSlots; liveSlots[j] != nullptr; j = (j + 1) % kSlots) {
                const volatile void* moved = liveSlots[j];
                liveSlots[j] = nullptr;
                for (std::size_t k = slotOf(moved);; k = (k + 1) % kSlots) {
                    if (liveSlots[k] == nullptr) {
                        liveSlots[k] = moved;
                        break;
                    }
                }
            }
            return;
        }
    }
}

void describeLiveBlocks() {
    int shown = 0;
    for (const volatile void* block : liveSlots) {
        if (block != nullptr && shown++ < 4) {
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): ASan only reads it
            __asan_describe_address(const_cast<void*>(block));
        }
    }
}

// --- Input ---

class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    [[nodiscard]] bool done() const { return offset_ >= size_; }
    uint8_t u8() { return offset_ < size_ ? data_[offset_++] : 0; }
    uint32_t u32() { return static_cast<uint32_t>(bytes(4)); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(bytes(8)); }
    uint64_t u64() { return bytes(8); }

private:
    uint64_t bytes(int count) {
        uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value |= static_cast<uint64_t>(u8()) << (8 * i);
        }
        return value;
    }
    const uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

enum Step : uint8_t {
    kInit,
    kGetLanguage,
    kUnlock,
    kIsCloudAvailable,
    kRefreshCloudInfo,
    kGetCloudFileCount,
    kGetCloudFileNameAndSize,
    kGetCloudFileTimestamp,
    kCloudFileWrite,
    kCloudFileRead,
    kCloudFileDelete,
    kRunCallbacks,
    kRelease,
    kSetInitResult,
    kSetInterfacePresent,
    kForceResult,
    kClearForcedResults,
    kSetAppId,
    kSetLoggedOn,
    kSetAchievement,
    kSetLanguage,
    kSetCloudEnabled,
    kSetQuota,
    kQueueStatsReceived,
    kQueueOtherPayload,
    kSetRunForm,
    kStepCount
};

constexpr std::array<const char*, 13> kForceable = {"RequestCurrentStats",
                                                    "SetAchievement",
                                                    "StoreStats",
                                                    "FileWrite",
                                                    "FileRead",
                                                    "FileDelete",
                                                    "GetFileTimestamp",
                                                    "GetFileCount",
                                                    "GetQuota",
                                                    "IsCloudEnabledForApp",
                                                    "IsCloudEnabledForAccount",
                                                    "BLoggedOn",
                                                    "GetAppID"};
constexpr int kForcedGetAppId = 12;
constexpr int kForcedBLoggedOn = 11;
constexpr int kForcedStoreStats = 2;
constexpr int kForcedFileRead = 4;
constexpr int kForcedGetFileCount = 7;
constexpr int kForcedFileWrite = 3;
constexpr int kForcedFileDelete = 5;
constexpr int kForcedGetFileTimestamp = 6;

constexpr std::size_t kBufferSize = 4096;
constexpr int kMaxSteps = 256;
constexpr int kMaxPending = 64;

// Game memory handed to the cloud operations (static, so it is not on the counted heap).
std::array<unsigned char, kBufferSize> gameData;
std::array<unsigned char, kBufferSize> gameBuffer;
std::array<char, 96> gameName;

// What the harness told the stand-in, for what the library must do with it.
struct Mirror {
    std::array<bool, 5> present = {true, true, true, true, true};
    std::array<bool, kForceable.size()> isForced = {};
    std::array<int64_t, kForceable.size()> forced = {};
    uint32_t appId = 480;
    bool loggedOn = true;
};

struct PendingStats {
    uint64_t gameId;
    int32_t result;
};

// The game's side and what the harness expects of the library.
struct World {
    Mirror mirror;
    SteamGateway* held = nullptr; // the gateway the game holds: the last one the entry point gave
    uint64_t trackerGameId = 0;   // the game id the current tracker was built with
    bool statsAccepted = false;   // a matching stats payload reached the current tracker
    std::array<PendingStats, kMaxPending> pending = {};
    int pendingCount = 0;
    bool queueOverflow = false;
};

std::array<AchievementRecord, kAchievementCount> pristineTable;

// --- Reading what the stand-in saw ---

int traceCount() { return standin_trace_count(); }
std::string_view traceAt(int index) { return standin_trace_entry(index); }
// Compared by hand rather than with memcmp, which libFuzzer hooks to feed its dictionary: the
// harness asks this several times a step, and what it compares is not the library's input.
bool startsWith(const char* entry, std::string_view prefix) {
    for (const char expected : prefix) {
        if (*entry++ != expected) {
            return false; // the entry's NUL ends it before a longer prefix does
        }
    }
    return true;
}
bool traced(std::string_view prefix) {
    for (int i = 0; i < traceCount(); ++i) {
        if (startsWith(standin_trace_entry(i), prefix)) {
            return true;
        }
    }
    return false;
}
int tracedIndex(std::string_view entry) {
    for (int i = 0; i < traceCount(); ++i) {
        if (traceAt(i) == entry) {
            return i;
        }
    }
    return -1;
}

struct CloudCache {
    int32_t total, available, count;
    bool operator==(const CloudCache&) const = default;
};
CloudCache cacheOf(const SteamGateway* gateway) {
    return {gateway->cloudTotalBytes, gateway->cloudAvailableBytes, gateway->cloudFileCount};
}

// --- Invariants after every step ---

void checkRegistrations() {
    REQUIRE(standin_violation_count() == 0, "runtime contract breached: %s", standin_violation(0));
    const AchievementTracker* tracker =
        gatewayInstance != nullptr ? gatewayInstance->tracker : nullptr;
    if (tracker == nullptr) {
        REQUIRE(standin_registered_count() == 0, "%d registrations without a tracker",
                standin_registered_count());
        return;
    }
    REQUIRE(standin_registered_count() == 3, "%d registrations, the tracker has 3",
            standin_registered_count());
    const std::array<const CCallbackBase*, 3> objects = {&tracker->statsReceivedCallback,
                                                         &tracker->statsStoredCallback,
                                                         &tracker->achievementStoredCallback};
    const std::array<int32_t, 3> ids = {1101, 1102, 1103};
    for (int i = 0; i < 3; ++i) {
        REQUIRE(standin_registered_object(i) == objects[static_cast<std::size_t>(i)] &&
                    standin_registered_id(i) == ids[static_cast<std::size_t>(i)],
                "registration %d is not the current tracker's callback %d", i,
                ids[static_cast<std::size_t>(i)]);
    }
}

void checkLanguage(const SteamGateway* gateway) {
    const std::size_t length = strnlen(gateway->language, sizeof gateway->language);
    REQUIRE(length < sizeof gateway->language, "language is not terminated in its field");
    // Checked after every step, so the bytes after the text are folded together first and
    // looked at one by one only when one of them is not zero.
    unsigned char after = 0;
    for (std::size_t i = length; i < sizeof gateway->language; ++i) {
        after |= static_cast<unsigned char>(gateway->language[i]);
    }
    for (std::size_t i = length; after != 0 && i < sizeof gateway->language; ++i) {
        REQUIRE(gateway->language[i] == '\0', "language byte %zu after the text is not zero", i);
    }
}

// `callFailed`: the step's FileWrite or FileRead reached Steam and failed.
void checkDebugOutput(int before, Step step, bool callFailed) {
    const int added = standin_debug_output_count() - before;
    const bool expectWrite = step == kCloudFileWrite && callFailed;
    const bool expectRead = step == kCloudFileRead && callFailed;
    REQUIRE(added == (expectWrite || expectRead ? 1 : 0), "%d debug lines from step %d", added,
            static_cast<int>(step));
    if (added == 1) {
        const std::string_view line = standin_debug_output(before);
        REQUIRE(line == (expectWrite ? "Steam::FileWrite failed.\n" : "Steam::FileRead failed.\n"),
                "unexpected debug line '%.*s'", static_cast<int>(line.size()), line.data());
    }
}

// --- Steps ---

int32_t readNumber(Reader& in) {
    const uint8_t mode = in.u8();
    if (mode < 192) {
        return mode % (kAchievementCount + 2) - 1; // -1 .. 36, mostly the table
    }
    return in.i32();
}

const char* readName(Reader& in) {
    const uint8_t mode = in.u8();
    switch (mode % 6) {
    case 0:
        return nullptr;
    case 1:
        return "";
    case 2:
        return "save.dat";
    case 3:
        return "options.ini";
    default: {
        const std::size_t length = in.u8() % gameName.size();
        for (std::size_t i = 0; i < length; ++i) {
            gameName[i] = static_cast<char>(in.u8() | 1); // never an early NUL
        }
        gameName[length] = '\0';
        return gameName.data();
    }
    }
}

// A size that fits the game's buffer, or any size at all when the buffer is null.
int32_t readSize(Reader& in, bool nullBuffer) {
    const int32_t raw = in.i32();
    if (nullBuffer || raw < 0) {
        return raw;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(raw) % (kBufferSize + 1));
}

void setForced(World& world, std::size_t method, int64_t value) {
    // The harness mirrors the stand-in's forced answers; a name the stand-in no longer knows
    // would leave the mirror wrong without anyone noticing.
    if (standin_force_result(kForceable[method], value) == 0) {
        breach("the stand-in does not force '%s'", kForceable[method]); // NOLINT(*-vararg)
    }
    world.mirror.isForced[method] = true;
    world.mirror.forced[method] = value;
}

bool forcedOr(const World& world, int method, bool fallback) {
    const auto index = static_cast<std::size_t>(method);
    return world.mirror.isForced[index] ? world.mirror.forced[index] != 0 : fallback;
}

void stepInit(World& world) {
    SteamGateway* before = gatewayInstance;
    const AchievementTracker* trackerBefore = before != nullptr ? before->tracker : nullptr;
    const CloudCache cacheBefore = before != nullptr ? cacheOf(before) : CloudCache{};
    std::array<char, sizeof SteamGateway::language> languageBefore{};
    if (before != nullptr) {
        std::memcpy(languageBefore.data(), before->language, languageBefore.size());
    }
    SteamGateway* result = tarvo_steam_init();
    REQUIRE(gatewayInstance != nullptr, "no gateway instance after the entry point");
    REQUIRE(before == nullptr || gatewayInstance == before, "the entry point replaced a gateway");
    if (world.held != nullptr) {
        REQUIRE(gatewayInstance == world.held, "a second gateway while the game holds one");
    }
    if (result == nullptr) {
        REQUIRE(!gatewayInstance->started, "null returned for a started gateway");
        REQUIRE(traceCount() == 1 && traceAt(0) == "SteamAPI_Init",
                "a failed start called more than SteamAPI_Init");
        if (before != nullptr) {
            // Only `started` may change; the tracker, language and cloud cache stay.
            REQUIRE(before->tracker == trackerBefore && cacheOf(before) == cacheBefore &&
                        std::memcmp(before->language, languageBefore.data(),
                                    languageBefore.size()) == 0,
                    "a failed start changed the gateway's fields");
        } else {
            REQUIRE(gatewayInstance->tracker == nullptr, "a new gateway with a tracker");
            for (char byte : gatewayInstance->language) {
                REQUIRE(byte == '\0', "a new gateway's language is not all zero");
            }
        }
        return;
    }
    REQUIRE(result == gatewayInstance && result->started, "the entry point returned a stranger");
    REQUIRE(result->tracker != nullptr, "a started gateway without a tracker");
    world.held = result;
    const Mirror& mirror = world.mirror;
    const uint32_t appId = mirror.isForced[kForcedGetAppId]
                               ? static_cast<uint32_t>(mirror.forced[kForcedGetAppId])
                               : mirror.appId;
    world.trackerGameId = mirror.present[STANDIN_UTILS] ? appId : 0;
    world.statsAccepted = false;
    REQUIRE(result->tracker->gameId == world.trackerGameId,
            "tracker game id %llu, GetAppID answered %llu",
            static_cast<unsigned long long>(result->tracker->gameId),
            static_cast<unsigned long long>(world.trackerGameId));
    const bool requests = mirror.present[STANDIN_USER_STATS] && mirror.present[STANDIN_USER] &&
                          forcedOr(world, kForcedBLoggedOn, mirror.loggedOn);
    REQUIRE(traced("RequestCurrentStats") == requests, "stats request %s",
            requests ? "missing" : "made without a logged-on user");
    const int shutdownAt = tracedIndex("SteamAPI_Shutdown");
    REQUIRE(shutdownAt < 0, "a start shut the API down");
}

void stepUnlock(World& world, int32_t number) {
    SteamGateway* gateway = world.held;
    const bool inRange = number >= 1 && number < kAchievementCount;
    // Steam wrote the byte; read it as a byte, as the library does.
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast)
    const bool achieved =
        inRange && reinterpret_cast<const unsigned char&>(
                       achievementTable[static_cast<std::size_t>(number)].achieved) == 1;
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
    const bool result = gateway->UnlockAchievement(number);
    if (number == 0) {
        REQUIRE(result && traceCount() == 0, "unlock of 0 must answer true and call nothing");
        return;
    }
    if (!inRange || achieved || !world.statsAccepted) {
        REQUIRE(!result && traceCount() == 0,
                "unlock of %d (in range %d, achieved %d, stats accepted %d) reached Steam", number,
                inRange, achieved, world.statsAccepted);
        return;
    }
    if (!world.mirror.present[STANDIN_USER_STATS]) {
        REQUIRE(!result && !traced("SetAchievement"), "unlock without a user-stats interface");
        return;
    }
    const std::string set = std::string("SetAchievement(") +
                            achievementTable[static_cast<std::size_t>(number)].identifier + ")";
    REQUIRE(traceCount() == 4 && traceAt(0) == "SteamUserStats" && traceAt(1) == set &&
                traceAt(2) == "SteamUserStats" && traceAt(3) == "StoreStats",
            "unlock of %d did not set and store it", number);
    REQUIRE(result == forcedOr(world, kForcedStoreStats, true),
            "unlock did not answer what StoreStats answered");
}

void stepRunCallbacks(World& world) {
    const bool delivers = gatewayInstance != nullptr && gatewayInstance->started;
    world.held->RunCallbacks();
    if (!delivers) {
        REQUIRE(traceCount() == 0, "RunCallbacks of a gateway not started reached Steam");
        return;
    }
    REQUIRE(traceCount() >= 1 && traceAt(0) == "SteamAPI_RunCallbacks",
            "RunCallbacks did not pump Steam");
    for (int i = 0; i < world.pendingCount; ++i) {
        const PendingStats& stats = world.pending[static_cast<std::size_t>(i)];
        if (stats.gameId == world.trackerGameId && stats.result == k_EResultOK) {
            world.statsAccepted = true;
        }
    }
    world.pendingCount = 0;
    world.queueOverflow = false;
}

void stepRelease(World& world) {
    SteamGateway* gateway = world.held;
    const bool started = gateway->started;
    const AchievementTracker* tracker = gateway->tracker;
    gateway->Release();
    world.held = nullptr;
    REQUIRE(gatewayInstance == nullptr, "the gateway instance survived Release");
    REQUIRE(standin_registered_count() == 0, "%d registrations left after Release",
            standin_registered_count());
    REQUIRE(__sanitizer_get_ownership(gateway) == 0, "the gateway was not freed");
    REQUIRE(tracker == nullptr || __sanitizer_get_ownership(tracker) == 0,
            "the tracker was not freed");
    const int shutdownAt = tracedIndex("SteamAPI_Shutdown");
    REQUIRE((shutdownAt >= 0) == started, "Shutdown %s", started ? "missing" : "when not started");
    if (started) {
        REQUIRE(shutdownAt == 0, "Release called Steam before shutting it down");
    }
}

void stepRefreshCloudInfo(World& world) {
    SteamGateway* gateway = world.held;
    gateway->RefreshCloudInfo();
    const bool reaches = gatewayInstance->started && world.mirror.present[STANDIN_REMOTE_STORAGE];
    if (!reaches) {
        REQUIRE(cacheOf(gateway) == (CloudCache{0, 0, 0}), "refresh left a stale cache");
    }
    if (!gatewayInstance->started) {
        REQUIRE(traceCount() == 0, "refresh of a gateway not started reached Steam");
    }
    REQUIRE(traced("GetQuota") == reaches && traced("GetFileCount") == reaches,
            "refresh %s the quota and count", reaches ? "did not ask" : "asked");
    if (reaches && world.mirror.isForced[kForcedGetFileCount]) {
        REQUIRE(gateway->cloudFileCount ==
                    static_cast<int32_t>(world.mirror.forced[kForcedGetFileCount]),
                "the cached count is not what GetFileCount answered");
    }
}

// The cloud operations that only read: availability, the cache and the listing.
void stepCloudQuery(World& world, Step step, Reader& in) {
    SteamGateway* gateway = world.held;
    switch (step) {
    case kIsCloudAvailable: {
        const bool available = gateway->IsCloudAvailable();
        REQUIRE(!traced("GetQuota") && !traced("GetFileCount"),
                "IsCloudAvailable asked Steam for the quota");
        REQUIRE(!available ||
                    (world.mirror.present[STANDIN_REMOTE_STORAGE] && gateway->cloudTotalBytes > 0),
                "cloud available without storage or quota");
        break;
    }
    case kRefreshCloudInfo:
        stepRefreshCloudInfo(world);
        break;
    case kGetCloudFileCount:
        REQUIRE(gateway->GetCloudFileCount() == gateway->cloudFileCount && traceCount() == 0,
                "GetCloudFileCount reached Steam or missed the cache");
        break;
    case kGetCloudFileNameAndSize: {
        const int32_t index = in.u8() < 200 ? static_cast<int32_t>(in.u8() % 8) - 1 : in.i32();
        const bool nullSize = (in.u8() & 1) != 0;
        int32_t size = -12345;
        const char* name = gateway->GetCloudFileNameAndSize(index, nullSize ? nullptr : &size);
        if (index >= gateway->cloudFileCount) {
            REQUIRE(name == nullptr && !traced("GetFileNameAndSize"),
                    "index %d past the cached count %d reached Steam", index,
                    gateway->cloudFileCount);
        }
        if (!traced("GetFileNameAndSize")) {
            REQUIRE(name == nullptr && size == -12345, "an answer Steam did not give");
        }
        break;
    }
    case kGetCloudFileTimestamp: {
        const int64_t timestamp = gateway->GetCloudFileTimestamp(readName(in));
        if (!traced("GetFileTimestamp(")) {
            REQUIRE(timestamp == 0, "a timestamp Steam did not give");
        } else if (world.mirror.isForced[kForcedGetFileTimestamp]) {
            REQUIRE(timestamp == world.mirror.forced[kForcedGetFileTimestamp],
                    "GetCloudFileTimestamp changed what GetFileTimestamp answered");
        }
        break;
    }
    default:
        break;
    }
}

// True when Steam's FileWrite reached and failed.
bool stepCloudFileWrite(World& world, Reader& in) {
    const char* name = readName(in);
    const bool nullData = (in.u8() & 1) != 0;
    const int32_t size = readSize(in, nullData);
    for (int32_t i = 0; i < size && i < 64; ++i) {
        gameData[static_cast<std::size_t>(i)] = static_cast<unsigned char>(in.u8());
    }
    const bool written =
        world.held->CloudFileWrite(name, nullData ? nullptr : gameData.data(), size);
    if (traced("FileWrite(") && world.mirror.isForced[kForcedFileWrite]) {
        REQUIRE(written == (world.mirror.forced[kForcedFileWrite] != 0),
                "CloudFileWrite changed what FileWrite answered");
    }
    if (traced("FileWrite(") && !nullData) {
        REQUIRE(standin_last_data_pointer() == gameData.data(),
                "the game's data did not go to Steam as given");
    }
    return !written && traced("FileWrite(");
}

// True when Steam's FileRead reached and failed.
bool stepCloudFileRead(World& world, Reader& in) {
    const char* name = readName(in);
    const bool nullBuffer = (in.u8() & 1) != 0;
    const int32_t size = readSize(in, nullBuffer);
    const int32_t read =
        world.held->CloudFileRead(name, nullBuffer ? nullptr : gameBuffer.data(), size);
    if (traced("FileRead(") && world.mirror.isForced[kForcedFileRead]) {
        REQUIRE(read == static_cast<int32_t>(world.mirror.forced[kForcedFileRead]),
                "CloudFileRead changed what FileRead answered");
    }
    if (traced("FileRead(") && !nullBuffer) {
        REQUIRE(standin_last_data_pointer() == gameBuffer.data(),
                "Steam did not read into the game's buffer");
    }
    return read == 0 && traced("FileRead(");
}

void stepCloudFileDelete(World& world, Reader& in) {
    const bool deleted = world.held->CloudFileDelete(readName(in));
    if (!traced("FileDelete(")) {
        REQUIRE(!deleted, "a deletion Steam did not report");
    } else if (world.mirror.isForced[kForcedFileDelete]) {
        REQUIRE(deleted == (world.mirror.forced[kForcedFileDelete] != 0),
                "CloudFileDelete changed what FileDelete answered");
    }
}

// One of the eight cloud operations; true when it made Steam's FileWrite or FileRead fail, the
// one case in which the library logs a line.
bool stepCloud(World& world, Step step, Reader& in) {
    switch (step) {
    case kCloudFileWrite:
        return stepCloudFileWrite(world, in);
    case kCloudFileRead:
        return stepCloudFileRead(world, in);
    case kCloudFileDelete:
        stepCloudFileDelete(world, in);
        return false;
    default:
        stepCloudQuery(world, step, in);
        return false;
    }
}

// Steam's state of one row, with texts of any length or none.
void setAchievement(Reader& in) {
    const uint8_t row = in.u8() % kAchievementCount;
    const uint8_t flags = in.u8();
    const auto text = [&in](bool present) {
        return present ? std::string(in.u8() + in.u8() / 2U, static_cast<char>('a' + in.u8() % 26))
                       : std::string();
    };
    const std::string name = text((flags & 4) != 0);
    const std::string description = text((flags & 8) != 0);
    standin_set_achievement(achievementTable[row].identifier, static_cast<int>((flags & 1) != 0),
                            static_cast<int>((flags & 2) != 0),
                            (flags & 4) != 0 ? name.c_str() : nullptr,
                            (flags & 8) != 0 ? description.c_str() : nullptr);
}

// A stats payload for this game or another one, with any result.
void queueStatsReceived(World& world, Reader& in) {
    UserStatsReceived_t payload{};
    const uint8_t mode = in.u8();
    switch (mode % 4) {
    case 0:
    case 1:
        payload.m_nGameID = world.trackerGameId;
        break;
    case 2:
        payload.m_nGameID = world.trackerGameId | (static_cast<uint64_t>(in.u32() | 1U) << 32);
        break;
    default:
        payload.m_nGameID = in.u64();
        break;
    }
    payload.m_eResult = (mode & 0x10) != 0 ? in.i32() : k_EResultOK;
    payload.m_steamIDUser.m_steamid = in.u64();
    if (world.pendingCount < kMaxPending) {
        standin_queue_payload(UserStatsReceived_t::k_iCallback, &payload, sizeof payload);
        world.pending[static_cast<std::size_t>(world.pendingCount++)] = {payload.m_nGameID,
                                                                         payload.m_eResult};
    }
}

void stepRuntime(World& world, Step step, Reader& in) {
    switch (step) {
    case kSetInitResult:
        standin_set_init_result(static_cast<int>(in.u8() % 4 != 0));
        break;
    case kSetInterfacePresent: {
        const uint8_t which = in.u8() % 5;
        const bool present = (in.u8() & 1) != 0;
        standin_set_interface_present(which, static_cast<int>(present));
        world.mirror.present[which] = present;
        break;
    }
    case kForceResult: {
        const std::size_t method = in.u8() % kForceable.size();
        const uint8_t mode = in.u8();
        const int64_t value = mode < 128 ? mode % 3 : in.i64();
        setForced(world, method, value);
        break;
    }
    case kClearForcedResults:
        standin_clear_forced_results();
        world.mirror.isForced = {};
        break;
    case kSetAppId: {
        const uint32_t appId = in.u8() < 128 ? 480U : in.u32();
        standin_set_app_id(appId);
        world.mirror.appId = appId;
        break;
    }
    case kSetLoggedOn:
        world.mirror.loggedOn = (in.u8() & 1) != 0;
        standin_set_logged_on(static_cast<int>(world.mirror.loggedOn));
        break;
    case kSetAchievement:
        setAchievement(in);
        break;
    case kSetLanguage: {
        const uint8_t mode = in.u8();
        if (mode % 4 == 0) {
            standin_set_language(nullptr);
        } else {
            const std::string language(mode % 2 == 0 ? in.u8() + in.u8() : in.u8() % 16,
                                       static_cast<char>('a' + mode % 26));
            standin_set_language(language.c_str());
        }
        break;
    }
    case kSetCloudEnabled: {
        const uint8_t flags = in.u8();
        standin_set_cloud_enabled(flags & 1, flags & 2);
        break;
    }
    case kSetQuota: {
        const uint8_t mode = in.u8() % 3;
        if (mode == 0) {
            standin_set_quota_total(in.i32());
        } else if (mode == 1) {
            const int32_t total = in.i32();
            standin_set_quota(total, in.i32());
        } else {
            standin_set_quota_writes(in.u8() & 1);
        }
        break;
    }
    case kQueueStatsReceived:
        queueStatsReceived(world, in);
        break;
    case kQueueOtherPayload: {
        std::array<unsigned char, sizeof(UserAchievementStored_t)> bytes{};
        for (unsigned char& byte : bytes) {
            byte = in.u8();
        }
        if ((bytes[0] & 1) != 0) {
            standin_queue_payload(UserStatsStored_t::k_iCallback, bytes.data(),
                                  sizeof(UserStatsStored_t));
        } else {
            standin_queue_payload(UserAchievementStored_t::k_iCallback, bytes.data(),
                                  sizeof(UserAchievementStored_t));
        }
        break;
    }
    case kSetRunForm:
        standin_set_run_form((in.u8() & 1) != 0 ? 3 : 1);
        break;
    default:
        break;
    }
}

bool isGameCall(Step step) { return step <= kRelease; }

void runProgram(Reader& in) {
    World world;
    for (int steps = 0; steps < kMaxSteps && !in.done(); ++steps) {
        const auto step = static_cast<Step>(in.u8() % kStepCount);
        if (isGameCall(step) && step != kInit && world.held == nullptr) {
            continue; // the game holds no gateway to call
        }
        SteamGateway* gateway = world.held;
        const CloudCache cacheBefore = gateway != nullptr ? cacheOf(gateway) : CloudCache{};
        const int debugBefore = standin_debug_output_count();
        bool callFailed = false;
        standin_trace_clear();

        switch (step) {
        case kInit:
            stepInit(world);
            break;
        case kGetLanguage:
            REQUIRE(gateway->GetLanguage() == gateway->language && traceCount() == 0,
                    "GetLanguage is not the field, or reached Steam");
            break;
        case kUnlock:
            stepUnlock(world, readNumber(in));
            break;
        case kRunCallbacks:
            stepRunCallbacks(world);
            break;
        case kRelease:
            stepRelease(world);
            break;
        default:
            if (isGameCall(step)) {
                callFailed = stepCloud(world, step, in);
            } else {
                stepRuntime(world, step, in);
            }
            break;
        }

        checkRegistrations();
        checkDebugOutput(debugBefore, step, callFailed);
        if (!isGameCall(step)) {
            REQUIRE(traceCount() == 0, "the library called Steam between the game's calls");
        }
        if (world.held != nullptr) {
            REQUIRE(gatewayInstance == world.held, "the game holds a gateway that is not the one");
            REQUIRE(world.held->tracker != nullptr, "a gateway the game holds has no tracker");
            REQUIRE(world.held->tracker->statsReceived == world.statsAccepted,
                    "the tracker's stats flag (%d) disagrees with what was delivered (%d)",
                    world.held->tracker->statsReceived, world.statsAccepted);
            checkLanguage(world.held);
            const bool refreshes =
                step == kRefreshCloudInfo || (step == kInit && world.held->started);
            if (gateway != nullptr && !refreshes) {
                REQUIRE(cacheOf(world.held) == cacheBefore, "the cloud cache changed in step %d",
                        static_cast<int>(step));
            }
        }
        const bool unlockCalled = traced("SetAchievement");
        REQUIRE(!unlockCalled || (step == kUnlock && world.statsAccepted),
                "SetAchievement reached Steam before accepted stats");
    }

    // The game ends its session: a gateway left from a failed start is started and released.
    if (gatewayInstance != nullptr) {
        standin_set_init_result(1);
        SteamGateway* last = tarvo_steam_init();
        REQUIRE(last != nullptr && (world.held == nullptr || last == world.held),
                "the last start gave a different gateway");
        last->Release();
    }
    REQUIRE(gatewayInstance == nullptr && standin_registered_count() == 0,
            "the session ended with a gateway or a registration");
}

} // namespace

// A smaller quarantine than AddressSanitizer's 256 MB: a freed block still waits behind 16 MB of
// later frees (thousands of sessions) before it is reused, and memory stays warm instead of every
// allocation touching a fresh page. ASAN_OPTIONS still overrides it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

// libFuzzer's entry points, found by name.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    pristineTable = achievementTable;
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Each input starts from the state the library has when it is loaded.
    achievementTable = pristineTable;
    standin_reset();
    // The census of the last input ended balanced (or the process stopped), so every slot is
    // already empty: clearing the table again would cost more than the rest of a short input.
    REQUIRE(liveBlocks == 0, "the heap census starts unbalanced");
    countingThread = true;
    const long baseline = liveBlocks;
    {
        Reader in(data, size);
        runProgram(in);
    }
    // The stand-in keeps a long language's buffer through a reset (a string assigned a short
    // one keeps its capacity); letting go of the language first frees it.
    standin_set_language(nullptr);
    standin_reset();
    if (liveBlocks != baseline) {
        describeLiveBlocks();
    }
    REQUIRE(liveBlocks == baseline, "%ld heap blocks still alive after the session",
            liveBlocks - baseline);
    countingThread = false;
    return 0;
}
