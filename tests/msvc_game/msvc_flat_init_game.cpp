// An x64 game on Valve's genuine 64-bit flat runtime (steam_api64.dll), built like the
// i686 games (MSVC C++ ABI, no C runtime) for x86_64-pc-windows-msvc. It sits in bin/valve-1.60/
// beside Valve's runtime and starts it the way games of the flat SDKs do:
// SteamInternal_SteamAPI_Init with the interface versions it will ask for. The runtime finds Steam
// through HKCU\Software\Valve\Steam\ActiveProcess\SteamClientDll64, which the game sets itself:
//   msvc_flat_init_game.exe stand-in    the value names the stand-in steamclient64.dll
//                                       (bin/runtimes/steamclient64/); Init must answer 0
//   msvc_flat_init_game.exe no-client   the value is removed; Init must answer 1 and say that
//                                       it found no Steam client
// The game prints what Init answered and its error text, then one check line per step; it puts
// the value back as it found it before it exits, and exits 0 only when every check passed.
#include "client_value.h"
#include "kernel32.h"
#include "report.h"

#include <pnx/steam_gateway.h>
#include <stddef.h>
#include <stdint.h>

// The game's public header as an x64 game compiles it: pointers are 8 bytes, so every field
// after the table pointer sits 4 bytes further on than on x86 and the tracker 8.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(SteamGateway, started) == 8);
static_assert(offsetof(SteamGateway, tracker) == 16);
static_assert(offsetof(SteamGateway, language) == 24);
static_assert(offsetof(SteamGateway, cloudTotalBytes) == 280);
static_assert(offsetof(SteamGateway, cloudAvailableBytes) == 284);
static_assert(offsetof(SteamGateway, cloudFileCount) == 288);
static_assert(sizeof(SteamGateway) == 296);
#pragma GCC diagnostic pop

namespace {

// --- Valve's runtime, as the game reaches it ---

using InitFunction = int32_t (*)(const char* versions, char (*error)[1024]);
using ShutdownFunction = void (*)();

// The interface versions the game will ask for, each ended by NUL, the list by an empty one (the
// literal's own NUL).
constexpr char kVersions[] = "SteamUtils010\0SteamUser023\0STEAMUSERSTATS_INTERFACE_VERSION012\0"
                             "STEAMREMOTESTORAGE_INTERFACE_VERSION016\0"
                             "STEAMAPPS_INTERFACE_VERSION008\0";
static_assert(sizeof kVersions > 2 && kVersions[sizeof kVersions - 2] == '\0' &&
              kVersions[sizeof kVersions - 1] == '\0');

constexpr int32_t kInitOk = 0;
constexpr int32_t kInitFailed = 1;
constexpr const char* kNoClientText = "Could not determine Steam client install directory.";

// Too large for a frame of a game without the C runtime's stack probe.
ClientValue clientValue;

// A crash still puts the value back.
int32_t __stdcall restoreOnCrash(ExceptionPointers* /*pointers*/) {
    clientValue.restore();
    return kExceptionContinueSearch;
}

// --- The command line: its last word names the case ---

bool endsWith(const char* text, const char* end) {
    int32_t textLength = 0;
    int32_t endLength = 0;
    while (text[textLength] != '\0') {
        ++textLength;
    }
    while (end[endLength] != '\0') {
        ++endLength;
    }
    while (textLength > 0 && text[textLength - 1] == ' ') {
        --textLength;
    }
    return textLength >= endLength && sameBytes(text + textLength - endLength, end, endLength);
}

enum class Case { standin, noClient, unknown };

Case caseOfCommandLine() {
    const char* line = GetCommandLineA();
    if (endsWith(line, " stand-in")) {
        return Case::standin;
    }
    if (endsWith(line, " no-client")) {
        return Case::noClient;
    }
    return Case::unknown;
}

// --- The start ---

bool play() {
    const Case which = caseOfCommandLine();
    if (!expectQuietly("the case is named (stand-in or no-client)", which != Case::unknown)) {
        return printSummary("msvc_flat_init_game");
    }
    Module runtime = LoadLibraryA("steam_api64.dll");
    InitFunction init = nullptr;
    ShutdownFunction shutdown = nullptr;
    if (!expectQuietly("LoadLibraryA(\"steam_api64.dll\") (Valve's runtime beside the game)",
                       runtime != nullptr) ||
        !findExport(runtime, "SteamInternal_SteamAPI_Init", init) ||
        !findExport(runtime, "SteamAPI_Shutdown", shutdown)) {
        return printSummary("msvc_flat_init_game");
    }
    if (!clientValue.open()) {
        return printSummary("msvc_flat_init_game");
    }
    const bool pointed =
        which == Case::standin ? clientValue.pointAtStandin() : clientValue.remove();
    if (!pointed) {
        clientValue.restore();
        return printSummary("msvc_flat_init_game");
    }

    char error[1024] = "(the runtime wrote no text)";
    const int32_t answer = init(kVersions, &error);
    Line()
        .text("SteamInternal_SteamAPI_Init answered ")
        .decimal(answer)
        .text(": ")
        .quoted(error)
        .print();
    if (which == Case::standin) {
        expectInt("Init on the stand-in steamclient64.dll answers 0 (OK)", answer, kInitOk);
    } else {
        expectInt("Init with no Steam client answers 1 (failed)", answer, kInitFailed);
        expectText("its text says no Steam client was found", error, kNoClientText);
    }
    if (answer == kInitOk) {
        shutdown();
    }
    clientValue.restore();
    expectTrue("SteamClientDll64 is as the game found it", clientValue.asLaunched(),
               "not put back byte for byte");
    return printSummary("msvc_flat_init_game");
}

} // namespace

extern "C" [[noreturn]] void gameStart() {
    SetUnhandledExceptionFilter(restoreOnCrash);
    ExitProcess(play() ? 0 : 1);
}
