// What flat runtimes (SDK 1.60 on) give in place of SteamAPI_Init and the five accessors: a start
// that is told the interface versions the caller will ask for, and one getter that hands out an
// interface of the started user by its version. Declared, like steam_api.h, from the runtime's
// binary interface (cdecl exports).
#pragma once

#include "steam_api.h"

#include <cstddef>
#include <cstdint>

// Steam's names as Valve spells them.
// NOLINTBEGIN(readability-identifier-naming)

// The versions this build asks for. Remote storage 016 keeps layout D's slots; its GetQuota
// writes 64-bit sizes (namedRemoteStorage, platform/remote_storage_layout.h).
constexpr const char* kSteamUserStatsVersion = "STEAMUSERSTATS_INTERFACE_VERSION012";
constexpr const char* kSteamRemoteStorageVersion = "STEAMREMOTESTORAGE_INTERFACE_VERSION016";
constexpr const char* kSteamUserVersion = "SteamUser023";
constexpr const char* kSteamUtilsVersion = "SteamUtils010";
constexpr const char* kSteamAppsVersion = "STEAMAPPS_INTERFACE_VERSION008";

// The versions in the order the start is told them.
constexpr const char* kInterfaceVersions[] = {kSteamUtilsVersion, kSteamUserVersion,
                                              kSteamUserStatsVersion, kSteamRemoteStorageVersion,
                                              kSteamAppsVersion};

// NOLINTEND(readability-identifier-naming)

namespace pnx {

// The bytes of a list of versions as the start takes it: each version ended by a NUL, the list
// by an empty entry.
template <std::size_t Count>
constexpr std::size_t versionListSize(const char* const (&versions)[Count]) {
    std::size_t size = 1; // the empty entry
    for (const char* version : versions) {
        std::size_t length = 0;
        while (version[length] != '\0') {
            ++length;
        }
        size += length + 1;
    }
    return size;
}

template <std::size_t Size> struct VersionList { char bytes[Size]; };

template <std::size_t Size, std::size_t Count>
constexpr VersionList<Size> joinedVersions(const char* const (&versions)[Count]) {
    VersionList<Size> list{};
    std::size_t at = 0;
    for (const char* version : versions) {
        for (std::size_t index = 0; version[index] != '\0'; ++index) {
            list.bytes[at++] = version[index];
        }
        list.bytes[at++] = '\0';
    }
    list.bytes[at] = '\0';
    return list;
}

} // namespace pnx

// NOLINTBEGIN(readability-identifier-naming)

// The list the start is given: exactly the versions above. The runtime refuses to start when its
// Steam does not serve one of them.
constexpr pnx::VersionList<pnx::versionListSize(kInterfaceVersions)> kInterfaceVersionList =
    pnx::joinedVersions<pnx::versionListSize(kInterfaceVersions)>(kInterfaceVersions);

// What SteamInternal_SteamAPI_Init answers when Steam started; 1 failed, 2 no Steam client, 3 a
// version is not served. The runtime writes why into the error text.
constexpr int32_t kSteamAPIInitOK = 0;
using SteamErrorMessage = char[1024];

PNX_STEAM_API int32_t SteamInternal_SteamAPI_Init(const char* versions, SteamErrorMessage* error);
PNX_STEAM_API void* SteamInternal_FindOrCreateUserInterface(int32_t user, const char* version);
PNX_STEAM_API int32_t SteamAPI_GetHSteamUser();

// NOLINTEND(readability-identifier-naming)
