// What runtimes of SDK 1.37 give in place of the five accessors: the client object that hands
// out every interface by its version string, and the three exports that reach it. Declared, like
// steam_api.h, from the runtime's binary interface: __thiscall methods in MSVC's slot order.
#pragma once

#include "steam_api.h"

#include <cstdint>

// Steam's names as Valve spells them.
// NOLINTBEGIN(readability-identifier-naming)

// SteamClient017, up to the last slot the library calls; the slots after it are not declared.
// Every getter takes the user handle, the pipe handle and the version, except GetISteamUtils
// (pipe, version).
class ISteamClient {
public:
    virtual int32_t CreateSteamPipe() = 0;                                                   // 0
    virtual bool BReleaseSteamPipe(int32_t pipe) = 0;                                        // 1
    virtual int32_t ConnectToGlobalUser(int32_t pipe) = 0;                                   // 2
    virtual int32_t CreateLocalUser(int32_t* pipe, int32_t accountType) = 0;                 // 3
    virtual void ReleaseUser(int32_t pipe, int32_t user) = 0;                                // 4
    virtual ISteamUser* GetISteamUser(int32_t user, int32_t pipe, const char* version) = 0;  // 5
    virtual void* GetISteamGameServer(int32_t user, int32_t pipe, const char* version) = 0;  // 6
    virtual void SetLocalIPBinding(uint32_t ip, uint16_t port) = 0;                          // 7
    virtual void* GetISteamFriends(int32_t user, int32_t pipe, const char* version) = 0;     // 8
    virtual ISteamUtils* GetISteamUtils(int32_t pipe, const char* version) = 0;              // 9
    virtual void* GetISteamMatchmaking(int32_t user, int32_t pipe, const char* version) = 0; // 10
    virtual void* GetISteamMatchmakingServers(int32_t user, int32_t pipe,
                                              const char* version) = 0; // 11
    virtual void* GetISteamGenericInterface(int32_t user, int32_t pipe,
                                            const char* version) = 0; // 12
    virtual ISteamUserStats* GetISteamUserStats(int32_t user, int32_t pipe,
                                                const char* version) = 0; // 13
    virtual void* GetISteamGameServerStats(int32_t user, int32_t pipe,
                                           const char* version) = 0;                        // 14
    virtual ISteamApps* GetISteamApps(int32_t user, int32_t pipe, const char* version) = 0; // 15
    virtual void* GetISteamNetworking(int32_t user, int32_t pipe, const char* version) = 0; // 16
    virtual ISteamRemoteStorage* GetISteamRemoteStorage(int32_t user, int32_t pipe,
                                                        const char* version) = 0; // 17

protected:
    ~ISteamClient() = default;
};

// The versions of SDK 1.37. Remote storage 013 is layout D.
constexpr const char* kSteamClientVersion = "SteamClient017";
constexpr const char* kSteamUserStatsVersion = "STEAMUSERSTATS_INTERFACE_VERSION011";
constexpr const char* kSteamRemoteStorageVersion = "STEAMREMOTESTORAGE_INTERFACE_VERSION013";
constexpr const char* kSteamUserVersion = "SteamUser019";
constexpr const char* kSteamUtilsVersion = "SteamUtils008";
constexpr const char* kSteamAppsVersion = "STEAMAPPS_INTERFACE_VERSION008";

PNX_STEAM_API void* SteamInternal_CreateInterface(const char* version);
PNX_STEAM_API int32_t SteamAPI_GetHSteamUser();
PNX_STEAM_API int32_t SteamAPI_GetHSteamPipe();

// NOLINTEND(readability-identifier-naming)
