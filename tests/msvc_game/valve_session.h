// The session both valve games play through pnx.dll on Valve's genuine runtime, whichever the
// runtime (the 32-bit one of SDK 1.37, the 64-bit ones of the flat SDKs): started on the stand-in
// Steam client, the language, achievements refused until Valve's dispatcher delivers the stats
// and then unlocked into achievements.txt, the callbacks the unlock and the game queued, the
// cloud against the state folder on disk (PNX_STATE), the release that unloads the client, and a
// second start after it. The stand-in's calls are heard through its trace listener, which lives
// in the game and so outlives the client DLL.
//
// Each game supplies only what differs, as a struct Game:
//   using Gateway = ...;                      the gateway as the game declares it
//   static constexpr const char* kClient;     the client DLL Valve's runtime loads
//   static constexpr const char* kStarted;    the first check: the start answered a gateway
//   static const char* const kAchievementQueries[];  heard entries printed as a count only,
//                                             ended by a null
//   static void beforeStart();                before each start
//   static void afterStart(bool started);     after each start, whether it answered a gateway
//   static void afterCloud();                 after the cloud steps
//   static void afterSecondStart(Gateway*);   after the second start's own steps
// and calls playValveSession<Game>(init) once the state folder is read into stateFolder.
#pragma once

#include "kernel32_files.h"
#include "report.h"
#include "standin.h"
#include "wide_text.h"

#include <stdint.h>

// --- Texts without a C runtime ---

inline void copyText(char* to, const char* from, int32_t capacity) {
    int32_t length = 0;
    for (; from != nullptr && from[length] != '\0' && length < capacity - 1; ++length) {
        to[length] = from[length];
    }
    to[length] = '\0';
}

inline bool startsWith(const char* text, const char* start) {
    while (*start != '\0' && *text == *start) {
        ++text;
        ++start;
    }
    return *start == '\0';
}

// Where `part` starts in `text`, or null.
inline const char* find(const char* text, const char* part) {
    for (; *text != '\0'; ++text) {
        if (startsWith(text, part)) {
            return text;
        }
    }
    return nullptr;
}

// A check's text with the client DLL's name in it.
struct CheckText {
    char text[200] = {};
    CheckText(const char* before, const char* name) {
        copyText(text, before, sizeof text);
        int32_t length = 0;
        while (text[length] != '\0') {
            ++length;
        }
        copyText(text + length, name, static_cast<int32_t>(sizeof text) - length);
    }
};

// --- What the Steam client DLL was called with, heard through its trace listener ---

inline constexpr int32_t kHeardCapacity = 2048;
inline constexpr int32_t kHeardLength = 112;
inline char heard[kHeardCapacity][kHeardLength];
inline int32_t heardCount = 0;
inline int32_t unkeptCount = 0; // entries heard past the capacity

inline void hear(const char* entry, void* /*context*/) {
    if (heardCount == kHeardCapacity) {
        ++unkeptCount;
        return;
    }
    copyText(heard[heardCount++], entry, kHeardLength);
}

inline void forgetHeard() {
    heardCount = 0;
    unkeptCount = 0;
}

inline int32_t timesHeard(const char* entry) {
    int32_t times = 0;
    for (int32_t i = 0; i < heardCount; ++i) {
        times += sameText(heard[i], entry) ? 1 : 0;
    }
    return times;
}

inline bool heardStarting(const char* start) {
    for (int32_t i = 0; i < heardCount; ++i) {
        if (startsWith(heard[i], start)) {
            return true;
        }
    }
    return false;
}

// The calls heard, less those starting with one of `quiet` (null-ended), which are counted.
inline void printHeard(const char* const* quiet) {
    int32_t quieted = 0;
    for (int32_t i = 0; i < heardCount; ++i) {
        bool isQuiet = false;
        for (const char* const* start = quiet; *start != nullptr; ++start) {
            isQuiet = isQuiet || startsWith(heard[i], *start);
        }
        if (isQuiet) {
            ++quieted;
        } else {
            Line().text("    heard: ").text(heard[i]).print();
        }
    }
    Line()
        .text("    and ")
        .decimal(quieted)
        .text(" queries of the achievements, ")
        .decimal(unkeptCount)
        .text(" calls past what is kept")
        .print();
}

template <class Game> void expectHeard(const char* check, const char* entry) {
    if (!expectQuietly(check, timesHeard(entry) > 0)) {
        Line().text("    not heard: ").text(entry).print();
        printHeard(Game::kAchievementQueries);
    }
}

// --- The state folder (PNX_STATE) on disk ---

inline WideText stateFolder;
inline WideText statePathText;

inline const wchar_t* statePath(const char* relative) {
    return statePathText.clear().add(stateFolder.text).add("\\").add(relative).text;
}

inline constexpr int32_t kFileCapacity = 65536;
inline char fileBytes[kFileCapacity];

// STATE\relative read whole into fileBytes (a null after it), answering its size, or -1 when it
// cannot be opened.
inline int32_t readStateFile(const char* relative) {
    fileBytes[0] = '\0';
    const Handle file = CreateFileW(statePath(relative), kGenericRead, kFileShareAll, nullptr,
                                    kOpenExisting, kFileAttributeNormal, nullptr);
    if (file == invalidHandle()) {
        return -1;
    }
    int32_t total = 0;
    uint32_t read = 0;
    while (total < kFileCapacity - 1 &&
           ReadFile(file, fileBytes + total, static_cast<uint32_t>(kFileCapacity - 1 - total),
                    &read, nullptr) != 0 &&
           read > 0) {
        total += static_cast<int32_t>(read);
    }
    CloseHandle(file);
    fileBytes[total] = '\0';
    return total;
}

inline bool achievedOnDisk(const char* line) {
    return readStateFile("achievements.txt") > 0 && find(fileBytes, line) != nullptr;
}

// settings.txt's quota_bytes, or -1 when it names none.
inline int32_t quotaOnDisk() {
    const char* line =
        readStateFile("settings.txt") > 0 ? find(fileBytes, "\nquota_bytes = ") : nullptr;
    if (line == nullptr) {
        return -1;
    }
    int32_t quota = 0;
    for (const char* digit = line + 15; *digit >= '0' && *digit <= '9'; ++digit) {
        quota = quota * 10 + (*digit - '0');
    }
    return quota;
}

// The files (not folders) in STATE\files: how many, and their bytes together.
struct FilesOnDisk {
    int32_t count = 0;
    int32_t bytes = 0;
};

inline FilesOnDisk cloudFilesOnDisk() {
    FindDataW found = {};
    FilesOnDisk files;
    const Handle search = FindFirstFileW(statePath("files\\*"), &found);
    if (search == invalidHandle()) {
        return files;
    }
    do {
        if ((found.file.attributes & kFileAttributeDirectory) == 0) {
            ++files.count;
            files.bytes += static_cast<int32_t>(found.file.sizeLow);
        }
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    return files;
}

// Whether a timestamp in seconds since 1970 is the second a file time (ticks since 1601) falls in.
inline bool sameSecond(int64_t seconds, const FileTime& time) {
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    constexpr uint64_t kTicksPerSecond = 10000000;
    const uint64_t ticks = (static_cast<uint64_t>(time.high) << 32) | time.low;
    if (seconds < 0) {
        return false;
    }
    const uint64_t start =
        static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * kTicksPerSecond;
    return ticks >= start && ticks - start < kTicksPerSecond;
}

// --- Starting on Valve's runtime ---

using QueuePayload = decltype(&standin_queue_payload);
inline QueuePayload queuePayload = nullptr;

// tarvo_steam_init, and the trace listener set on the client DLL Valve's runtime loaded for it;
// null, with the gateway released, when either is missing.
template <class Game> typename Game::Gateway* startOnValve(typename Game::Gateway* (*init)()) {
    Game::beforeStart();
    typename Game::Gateway* gateway = init();
    const bool started = expectQuietly(Game::kStarted, gateway != nullptr);
    Game::afterStart(started);
    if (!started) {
        return nullptr;
    }
    const Module client = GetModuleHandleA(Game::kClient);
    using SetTraceListener = decltype(&standin_set_trace_listener);
    SetTraceListener setTraceListener = nullptr;
    if (!expectQuietly(CheckText("Valve's runtime loaded ", Game::kClient).text,
                       client != nullptr) ||
        !findExport(client, "standin_set_trace_listener", setTraceListener) ||
        !findExport(client, "standin_queue_payload", queuePayload)) {
        gateway->Release();
        return nullptr;
    }
    forgetHeard();
    setTraceListener(hear, nullptr);
    return gateway;
}

// UserAchievementStored_t for 1103: the game id, then the group flag, then the name at byte 9.
inline unsigned char achievementStored[152];

inline void queueAchievementStored() {
    constexpr uint32_t kAppId = 480;
    for (unsigned char& byte : achievementStored) {
        byte = 0;
    }
    for (int32_t i = 0; i < 4; ++i) {
        achievementStored[i] = static_cast<unsigned char>(kAppId >> (8 * i));
    }
    const char name[] = "ACV_EVENT_06";
    for (int32_t i = 0; name[i] != '\0'; ++i) {
        achievementStored[9 + i] = static_cast<unsigned char>(name[i]);
    }
    queuePayload(1103, achievementStored, sizeof achievementStored);
}

// --- The session ---

template <class Game> void checkAchievements(typename Game::Gateway* gateway) {
    expectTrue("UnlockAchievement(0) answers true before any stats arrived",
               gateway->UnlockAchievement(0), "answered false");
    forgetHeard();
    expectTrue("UnlockAchievement(7) is refused until Valve's dispatcher delivers the stats",
               !gateway->UnlockAchievement(7), "answered true");
    expectTrue("the refused unlock set nothing in Steam", !heardStarting("SetAchievement("),
               "SetAchievement was called");
    expectTrue("achievements.txt does not hold ACV_EVENT_06 achieved after the refusal",
               !achievedOnDisk("ACV_EVENT_06 | yes |"), "it does");

    gateway->RunCallbacks();
    expectHeard<Game>("RunCallbacks: Valve's SteamAPI_RunCallbacks took the stats (1101)",
                      "Steam_BGetCallback(3) -> 1101");
    forgetHeard();
    expectTrue("UnlockAchievement(7) answers true once the stats were delivered",
               gateway->UnlockAchievement(7), "answered false");
    expectHeard<Game>("the unlock set the achievement in Steam",
                      "SetAchievement(ACV_EVENT_06) -> true");
    expectHeard<Game>("the unlock stored the stats", "StoreStats -> true");
    expectTrue("achievements.txt in the state folder holds ACV_EVENT_06 achieved",
               achievedOnDisk("ACV_EVENT_06 | yes |"), "it does not");
}

template <class Game> void checkCallbacks(typename Game::Gateway* gateway) {
    forgetHeard();
    queueAchievementStored();
    gateway->RunCallbacks();
    expectHeard<Game>("RunCallbacks delivered the stats stored (1102) that the unlock queued",
                      "Steam_BGetCallback(3) -> 1102");
    expectHeard<Game>("RunCallbacks delivered the achievement stored (1103) queued by the game",
                      "Steam_BGetCallback(3) -> 1103");
}

// The quota against the folder: the total is settings.txt's, what is free is that less the
// bytes in files/; the count is the files there.
template <class Gateway> void checkQuota(Gateway* gateway, const char* when) {
    gateway->RefreshCloudInfo();
    const FilesOnDisk files = cloudFilesOnDisk();
    const int32_t quota = quotaOnDisk();
    Line()
        .text("  ")
        .text(when)
        .text(": ")
        .decimal(files.count)
        .text(" files, ")
        .decimal(files.bytes)
        .text(" bytes on disk")
        .print();
    expectTrue("settings.txt names the quota", quota > 0, "no quota_bytes");
    expectInt("after RefreshCloudInfo cloudTotalBytes is settings.txt's quota",
              gateway->cloudTotalBytes, quota);
    expectInt("cloudAvailableBytes is the quota less the bytes in files\\",
              gateway->cloudAvailableBytes, quota - files.bytes);
    expectInt("after RefreshCloudInfo cloudFileCount is the number of files in files\\",
              gateway->cloudFileCount, files.count);
    expectInt("GetCloudFileCount is the number of files in files\\", gateway->GetCloudFileCount(),
              files.count);
}

template <class Gateway> void checkCloud(Gateway* gateway) {
    const char save[] = "chapter 3, the lighthouse";
    constexpr int32_t kSaveSize = sizeof save - 1;
    expectTrue("IsCloudAvailable answers true (both switches on, a quota)",
               gateway->IsCloudAvailable(), "answered false");
    checkQuota(gateway, "before the write");
    expectTrue("CloudFileWrite(slot1.sav) answers true",
               gateway->CloudFileWrite("slot1.sav", save, kSaveSize), "answered false");
    const int32_t onDisk = readStateFile("files\\slot1.sav");
    expectTrue("files\\slot1.sav in the state folder holds the bytes written",
               onDisk == kSaveSize && sameBytes(fileBytes, save, kSaveSize), fileBytes);

    char buffer[64] = {};
    expectInt("CloudFileRead(slot1.sav) answers the file's size",
              gateway->CloudFileRead("slot1.sav", buffer, sizeof buffer), kSaveSize);
    expectTrue("CloudFileRead read the bytes on disk", sameBytes(buffer, save, kSaveSize), buffer);

    FileAttributeData file = {};
    const bool found = GetFileAttributesExW(statePath("files\\slot1.sav"), 0, &file) != 0;
    const int64_t timestamp = gateway->GetCloudFileTimestamp("slot1.sav");
    if (!expectQuietly(
            "GetCloudFileTimestamp is the file's last write on disk (seconds since 1970)",
            found && sameSecond(timestamp, file.written))) {
        Line()
            .text("    answered ")
            .hex(static_cast<uint64_t>(timestamp))
            .text(", the file's time ")
            .hex((static_cast<uint64_t>(file.written.high) << 32) | file.written.low)
            .print();
    }

    checkQuota(gateway, "after the write");
    int32_t size = -1;
    expectText("GetCloudFileNameAndSize(0) names slot1.sav",
               gateway->GetCloudFileNameAndSize(0, &size), "slot1.sav");
    expectInt("GetCloudFileNameAndSize(0) gives its size on disk", size,
              static_cast<int32_t>(file.sizeLow));
    expectPointer("GetCloudFileNameAndSize(1) is past the last file",
                  gateway->GetCloudFileNameAndSize(1, &size), nullptr);

    expectTrue("CloudFileDelete(slot1.sav) answers true", gateway->CloudFileDelete("slot1.sav"),
               "answered false");
    expectTrue("files\\slot1.sav is gone from the state folder",
               GetFileAttributesExW(statePath("files\\slot1.sav"), 0, &file) == 0,
               "it is still there");
    checkQuota(gateway, "after the delete");
}

template <class Game> void checkRelease(typename Game::Gateway* gateway) {
    forgetHeard();
    gateway->Release();
    expectHeard<Game>("Release: Valve's SteamAPI_Shutdown released the user", "ReleaseUser(3, 7)");
    expectHeard<Game>("Release: Valve's SteamAPI_Shutdown released the pipe",
                      "BReleaseSteamPipe(3)");
    expectHeard<Game>("Release: Valve's SteamAPI_Shutdown shut the client down",
                      "BShutdownIfAllPipesClosed");
    expectPointer(CheckText("Release: Valve's runtime unloaded ", Game::kClient).text,
                  GetModuleHandleA(Game::kClient), nullptr);
}

// The released gateway's tracker is freed: Valve's dispatcher must no longer know its
// callbacks. A stats delivery reaching a second tracker would ask Steam twice for each
// achievement; a freed one would crash the dispatcher.
template <class Game> void checkSecondStart(typename Game::Gateway* (*init)()) {
    Line().text("  tarvo_steam_init again after Release").print();
    typename Game::Gateway* gateway = startOnValve<Game>(init);
    if (gateway == nullptr) {
        return;
    }
    queueAchievementStored();
    gateway->RunCallbacks();
    expectHeard<Game>("the second start's stats (1101) were delivered",
                      "Steam_BGetCallback(3) -> 1101");
    expectInt("the stats reached one tracker: Steam was asked for ACV_EVENT_06 once",
              timesHeard("GetAchievement(ACV_EVENT_06) -> true"), 1);
    expectHeard<Game>("the achievement stored (1103) queued after the second start was delivered",
                      "Steam_BGetCallback(3) -> 1103");
    expectTrue("UnlockAchievement(7) answers false: the folder holds it achieved",
               !gateway->UnlockAchievement(7), "answered true");
    Game::afterSecondStart(gateway);
    gateway->Release();
    expectPointer(CheckText("the second Release unloaded ", Game::kClient).text,
                  GetModuleHandleA(Game::kClient), nullptr);
}

// The session, on the state folder named by stateFolder.
template <class Game> void playValveSession(typename Game::Gateway* (*init)()) {
    typename Game::Gateway* gateway = startOnValve<Game>(init);
    if (gateway == nullptr) {
        return;
    }
    expectText("GetLanguage answers the state folder's language", gateway->GetLanguage(),
               "english");
    checkAchievements<Game>(gateway);
    checkCallbacks<Game>(gateway);
    checkCloud(gateway);
    Game::afterCloud();
    checkRelease<Game>(gateway);
    checkSecondStart<Game>(init);
}
