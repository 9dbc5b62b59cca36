// A game built with the MSVC C++ ABI (clang, i686-pc-windows-msvc, lld-link, no C runtime) that
// loads the MinGW-built pnx.dll by name and drives its gateway through the stand-in
// steam_api.dll. Both compilers must agree on __thiscall, the order of the twelve slots, int64_t
// in EDX:EAX, bool in AL and the field offsets; every check prints one line, and the exit status
// is 0 only when all of them passed.
#include "game_gateway.h"
#include "kernel32.h"
#include "report.h"
#include "standin_by_name.h"

#include <stddef.h>
#include <stdint.h>

namespace {

// Every check reads and steers steam_api.dll through this, so findStandin must succeed before any
// other use.
StandinControl standin; // found by name in steam_api.dll

// findStandinControl hands each export name to the lambda; success here means it answered null.
bool findStandin(Module module) {
    return findStandinControl(standin, [module](const char* name, auto& function) {
               return findExport(module, name, function);
           }) == nullptr;
}

// True when the calls recorded since the last trace_clear contain `entries` in this order.
bool traced(const char* const* entries, int32_t entryCount) {
    // Matches entries as a subsequence of the trace. With a trace of A, X, B, the entries A, B
    // match, but B, A do not.
    int32_t next = 0;
    for (int32_t i = 0; i < standin.traceCount() && next < entryCount; ++i) {
        if (sameText(standin.traceEntry(i), entries[next])) {
            ++next;
        }
    }
    return next == entryCount;
}

void printTrace() {
    for (int32_t i = 0; i < standin.traceCount(); ++i) {
        Line().text("    recorded: ").text(standin.traceEntry(i)).print();
    }
}

// N comes from the array reference, so a brace list at the call site sizes itself.
template <int32_t N> void expectTraced(const char* check, const char* const (&entries)[N]) {
    if (!expectQuietly(check, traced(entries, N))) {
        Line line;
        line.text("    expected in this order:");
        for (const char* entry : entries) {
            line.text(" ").text(entry);
        }
        line.print();
        printTrace();
    }
}

void expectNotTraced(const char* check, const char* entry) {
    // A one-entry subsequence matches when the entry appears anywhere in the trace.
    const char* const entries[] = {entry};
    if (!expectQuietly(check, !traced(entries, 1))) {
        printTrace();
    }
}

// A bool holding 2 would still test true, so the check compares the stored byte with 1, the byte
// MSVC reads as true.
const unsigned char& rawByte(const bool& flag) {
    return reinterpret_cast<const unsigned char&>(flag);
}

// The quota differs before and after the start, so a later cache read shows whether
// RefreshCloudInfo fetched it again.
constexpr int32_t kStartQuotaBytes = 2000000;
constexpr int32_t kQuotaBytes = 3000000;
// This value is above 2^32, so a lost high half in EDX would show.
constexpr int64_t kSeedTimestamp = 0x123456789;
const char kSeedData[] = {'a', 'b', 'c'};
constexpr int32_t kSeedSize = 3;
// readBuffer is larger than the 300-byte save, so the read is not cut short by the buffer.
constexpr int32_t kSaveSize = 300;
unsigned char saveData[kSaveSize];
unsigned char readBuffer[512];

void checkStart(GameGateway* gateway) {
    expectInt("started (offset 4) holds true as the byte 1", rawByte(gateway->started), 1);
    expectTrue("tracker (offset 8) is set after a successful start", gateway->tracker != nullptr,
               "null");
    // The tracker registers during the start; checkRelease expects this count to drop to 0.
    expectInt("the tracker registered its three callbacks", standin.registeredCount(), 3);
    expectText("language (offset 12) holds the Steam language", gateway->language, "japanese");
    const char* language = gateway->GetLanguage();
    expectText("GetLanguage (slot 0) answers the Steam language", language, "japanese");
    // Equal pointers prove GetLanguage answers the field itself, not a copy.
    expectPointer("GetLanguage (slot 0) points into the object at offset 12", language,
                  gateway->language);
}

void checkAchievements(GameGateway* gateway) {
    standin.traceClear();
    // RunCallbacks has not run yet, so the tracker has no stats; the trace shows that 7 stands for
    // ACV_EVENT_06.
    expectTrue("UnlockAchievement(7) (slot 1) is refused before the stats arrive",
               !gateway->UnlockAchievement(7), "answered true");
    expectNotTraced("a refused unlock sets nothing", "SetAchievement(ACV_EVENT_06)");
    expectTrue("UnlockAchievement(0) answers true", gateway->UnlockAchievement(0),
               "answered false");

    standin.traceClear();
    // The stats reach the tracker only through this pump; setAutoStatsReply(1) was set up in
    // playSession.
    gateway->RunCallbacks();
    expectTraced("RunCallbacks (slot 10) pumps the stats to the tracker",
                 {"SteamAPI_RunCallbacks", "GetAchievement(ACV_EVENT_06)"});

    standin.traceClear();
    expectTrue("UnlockAchievement(7) succeeds once the stats arrived",
               gateway->UnlockAchievement(7), "answered false");
    expectTraced("the unlock set and stored the achievement",
                 {"SetAchievement(ACV_EVENT_06)", "StoreStats"});
    expectInt("Steam holds ACV_EVENT_06 achieved", standin.achievementAchieved("ACV_EVENT_06"), 1);
}

void checkCloudInfo(GameGateway* gateway) {
    expectTrue("IsCloudAvailable (slot 2) answers true", gateway->IsCloudAvailable(),
               "answered false");
    // Cloud is switched off and back on, so the checks after this see it available.
    standin.setCloudEnabled(1, 0);
    expectTrue("IsCloudAvailable answers false with the account's cloud off",
               !gateway->IsCloudAvailable(), "answered true");
    standin.setCloudEnabled(1, 1);

    // The start filled the cache from the quota at start; only RefreshCloudInfo brings in the new.
    expectInt("after the start cloudTotalBytes holds the quota at start", gateway->cloudTotalBytes,
              kStartQuotaBytes);
    // Raised after the start: the cached 2000000 stays until RefreshCloudInfo asks Steam again.
    standin.setQuotaTotal(kQuotaBytes);
    standin.traceClear();
    gateway->RefreshCloudInfo();
    expectTraced("RefreshCloudInfo (slot 3) asks Steam", {"GetQuota", "GetFileCount"});
    expectInt("cloudTotalBytes (offset 268) holds Steam's quota", gateway->cloudTotalBytes,
              kQuotaBytes);
    // 3000000 − 3 = 2999997.
    expectInt("cloudAvailableBytes (offset 272) holds the quota less the seed file",
              gateway->cloudAvailableBytes, kQuotaBytes - kSeedSize);
    expectInt("cloudFileCount (offset 276) holds Steam's file count", gateway->cloudFileCount, 1);
    expectInt("GetCloudFileCount (slot 4) agrees with cloudFileCount", gateway->GetCloudFileCount(),
              gateway->cloudFileCount);
}

void checkFiles(GameGateway* gateway) {
    for (int32_t i = 0; i < kSaveSize; ++i) {
        // Truncated to a byte, each i gives a distinct pattern; for example i = 40 gives 283,
        // which is stored as 27.
        saveData[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    standin.traceClear();
    expectTrue("CloudFileWrite (slot 7) answers true",
               gateway->CloudFileWrite("save1.dat", saveData, kSaveSize), "answered false");
    expectTraced("the write reached Steam with name and size", {"FileWrite(save1.dat,300)"});
    // The same address proves pnx.dll passed the game's buffer through without copying it.
    expectPointer("the written data reached Steam at the game's own address",
                  standin.lastDataPointer(), saveData);
    expectInt("Steam stored the whole file", standin.fileSize("save1.dat"), kSaveSize);
    const void* stored = standin.fileData("save1.dat");
    expectTrue("Steam stored the bytes unchanged",
               stored != nullptr && sameBytes(stored, saveData, kSaveSize), "bytes differ");

    // The answer is the 300 bytes in the file, not the 512-byte buffer.
    expectInt("CloudFileRead (slot 8) answers the bytes read",
              gateway->CloudFileRead("save1.dat", readBuffer, sizeof readBuffer), kSaveSize);
    expectPointer("the read went into the game's buffer directly", standin.lastDataPointer(),
                  readBuffer);
    expectTrue("the file read back byte for byte", sameBytes(readBuffer, saveData, kSaveSize),
               "bytes differ");

    // The fields first: GetCloudFileCount must not be what brought them up to date.
    gateway->RefreshCloudInfo();
    expectInt("after the write cloudFileCount holds 2", gateway->cloudFileCount, 2);
    // 3000000 − 3 − 300 = 2999697.
    expectInt("after the write cloudAvailableBytes dropped by both files",
              gateway->cloudAvailableBytes, kQuotaBytes - kSeedSize - kSaveSize);
    expectInt("after the write GetCloudFileCount answers 2", gateway->GetCloudFileCount(), 2);

    // The stand-in's listing order is its own: each index must name one of the two files.
    bool seenSeed = false;
    bool seenSave = false;
    for (int32_t index = 0; index < 2; ++index) {
        int32_t size = -1;
        const char* name = gateway->GetCloudFileNameAndSize(index, &size);
        bool isSeed = name != nullptr && sameText(name, "seed.sav") && size == kSeedSize;
        bool isSave = name != nullptr && sameText(name, "save1.dat") && size == kSaveSize;
        seenSeed = seenSeed || isSeed;
        seenSave = seenSave || isSave;
        if (!isSeed && !isSave) {
            Line()
                .text("    index ")
                .decimal(index)
                .text(": ")
                .quoted(name)
                .text(" size ")
                .decimal(size)
                .print();
        }
    }
    expectTrue("GetCloudFileNameAndSize (slot 5) names both files with their sizes",
               seenSeed && seenSave, "see the lines above");
    // -1 is a marker: an out-of-range index must neither answer a name nor write *size.
    int32_t size = -1;
    expectPointer("GetCloudFileNameAndSize past the count answers null",
                  gateway->GetCloudFileNameAndSize(2, &size), nullptr);
    expectInt("GetCloudFileNameAndSize past the count leaves *size alone", size, -1);
}

void checkTimestamps(GameGateway* gateway) {
    expectInt64("GetCloudFileTimestamp (slot 6) answers all 64 bits in EDX:EAX",
                gateway->GetCloudFileTimestamp("seed.sav"), kSeedTimestamp);
    // High half 0x7EDCBA98 goes in EDX and low half 0x76543210 in EAX; the sign bit is clear.
    constexpr int64_t kForced = 0x7EDCBA9876543210;
    standin.forceResult("GetFileTimestamp", kForced);
    expectInt64("GetCloudFileTimestamp passes a forced 64-bit answer through",
                gateway->GetCloudFileTimestamp("seed.sav"), kForced);
    // Forced answers stay in force until cleared and would otherwise skew later calls.
    standin.clearForcedResults();
}

void checkFalseAnswers(GameGateway* gateway) {
    standin.forceResult("FileWrite", 0);
    expectTrue("CloudFileWrite answers false when Steam refuses the write",
               !gateway->CloudFileWrite("refused.dat", saveData, kSaveSize), "answered true");
    standin.clearForcedResults();
    expectInt("CloudFileRead of a missing file answers 0",
              gateway->CloudFileRead("missing.dat", readBuffer, sizeof readBuffer), 0);
}

void checkDelete(GameGateway* gateway) {
    standin.traceClear();
    expectTrue("CloudFileDelete (slot 9) answers true", gateway->CloudFileDelete("save1.dat"),
               "answered false");
    expectTraced("the delete reached Steam", {"FileDelete(save1.dat)"});
    // fileSize answers -1 for a name that Steam does not hold.
    expectInt("Steam no longer holds the file", standin.fileSize("save1.dat"), -1);
    // The second delete of the same name now finds nothing.
    expectTrue("CloudFileDelete of a missing file answers false",
               !gateway->CloudFileDelete("save1.dat"), "answered true");
}

void checkRelease(GameGateway* gateway, InitFunction init) {
    standin.traceClear();
    // After this, gateway must not be used again.
    gateway->Release();
    expectTraced("Release (slot 11) shuts Steam down", {"SteamAPI_Shutdown"});
    expectInt("Release unregistered the callbacks", standin.registeredCount(), 0);

    // A second start after Release builds a fresh gateway: a fresh tracker without stats.
    standin.setLanguage("french");
    standin.traceClear();
    // A gateway left behind by Release would be used after it was freed: say where, in case.
    Line().text("  tarvo_steam_init again after Release").print();
    GameGateway* fresh = init();
    if (!expectQuietly("tarvo_steam_init after Release answers a gateway", fresh != nullptr)) {
        printTrace();
        return;
    }
    expectTraced("the second start started Steam again",
                 {"SteamAPI_Init", "SteamAPI_RegisterCallback(1101)"});
    expectInt("the fresh gateway registered three callbacks", standin.registeredCount(), 3);
    expectInt("the fresh gateway is started", rawByte(fresh->started), 1);
    expectText("the fresh gateway reports the new language", fresh->GetLanguage(), "french");
    // No RunCallbacks has run since this start, so the fresh tracker holds no stats.
    expectTrue("the fresh gateway refuses unlocks until its stats arrive",
               !fresh->UnlockAchievement(8), "answered true");
    fresh->Release();
    expectInt("the fresh gateway's Release unregistered its callbacks", standin.registeredCount(),
              0);
}

void checkViolations() {
    int32_t count = standin.violationCount();
    expectInt("the stand-in saw no breach of the runtime contract", count, 0);
    for (int32_t i = 0; i < count; ++i) {
        Line().text("    violation: ").text(standin.violation(i)).print();
    }
}

void playSession() {
    Module pnx = LoadLibraryA("pnx.dll");
    InitFunction init = nullptr;
    if (!expectQuietly("LoadLibraryA(\"pnx.dll\")", pnx != nullptr) ||
        !findExport(pnx, "tarvo_steam_init", init)) {
        return;
    }
    Module steamApi = LoadLibraryA("steam_api.dll");
    if (!expectQuietly("LoadLibraryA(\"steam_api.dll\")", steamApi != nullptr) ||
        !findStandin(steamApi)) {
        return;
    }

    // Everything the start reads is set before init(): language, stats reply, achievement, quota
    // and seed file.
    standin.reset();
    standin.setLanguage("japanese");
    standin.setAutoStatsReply(1);
    standin.setAchievement("ACV_EVENT_06", 1, 0, "Event 6", "Saw event 6");
    standin.setQuotaTotal(kStartQuotaBytes);
    // The seed file gives the start a file count of 1 and takes 3 bytes off the available space.
    standin.putFile("seed.sav", kSeedData, kSeedSize, kSeedTimestamp);

    GameGateway* gateway = init();
    if (!expectQuietly("tarvo_steam_init answers a gateway", gateway != nullptr)) {
        printTrace();
        return;
    }
    // The order matters: checkFiles relies on the quota checkCloudInfo set, checkDelete removes
    // the file checkFiles wrote, and checkRelease ends the gateway.
    checkStart(gateway);
    checkAchievements(gateway);
    checkCloudInfo(gateway);
    checkFiles(gateway);
    checkTimestamps(gateway);
    checkFalseAnswers(gateway);
    checkDelete(gateway);
    checkRelease(gateway, init);
    checkViolations();
}

} // namespace

// The entry point of a game with no C runtime; the exit code is 0 only when printSummary reports
// every check passed.
extern "C" [[noreturn]] void gameStart() {
    playSession();
    ExitProcess(printSummary("msvc_game") ? 0 : 1);
}
