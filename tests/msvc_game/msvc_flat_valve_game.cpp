// An x64 game on Valve's genuine 64-bit flat runtime (steam_api64.dll, 1.60 or 1.62),
// built like the other MSVC-ABI games (no C runtime) and compiled against pnx.dll's public
// header. It sits in bin/valve-1.6x/ beside Valve's runtime and the 64-bit pnx.dll, loads
// pnx.dll by name and plays a session end to end on the stand-in steamclient64.dll, which it
// names in HKCU\Software\Valve\Steam\ActiveProcess\SteamClientDll64 (put back as launched before
// it exits, from its crash filter too); PNX_STATE names the state folder, fresh for each run.
//
// Valve's SteamInternal_SteamAPI_Init starts on the stand-in, its dispatcher delivers the
// stand-in's callbacks to pnx.dll's tracker, its SteamAPI_Shutdown releases the user and the pipe
// and unloads steamclient64.dll. The game hears the stand-in's calls through its trace listener
// (standin_set_trace_listener, found on the steamclient64.dll Valve's runtime loaded) and sees
// what pnx.dll asks of Valve's runtime through pnx.dll's own import slots: the list its start
// names, the runtime's answer to it, each version it asks the getter for. Then the starts that
// must fail: without SteamClientDll64, and on a client that refuses each version of the list in
// turn (PNX_STANDIN_REFUSE_VERSION). Each step prints a check line; the exit status is 0 only
// when every check passed.
#include "client_value.h"
#include "import_slot.h"
#include "kernel32_files.h"
#include "report.h"
#include "standin.h"
#include "wide_text.h"

#include <pnx/steam_gateway.h>
#include <stdint.h>

namespace {

// --- What steamclient64.dll was called with, heard through its trace listener ---

constexpr int32_t kHeardCapacity = 2048;
constexpr int32_t kHeardLength = 112;
char heard[kHeardCapacity][kHeardLength];
int32_t heardCount = 0;
int32_t unkeptCount = 0; // entries heard past the capacity

void copyText(char* to, const char* from, int32_t capacity) {
    int32_t length = 0;
    for (; from != nullptr && from[length] != '\0' && length < capacity - 1; ++length) {
        to[length] = from[length];
    }
    to[length] = '\0';
}

void hear(const char* entry, void* /*context*/) {
    if (heardCount == kHeardCapacity) {
        ++unkeptCount;
        return;
    }
    copyText(heard[heardCount++], entry, kHeardLength);
}

void forgetHeard() {
    heardCount = 0;
    unkeptCount = 0;
}

int32_t timesHeard(const char* entry) {
    int32_t times = 0;
    for (int32_t i = 0; i < heardCount; ++i) {
        times += sameText(heard[i], entry) ? 1 : 0;
    }
    return times;
}

bool startsWith(const char* text, const char* start) {
    while (*start != '\0' && *text == *start) {
        ++text;
        ++start;
    }
    return *start == '\0';
}

bool heardStarting(const char* start) {
    for (int32_t i = 0; i < heardCount; ++i) {
        if (startsWith(heard[i], start)) {
            return true;
        }
    }
    return false;
}

void printHeard() {
    for (int32_t i = 0; i < heardCount; ++i) {
        Line().text("    heard: ").text(heard[i]).print();
    }
    Line().text("    and ").decimal(unkeptCount).text(" calls past what is kept").print();
}

void expectHeard(const char* check, const char* entry) {
    if (!expectQuietly(check, timesHeard(entry) > 0)) {
        Line().text("    not heard: ").text(entry).print();
        printHeard();
    }
}

// --- What pnx.dll asks of Valve's runtime, seen through pnx.dll's import slots ---

using FlatInit = int32_t (*)(const char* versions, char (*error)[1024]);
using UserInterfaceGetter = void* (*)(int32_t user, const char* version);

constexpr int32_t kVersionCapacity = 16;
constexpr int32_t kVersionLength = 64;

// Versions as a set of texts, in the order first seen.
struct Versions {
    char names[kVersionCapacity][kVersionLength];
    int32_t count = 0;

    bool has(const char* version) const {
        for (int32_t i = 0; i < count; ++i) {
            if (sameText(names[i], version)) {
                return true;
            }
        }
        return false;
    }
    void add(const char* version) {
        if (!has(version) && count < kVersionCapacity) {
            copyText(names[count++], version, kVersionLength);
        }
    }
};

FlatInit runtimeInit = nullptr;
UserInterfaceGetter runtimeGetter = nullptr;

int32_t initCalls = 0;
int32_t lastInitAnswer = -1;
char lastInitError[1024];
Versions startList;     // the list the latest start named
Versions askedOfGetter; // every version pnx.dll asked the getter for since forgetAsked()
int32_t getterCalls = 0;

int32_t seenInit(const char* versions, char (*error)[1024]) {
    ++initCalls;
    startList.count = 0;
    for (const char* entry = versions; entry != nullptr && *entry != '\0';) {
        startList.add(entry);
        while (*entry != '\0') {
            ++entry;
        }
        ++entry;
    }
    lastInitAnswer = runtimeInit(versions, error);
    copyText(lastInitError, error != nullptr ? *error : nullptr, sizeof lastInitError);
    return lastInitAnswer;
}

void* seenGetter(int32_t user, const char* version) {
    ++getterCalls;
    askedOfGetter.add(version);
    return runtimeGetter(user, version);
}

void forgetAsked() {
    askedOfGetter.count = 0;
    getterCalls = 0;
}

using InitFunction = decltype(&tarvo_steam_init);

// tarvo_steam_init of the pnx.dll beside the game, its calls of Valve's start and getter passing
// through the game on their way.
bool loadPnx(InitFunction& init) {
    const Module pnx = LoadLibraryA("pnx.dll");
    if (!expectQuietly("LoadLibraryA(\"pnx.dll\")", pnx != nullptr) ||
        !findExport(pnx, "tarvo_steam_init", init)) {
        return false;
    }
    void** initSlot = importSlot(pnx, "steam_api64.dll", "SteamInternal_SteamAPI_Init");
    void** getterSlot =
        importSlot(pnx, "steam_api64.dll", "SteamInternal_FindOrCreateUserInterface");
    if (!expectQuietly("pnx.dll imports SteamInternal_SteamAPI_Init and "
                       "SteamInternal_FindOrCreateUserInterface from steam_api64.dll",
                       initSlot != nullptr && getterSlot != nullptr)) {
        return false;
    }
    runtimeInit =
        reinterpret_cast<FlatInit>(replaceImport(initSlot, reinterpret_cast<void*>(seenInit)));
    runtimeGetter = reinterpret_cast<UserInterfaceGetter>(
        replaceImport(getterSlot, reinterpret_cast<void*>(seenGetter)));
    return expectQuietly("pnx.dll's import slots can be seen through",
                         runtimeInit != nullptr && runtimeGetter != nullptr);
}

// --- The state folder (PNX_STATE) on disk ---

WideText stateFolder;
WideText path;

const wchar_t* statePath(const char* relative) {
    return path.clear().add(stateFolder.text).add("\\").add(relative).text;
}

constexpr int32_t kFileCapacity = 65536;
char fileBytes[kFileCapacity];

// STATE\relative read whole into fileBytes (a null after it), answering its size, or -1 when it
// cannot be opened.
int32_t readStateFile(const char* relative) {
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

// Where `part` starts in `text`, or null.
const char* find(const char* text, const char* part) {
    for (; *text != '\0'; ++text) {
        if (startsWith(text, part)) {
            return text;
        }
    }
    return nullptr;
}

bool achievedOnDisk(const char* line) {
    return readStateFile("achievements.txt") > 0 && find(fileBytes, line) != nullptr;
}

// settings.txt's quota_bytes, or -1 when it names none.
int32_t quotaOnDisk() {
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

FilesOnDisk cloudFilesOnDisk() {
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
bool sameSecond(int64_t seconds, const FileTime& time) {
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

constexpr const wchar_t* kClientModule = L"steamclient64.dll";
constexpr int32_t kInitOk = 0;
constexpr int32_t kInitFailed = 1;
constexpr int32_t kInitVersionMissing = 3;

using SetTraceListener = decltype(&standin_set_trace_listener);
using QueuePayload = decltype(&standin_queue_payload);
QueuePayload queuePayload = nullptr;
ClientValue clientValue;

// tarvo_steam_init, and the trace listener set on the steamclient64.dll Valve's runtime loaded
// for it; null, with the gateway released, when either is missing.
SteamGateway* startOnValve(InitFunction init) {
    SteamGateway* gateway = init();
    if (!expectQuietly("tarvo_steam_init answers a gateway (Valve's SteamInternal_SteamAPI_Init "
                       "started on the stand-in steamclient64.dll)",
                       gateway != nullptr)) {
        Line()
            .text("    the runtime answered ")
            .decimal(lastInitAnswer)
            .text(": ")
            .quoted(lastInitError)
            .print();
        return nullptr;
    }
    expectInt("Valve's start answered pnx.dll 0 (OK)", lastInitAnswer, kInitOk);
    const Module client = GetModuleHandleW(kClientModule);
    SetTraceListener setTraceListener = nullptr;
    if (!expectQuietly("Valve's runtime loaded steamclient64.dll", client != nullptr) ||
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
unsigned char achievementStored[152];

void queueAchievementStored() {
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

void checkAchievements(SteamGateway* gateway) {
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
    expectHeard("RunCallbacks: Valve's SteamAPI_RunCallbacks took the stats (1101)",
                "Steam_BGetCallback(3) -> 1101");
    forgetHeard();
    expectTrue("UnlockAchievement(7) answers true once the stats were delivered",
               gateway->UnlockAchievement(7), "answered false");
    expectHeard("the unlock set the achievement in Steam", "SetAchievement(ACV_EVENT_06) -> true");
    expectHeard("the unlock stored the stats", "StoreStats -> true");
    expectTrue("achievements.txt in the state folder holds ACV_EVENT_06 achieved",
               achievedOnDisk("ACV_EVENT_06 | yes |"), "it does not");
}

void checkCallbacks(SteamGateway* gateway) {
    forgetHeard();
    queueAchievementStored();
    gateway->RunCallbacks();
    expectHeard("RunCallbacks delivered the stats stored (1102) that the unlock queued",
                "Steam_BGetCallback(3) -> 1102");
    expectHeard("RunCallbacks delivered the achievement stored (1103) queued by the game",
                "Steam_BGetCallback(3) -> 1103");
}

// The quota as remote storage 016 gives it, in 64-bit fields, against the folder: the total is
// settings.txt's, what is free is that less the bytes in files/.
void checkQuota(SteamGateway* gateway, const char* when) {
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
    expectInt("cloudFileCount is the number of files in files\\", gateway->cloudFileCount,
              files.count);
    expectInt("GetCloudFileCount is the number of files in files\\", gateway->GetCloudFileCount(),
              files.count);
}

void checkCloud(SteamGateway* gateway) {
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

// The start named exactly the versions the session then asked the runtime's getter for: a
// version asked for but not named is one Valve's runtime never checked with Steam.
void checkVersions() {
    Versions both = startList;
    for (int32_t i = 0; i < askedOfGetter.count; ++i) {
        both.add(askedOfGetter.names[i]);
    }
    for (int32_t i = 0; i < both.count; ++i) {
        const char* version = both.names[i];
        Line().text("  ").text(version).print();
        expectTrue("  pnx.dll's start named it", startList.has(version), "not in the list");
        expectTrue("  pnx.dll asked the runtime's getter for it", askedOfGetter.has(version),
                   "never asked");
    }
}

void checkRelease(SteamGateway* gateway) {
    forgetHeard();
    gateway->Release();
    expectHeard("Release: Valve's SteamAPI_Shutdown released the user", "ReleaseUser(3, 7)");
    expectHeard("Release: Valve's SteamAPI_Shutdown released the pipe", "BReleaseSteamPipe(3)");
    expectHeard("Release: Valve's SteamAPI_Shutdown shut the client down",
                "BShutdownIfAllPipesClosed");
    expectPointer("Release: Valve's runtime unloaded steamclient64.dll",
                  GetModuleHandleW(kClientModule), nullptr);
}

// The released gateway's tracker is freed: Valve's dispatcher must no longer know its
// callbacks, and nothing pnx.dll had from the first start serves the second.
void checkSecondStart(InitFunction init) {
    Line().text("  tarvo_steam_init again after Release").print();
    forgetAsked();
    SteamGateway* gateway = startOnValve(init);
    if (gateway == nullptr) {
        return;
    }
    queueAchievementStored();
    gateway->RunCallbacks();
    expectHeard("the second start's stats (1101) were delivered", "Steam_BGetCallback(3) -> 1101");
    expectInt("the stats reached one tracker: Steam was asked for ACV_EVENT_06 once",
              timesHeard("GetAchievement(ACV_EVENT_06) -> true"), 1);
    expectHeard("the achievement stored (1103) queued after the second start was delivered",
                "Steam_BGetCallback(3) -> 1103");
    expectTrue("UnlockAchievement(7) answers false: the folder holds it achieved",
               !gateway->UnlockAchievement(7), "answered true");
    // Nothing from the first start may serve this one: each interface is asked for afresh.
    expectTrue("the second start asked the runtime's getter for user stats afresh",
               askedOfGetter.has("STEAMUSERSTATS_INTERFACE_VERSION012"), "it was not asked");
    forgetAsked();
    expectTrue("IsCloudAvailable answers true after the second start", gateway->IsCloudAvailable(),
               "answered false");
    expectTrue("IsCloudAvailable asked the runtime's getter for remote storage afresh",
               askedOfGetter.has("STEAMREMOTESTORAGE_INTERFACE_VERSION016"), "it was not asked");
    gateway->Release();
    expectPointer("the second Release unloaded steamclient64.dll too",
                  GetModuleHandleW(kClientModule), nullptr);
}

void playSession(InitFunction init) {
    forgetAsked();
    SteamGateway* gateway = startOnValve(init);
    if (gateway == nullptr) {
        return;
    }
    expectText("GetLanguage answers the state folder's language", gateway->GetLanguage(),
               "english");
    checkAchievements(gateway);
    checkCallbacks(gateway);
    checkCloud(gateway);
    checkVersions();
    checkRelease(gateway);
    checkSecondStart(init);
}

// --- Starts that must fail ---

// A start that must fail: no gateway, the runtime's answer `answer`, steamclient64.dll not
// loaded afterwards.
void expectNoStart(InitFunction init, const char* check, int32_t answer) {
    const int32_t callsBefore = initCalls;
    lastInitAnswer = -1;
    SteamGateway* gateway = init();
    expectPointer(check, gateway, nullptr);
    expectTrue("  pnx.dll called Valve's start", initCalls == callsBefore + 1, "it did not");
    expectInt("  Valve's start answered pnx.dll", lastInitAnswer, answer);
    expectPointer("  steamclient64.dll is not loaded afterwards", GetModuleHandleW(kClientModule),
                  nullptr);
    if (gateway != nullptr) {
        gateway->Release();
    }
}

constexpr const wchar_t* kRefuseVersion = L"PNX_STANDIN_REFUSE_VERSION";

// Each version pnx.dll's start names, refused in turn by the client's Steam_IsKnownInterface.
void checkRefusals(InitFunction init) {
    static const char* const kVersions[] = {
        "SteamUtils010", "SteamUser023", "STEAMUSERSTATS_INTERFACE_VERSION012",
        "STEAMREMOTESTORAGE_INTERFACE_VERSION016", "STEAMAPPS_INTERFACE_VERSION008"};
    static WideText wideVersion;
    for (const char* version : kVersions) {
        Line().text("  the client refuses ").text(version).print();
        SetEnvironmentVariableW(kRefuseVersion, wideVersion.clear().add(version).text);
        expectNoStart(init, "tarvo_steam_init answers null", kInitVersionMissing);
        expectTrue("  the runtime's text names the refused version",
                   find(lastInitError, version) != nullptr, lastInitError);
    }
    SetEnvironmentVariableW(kRefuseVersion, nullptr);
}

void playWithoutSteam(InitFunction init) {
    if (clientValue.remove()) {
        Line().text("  no SteamClientDll64").print();
        expectNoStart(init, "tarvo_steam_init answers null", kInitFailed);
    }
    if (clientValue.pointAtStandin()) {
        checkRefusals(init);
    }
    SteamGateway* gateway = init();
    expectTrue("with the client refusing nothing a later start answers a gateway",
               gateway != nullptr, "null");
    if (gateway != nullptr) {
        gateway->Release();
    }
}

void play() {
    if (!clientValue.open() || !expectQuietly("PNX_STATE names the state folder",
                                              readEnvironment(L"PNX_STATE", stateFolder))) {
        return;
    }
    InitFunction init = nullptr;
    if (!loadPnx(init) || !clientValue.pointAtStandin()) {
        return;
    }
    playSession(init);
    playWithoutSteam(init);
}

// A crash anywhere (in Valve's dispatcher, say) still puts the registry back.
int32_t __stdcall onCrash(ExceptionPointers* pointers) {
    clientValue.restore();
    expectQuietly("the game ran to its end without a crash", false);
    Line()
        .text("    exception ")
        .hex(pointers->record->code)
        .text(" at ")
        .hex(reinterpret_cast<uintptr_t>(pointers->record->address))
        .print();
    printSummary("msvc_flat_valve_game");
    ExitProcess(3);
}

} // namespace

extern "C" [[noreturn]] void gameStart() {
    SetUnhandledExceptionFilter(onCrash);
    play();
    if (clientValue.isOpen()) {
        clientValue.restore();
        expectTrue("the game leaves SteamClientDll64 as it was launched with it",
                   clientValue.asLaunched(), "it differs");
    }
    ExitProcess(printSummary("msvc_flat_valve_game") ? 0 : 1);
}
