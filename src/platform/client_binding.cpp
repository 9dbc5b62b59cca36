// The binding of the build for runtimes of SDK 1.37. The five accessors are defined by the
// library as a game of that SDK defines them in its own code: each asks the runtime for its
// client and the client for the interface at the version of SDK 1.37. A runtime without a
// started client answers null, and so does the accessor. Remote storage is handed out by the
// version the library names, 013, whose layout is D with a 32-bit quota (namedRemoteStorage,
// remote_storage_layout.h): there is nothing to search for.
#include "platform/loaded_runtime.h"
#include "platform/remote_storage.h"
#include "steam_client.h"

namespace {

// The client, then the user and the pipe, in that order: one call each, every time.
struct ClientHandles {
    ISteamClient* client;
    int32_t user;
    int32_t pipe;
};

ClientHandles clientHandles() {
    auto* client = static_cast<ISteamClient*>(SteamInternal_CreateInterface(kSteamClientVersion));
    if (client == nullptr) {
        return {nullptr, 0, 0};
    }
    const int32_t user = SteamAPI_GetHSteamUser();
    const int32_t pipe = SteamAPI_GetHSteamPipe();
    return {client, user, pipe};
}

} // namespace

// NOLINTBEGIN(readability-identifier-naming): the accessors' names are Steam's

ISteamUserStats* SteamUserStats() {
    const ClientHandles at = clientHandles();
    return at.client != nullptr
               ? at.client->GetISteamUserStats(at.user, at.pipe, kSteamUserStatsVersion)
               : nullptr;
}

ISteamRemoteStorage* SteamRemoteStorage() {
    const ClientHandles at = clientHandles();
    return at.client != nullptr
               ? at.client->GetISteamRemoteStorage(at.user, at.pipe, kSteamRemoteStorageVersion)
               : nullptr;
}

ISteamUser* SteamUser() {
    const ClientHandles at = clientHandles();
    return at.client != nullptr ? at.client->GetISteamUser(at.user, at.pipe, kSteamUserVersion)
                                : nullptr;
}

ISteamUtils* SteamUtils() {
    const ClientHandles at = clientHandles();
    return at.client != nullptr ? at.client->GetISteamUtils(at.pipe, kSteamUtilsVersion) : nullptr;
}

ISteamApps* SteamApps() {
    const ClientHandles at = clientHandles();
    return at.client != nullptr ? at.client->GetISteamApps(at.user, at.pipe, kSteamAppsVersion)
                                : nullptr;
}

// NOLINTEND(readability-identifier-naming)

namespace pnx {

const RemoteStorageLayout& loadedRuntimeRemoteStorageLayout() {
    return namedRemoteStorageLayout<remoteStorageVersionNumber(kSteamRemoteStorageVersion),
                                    kClientBuildRemoteStorageVersion, kQuotaIn64Bits>();
}

} // namespace pnx
