// What a steam_api.dll file offers pnx.dll, read from its bytes without loading it: the image
// format, which of the ten names pnx.dll imports it exports, the interface version strings its
// sections hold, and the remote-storage layout pnx.dll would pick from them. Plain C++ over a
// byte buffer, so it runs (and is tested) on any host; every offset is checked against the
// buffer before it is read.
#pragma once

#include "remote_storage_layout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint16_t kMachineI386 = 0x014c;

// The ten names pnx.dll imports from steam_api.dll, in the contract's order; the last five are
// the plain accessors that runtimes of SDK 1.37 and later no longer export.
inline constexpr std::size_t kImportedNameCount = 10;
inline constexpr std::size_t kFirstAccessor = 5;
inline constexpr const char* kImportedNames[kImportedNameCount] = {"SteamAPI_Init",
                                                                   "SteamAPI_Shutdown",
                                                                   "SteamAPI_RunCallbacks",
                                                                   "SteamAPI_RegisterCallback",
                                                                   "SteamAPI_UnregisterCallback",
                                                                   "SteamUserStats",
                                                                   "SteamRemoteStorage",
                                                                   "SteamUser",
                                                                   "SteamUtils",
                                                                   "SteamApps"};

// What the build for runtimes of SDK 1.37 (sdk-1.37/pnx.dll) imports in place of the accessors.
inline constexpr std::size_t kClientNameCount = 3;
inline constexpr const char* kClientNames[kClientNameCount] = {
    "SteamInternal_CreateInterface", "SteamAPI_GetHSteamUser", "SteamAPI_GetHSteamPipe"};

// What the flat build (sdk-1.6x/pnx.dll, and its 64-bit twin) imports: the flat
// runtimes export no SteamAPI_Init and no accessors.
inline constexpr std::size_t kFlatNameCount = 7;
inline constexpr const char* kFlatNames[kFlatNameCount] = {
    "SteamInternal_SteamAPI_Init",
    "SteamAPI_Shutdown",
    "SteamAPI_RunCallbacks",
    "SteamAPI_RegisterCallback",
    "SteamAPI_UnregisterCallback",
    "SteamAPI_GetHSteamUser",
    "SteamInternal_FindOrCreateUserInterface"};

inline constexpr uint16_t kMachineAmd64 = 0x8664;

// What a PE file's headers say it is, read from its first bytes alone: the DOS header, the PE
// signature, the file header and the optional header (the sections need not follow).
struct ImageHeaders {
    // Why the bytes do not hold readable headers (not a PE file, cut short); empty when they do,
    // and only then do the fields below mean anything.
    std::string damage;

    uint16_t machine = 0;
    bool pe32Plus = false; // a 64-bit image
    bool dll = false;

    [[nodiscard]] bool readable() const { return damage.empty(); }
};

ImageHeaders readImageHeaders(const unsigned char* bytes, std::size_t size);

struct RuntimeInspection {
    // Why the bytes cannot be read as a PE image (not one, truncated, a table pointing outside
    // the file); empty when they can, and only then do the fields below mean anything.
    std::string damage;

    uint16_t machine = 0;
    bool pe32Plus = false; // a 64-bit image
    bool dll = false;

    // The imported names the export table lacks, in the order of kImportedNames.
    std::vector<std::string> missingExports;
    // The names of kClientNames the export table lacks, in that order.
    std::vector<std::string> missingClientExports;
    // The names of kFlatNames the export table lacks, in that order.
    std::vector<std::string> missingFlatExports;
    // Interface version strings found in the sections (each followed by a NUL byte), distinct
    // and sorted.
    std::vector<std::string> interfaceVersions;
    // The remote-storage version search run over every section, as pnx.dll runs it.
    pnx::RemoteStorageVersionSearch remoteStorage;

    [[nodiscard]] bool readable() const { return damage.empty(); }
    // Missing exactly the five accessors: a runtime of SDK 1.37 or later.
    [[nodiscard]] bool lacksOnlyAccessors() const;
};

RuntimeInspection inspectRuntime(const unsigned char* bytes, std::size_t size);

// How chooseRemoteStorageLayout came to its layout for this search.
enum class LayoutChoice {
    Told,        // the one version found names a layout
    NoneFound,   // default: no version string
    Conflicting, // default: two different numbers
    OutOfRange,  // default: one number, but no layout covers it
};
LayoutChoice howLayoutIsChosen(const pnx::RemoteStorageVersionSearch& search);

// Why pnx.dll takes the layout it does with this runtime, in a phrase: "told by version 013",
// "by default: ..." with the reason.
std::string layoutReason(const RuntimeInspection& inspection);

// Why this runtime cannot host pnx.dll, in a phrase; empty when it can. Only for a readable
// inspection.
std::string hostingProblem(const RuntimeInspection& inspection);

// The build of pnx.dll that this runtime can host: "pnx.dll" (it exports the ten names),
// "sdk-1.37/pnx.dll" (a 32-bit DLL that lacks only the accessors and exports the three names
// that reach its client), "sdk-1.6x/pnx.dll" (a 32-bit flat runtime: the seven names of
// kFlatNames), "sdk-1.6x-x64/pnx.dll" (the same, 64-bit), or "" (none).
std::string fittingBuild(const RuntimeInspection& inspection);

// The folders of the flat build, 32- and 64-bit.
inline constexpr const char* kFlatBuild = "sdk-1.6x/pnx.dll";
inline constexpr const char* kFlatBuild64 = "sdk-1.6x-x64/pnx.dll";
