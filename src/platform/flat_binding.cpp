// SteamAPI_Init and the five accessors for flat runtimes (SDK 1.60 on), defined by the library as a
// game of that SDK defines them in its own code: the start names the versions the library will ask
// for, and each accessor asks the runtime's one getter for the started user's interface at its
// version. Nothing is kept: every operation fetches afresh, so nothing outlives a Release. Before
// a start and after Shutdown the getter answers null, and so does the accessor. Remote storage
// is handed out by the version the library names, 016, which keeps layout D's slots with a 64-bit
// quota (namedRemoteStorage, remote_storage_layout.h): there is nothing to search for.
#include "platform/loaded_runtime.h"
#include "platform/remote_storage.h"
#include "steam_api_flat.h"

// NOLINTBEGIN(readability-identifier-naming): the functions' names are Steam's

bool SteamAPI_Init() {
    SteamErrorMessage error = {};
    return SteamInternal_SteamAPI_Init(kInterfaceVersionList.bytes, &error) == kSteamAPIInitOK;
}

namespace {

// The user, then the interface: one call each, every time.
void* userInterface(const char* version) {
    return SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), version);
}

} // namespace

ISteamUserStats* SteamUserStats() {
    return static_cast<ISteamUserStats*>(userInterface(kSteamUserStatsVersion));
}

ISteamRemoteStorage* SteamRemoteStorage() {
    return static_cast<ISteamRemoteStorage*>(userInterface(kSteamRemoteStorageVersion));
}

ISteamUser* SteamUser() { return static_cast<ISteamUser*>(userInterface(kSteamUserVersion)); }

ISteamUtils* SteamUtils() { return static_cast<ISteamUtils*>(userInterface(kSteamUtilsVersion)); }

ISteamApps* SteamApps() { return static_cast<ISteamApps*>(userInterface(kSteamAppsVersion)); }

// NOLINTEND(readability-identifier-naming)

namespace pnx {

const RemoteStorageLayout& loadedRuntimeRemoteStorageLayout() {
    return namedRemoteStorageLayout<remoteStorageVersionNumber(kSteamRemoteStorageVersion),
                                    kFlatBuildRemoteStorageVersion, kQuotaIn64Bits>();
}

} // namespace pnx
