// What flat runtimes (SDK 1.60 on) give in place of SteamAPI_Init and the five accessors: a start
// that is told the interface versions the caller will ask for, and one getter that hands out an
// interface of the started user by its version. Declared, like steam_api.h, from the runtime's
// binary interface (cdecl exports).
#pragma once

#include "steam_api.h"

#include <cstdint>

// Steam's names as Valve spells them.
// NOLINTBEGIN(readability-identifier-naming)

// The versions this build asks for. Remote storage 016 keeps layout D's slots; its GetQuota
// writes 64-bit sizes (platform/remote_storage.cpp).
constexpr const char* kSteamUserStatsVersion = "STEAMUSERSTATS_INTERFACE_VERSION012";
constexpr const char* kSteamRemoteStorageVersion = "STEAMREMOTESTORAGE_INTERFACE_VERSION016";
constexpr const char* kSteamUserVersion = "SteamUser023";
constexpr const char* kSteamUtilsVersion = "SteamUtils010";
constexpr const char* kSteamAppsVersion = "STEAMAPPS_INTERFACE_VERSION008";

// The list the start is given: exactly the versions above, each ended by a NUL, the list by an
// empty entry. The runtime refuses to start when its Steam does not serve one of them.
constexpr char kInterfaceVersionList[] = "SteamUtils010\0"
                                         "SteamUser023\0"
                                         "STEAMUSERSTATS_INTERFACE_VERSION012\0"
                                         "STEAMREMOTESTORAGE_INTERFACE_VERSION016\0"
                                         "STEAMAPPS_INTERFACE_VERSION008\0";

// What SteamInternal_SteamAPI_Init answers when Steam started; 1 failed, 2 no Steam client, 3 a
// version is not served. The runtime writes why into the error text.
constexpr int32_t kSteamAPIInitOK = 0;
using SteamErrorMessage = char[1024];

PNX_STEAM_API int32_t SteamInternal_SteamAPI_Init(const char* versions, SteamErrorMessage* error);
PNX_STEAM_API void* SteamInternal_FindOrCreateUserInterface(int32_t user, const char* version);
PNX_STEAM_API int32_t SteamAPI_GetHSteamUser();

// NOLINTEND(readability-identifier-naming)
