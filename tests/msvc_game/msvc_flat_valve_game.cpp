// An x64 game on Valve's genuine 64-bit flat runtime (steam_api64.dll, 1.60 or 1.62),
// built like the other MSVC-ABI games (no C runtime) and compiled against pnx.dll's public
// header. It sits in bin/valve-1.6x/ beside Valve's runtime and the 64-bit pnx.dll, loads
// pnx.dll by name and plays the session both valve games play (valve_session.h) end to end on
// the stand-in steamclient64.dll, which it names in
// HKCU\Software\Valve\Steam\ActiveProcess\SteamClientDll64 (put back as launched before it exits,
// from its crash filter too); PNX_STATE names the state folder, fresh for each run.
//
// Valve's SteamInternal_SteamAPI_Init starts on the stand-in, its dispatcher delivers the
// stand-in's callbacks to pnx.dll's tracker, its SteamAPI_Shutdown releases the user and the pipe
// and unloads steamclient64.dll. The game hears the stand-in's calls through its trace listener
// (standin_set_trace_listener, found on the steamclient64.dll Valve's runtime loaded) and sees
// what pnx.dll asks of Valve's runtime through pnx.dll's own import slots: the list its start
// names, the runtime's answer to it, each version it asks the getter for. Then the starts that
// must fail: without SteamClientDll64 (the runtime's failure also told to pnx.dll as each other
// answer that is not 0), and on a client that refuses each version of the list in turn
// (PNX_STANDIN_REFUSE_VERSION). Each step prints a check line; the exit status is 0 only
// when every check passed.
#include "client_value.h"
#include "import_slot.h"
#include "kernel32_files.h"
#include "report.h"
#include "valve_session.h"
#include "wide_text.h"

#include <pnx/steam_gateway.h>
#include <stdint.h>

namespace {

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
int32_t lastInitAnswer = -1; // what the runtime answered the latest start
int32_t answerTold = -1;     // when not negative, what pnx.dll is told in place of that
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
    return answerTold >= 0 ? answerTold : lastInitAnswer;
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

// --- The session on Valve's 64-bit runtime ---

constexpr const wchar_t* kClientModule = L"steamclient64.dll";
constexpr int32_t kInitOk = 0;
constexpr int32_t kInitFailed = 1;
constexpr int32_t kInitNoClient = 2;
constexpr int32_t kInitVersionMissing = 3;

ClientValue clientValue;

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

// What this game's session has of its own (valve_session.h plays the rest): the gateway of
// pnx.dll's public header, the steamclient64.dll Valve's 64-bit runtime loads, and what pnx.dll
// asks of the runtime, seen through its import slots: the start's answer, the versions named
// and asked for, and that nothing from the first start serves the second.
struct FlatValveGame {
    using Gateway = SteamGateway;
    static constexpr const char* kClient = "steamclient64.dll";
    static constexpr const char* kStarted = "tarvo_steam_init answers a gateway (Valve's "
                                            "SteamInternal_SteamAPI_Init started on the stand-in "
                                            "steamclient64.dll)";
    static constexpr const char* kAchievementQueries[] = {nullptr}; // every call heard is shown
    static void beforeStart() { forgetAsked(); }
    static void afterStart(bool started) {
        if (!started) {
            Line()
                .text("    the runtime answered ")
                .decimal(lastInitAnswer)
                .text(": ")
                .quoted(lastInitError)
                .print();
            return;
        }
        expectInt("Valve's start answered pnx.dll 0 (OK)", lastInitAnswer, kInitOk);
    }
    static void afterCloud() { checkVersions(); }
    // Nothing from the first start may serve this one: each interface is asked for afresh.
    static void afterSecondStart(SteamGateway* gateway) {
        expectTrue("the second start asked the runtime's getter for user stats afresh",
                   askedOfGetter.has("STEAMUSERSTATS_INTERFACE_VERSION012"), "it was not asked");
        forgetAsked();
        expectTrue("IsCloudAvailable answers true after the second start",
                   gateway->IsCloudAvailable(), "answered false");
        expectTrue("IsCloudAvailable asked the runtime's getter for remote storage afresh",
                   askedOfGetter.has("STEAMREMOTESTORAGE_INTERFACE_VERSION016"),
                   "it was not asked");
    }
};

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
        // The runtime did not start; pnx.dll is told so by each answer that says it, in turn:
        // only 0 is a start.
        const int32_t failures[] = {kInitFailed, kInitNoClient, kInitVersionMissing};
        for (const int32_t told : failures) {
            Line()
                .text("  no SteamClientDll64, pnx.dll told the start answered ")
                .decimal(told)
                .print();
            answerTold = told;
            expectNoStart(init, "tarvo_steam_init answers null", kInitFailed);
        }
        answerTold = -1;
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
    playValveSession<FlatValveGame>(init);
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
