// An x64 game on Valve's genuine 64-bit runtime of today's SDK (steam_api64.dll), built like the
// i686 games (MSVC C++ ABI, no C runtime) for x86_64-pc-windows-msvc. It sits in bin/valve-1.60/
// beside Valve's runtime and starts it the way today's games do: SteamInternal_SteamAPI_Init with
// the interface versions it will ask for. The runtime finds Steam through
// HKCU\Software\Valve\Steam\ActiveProcess\SteamClientDll64, which the game sets itself:
//   msvc_flat_init_game.exe stand-in    the value names the stand-in steamclient64.dll
//                                       (bin/runtimes/steamclient64/); Init must answer 0
//   msvc_flat_init_game.exe no-client   the value is removed; Init must answer 1 and say that
//                                       it found no Steam client
// The game prints what Init answered and its error text, then one check line per step; it puts
// the value back as it found it before it exits, and exits 0 only when every check passed.
#include "advapi32.h"
#include "kernel32.h"
#include "kernel32_files.h"
#include "report.h"
#include "wide_text.h"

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

// --- The registry value Valve's 64-bit runtime reads to find Steam ---

constexpr const wchar_t* kActiveProcess = L"Software\\Valve\\Steam\\ActiveProcess";
constexpr const wchar_t* kClientValue = L"SteamClientDll64";

RegistryKey activeProcess = nullptr;
bool launchedPresent = false;
uint32_t launchedType = 0;
uint32_t launchedSize = 0;
uint8_t launchedBytes[2048];
bool registryChanged = false;

// Reads the value as launched; false when it is there but cannot be read whole.
bool readLaunched() {
    launchedSize = sizeof launchedBytes;
    const int32_t result = RegQueryValueExW(activeProcess, kClientValue, nullptr, &launchedType,
                                            launchedBytes, &launchedSize);
    launchedPresent = result == kErrorSuccess;
    return launchedPresent || result == kErrorFileNotFound;
}

void restoreRegistry() {
    if (!registryChanged) {
        return;
    }
    if (launchedPresent) {
        RegSetValueExW(activeProcess, kClientValue, 0, launchedType, launchedBytes, launchedSize);
    } else {
        RegDeleteValueW(activeProcess, kClientValue);
    }
    registryChanged = false;
}

bool registryAsLaunched() {
    uint32_t type = 0;
    uint8_t bytes[sizeof launchedBytes];
    uint32_t size = sizeof bytes;
    const int32_t result =
        RegQueryValueExW(activeProcess, kClientValue, nullptr, &type, bytes, &size);
    if (result != kErrorSuccess) {
        return !launchedPresent && result == kErrorFileNotFound;
    }
    return launchedPresent && type == launchedType && size == launchedSize &&
           sameBytes(bytes, launchedBytes, static_cast<int32_t>(size));
}

// The stand-in steamclient64.dll's full path: bin/runtimes/steamclient64/ beside this game's
// folder bin/valve-1.60/.
bool standinClientPath(WideText& path) {
    const uint32_t length = GetModuleFileNameW(nullptr, path.text, kPathLength);
    if (length == 0 || length >= kPathLength) {
        return false;
    }
    path.length = static_cast<int32_t>(length);
    while (path.length > 0 && path.text[path.length - 1] != L'\\') {
        --path.length;
    }
    path.text[path.length] = L'\0';
    path.add(L"..\\runtimes\\steamclient64\\steamclient64.dll");
    return path.length < kPathLength - 1;
}

// Too large for a frame of a game without the C runtime's stack probe.
WideText clientPath;

bool pointRegistryAtStandin() {
    WideText& path = clientPath;
    if (!expectQuietly("the stand-in steamclient64.dll's path is known", standinClientPath(path))) {
        return false;
    }
    Line().text("    SteamClientDll64 set to the stand-in steamclient64.dll").print();
    registryChanged = true;
    const auto size = static_cast<uint32_t>((path.length + 1) * sizeof(wchar_t));
    return expectQuietly("SteamClientDll64 is written",
                         RegSetValueExW(activeProcess, kClientValue, 0, kRegSz,
                                        reinterpret_cast<const uint8_t*>(path.text),
                                        size) == kErrorSuccess);
}

bool removeRegistryValue() {
    registryChanged = true;
    const int32_t result = RegDeleteValueW(activeProcess, kClientValue);
    return expectQuietly("SteamClientDll64 is removed",
                         result == kErrorSuccess || result == kErrorFileNotFound);
}

// A crash still puts the value back.
int32_t __stdcall restoreOnCrash(ExceptionPointers* /*pointers*/) {
    restoreRegistry();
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
    if (!expectQuietly("HKCU\\Software\\Valve\\Steam\\ActiveProcess opens",
                       RegCreateKeyExW(currentUserKey(), kActiveProcess, 0, nullptr, 0,
                                       kKeyQueryValue | kKeySetValue, nullptr, &activeProcess,
                                       nullptr) == kErrorSuccess) ||
        !expectQuietly("SteamClientDll64 as launched is read whole", readLaunched())) {
        return printSummary("msvc_flat_init_game");
    }
    const bool pointed = which == Case::standin ? pointRegistryAtStandin() : removeRegistryValue();
    if (!pointed) {
        restoreRegistry();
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
    restoreRegistry();
    expectTrue("SteamClientDll64 is as the game found it", registryAsLaunched(),
               "not put back byte for byte");
    return printSummary("msvc_flat_init_game");
}

} // namespace

extern "C" [[noreturn]] void gameStart() {
    SetUnhandledExceptionFilter(restoreOnCrash);
    ExitProcess(play() ? 0 : 1);
}
