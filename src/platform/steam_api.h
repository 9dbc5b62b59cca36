// Declarations of the Steamworks runtime (steam_api.dll) that the library calls: the ten
// exports, the interfaces with every slot of their tables, the callback object and the three
// payloads, as Valve's runtimes of SDK 1.11x to 1.36 lay them out. Valve builds the runtime
// with MSVC; g++ on i686 gives member functions the same __thiscall convention, and keeps
// overloads in declaration order where MSVC reverses them, so overloads are declared here in
// the runtime's slot order. Layouts are checked at compile time below.
//
// ISteamRemoteStorage moved its methods between SDKs and so is not declared as a class: see
// platform/remote_storage.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Steam's names as Valve spells them: the runtime and its callers match them, not this style.
// NOLINTBEGIN(readability-identifier-naming)

class ISteamRemoteStorage;

// Interfaces: no base, no data the library reads, no destructor in the table. The protected
// non-virtual destructor keeps the table exactly the listed slots. Slots the library never calls
// are declared all the same: they hold the called ones in place.
class ISteamUserStats {
public:
    virtual bool RequestCurrentStats() = 0;                    // 0
    virtual bool GetStat(const char* name, float* data) = 0;   // 1
    virtual bool GetStat(const char* name, int32_t* data) = 0; // 2
    virtual bool SetStat(const char* name, float data) = 0;    // 3
    virtual bool SetStat(const char* name, int32_t data) = 0;  // 4
    virtual bool UpdateAvgRateStat(const char* name, float countThisSession,
                                   double sessionLength) = 0;          // 5
    virtual bool GetAchievement(const char* name, bool* achieved) = 0; // 6
    virtual bool SetAchievement(const char* name) = 0;                 // 7
    virtual bool ClearAchievement(const char* name) = 0;               // 8
    virtual bool GetAchievementAndUnlockTime(const char* name, bool* achieved,
                                             uint32_t* unlockTime) = 0; // 9
    virtual bool StoreStats() = 0;                                      // 10
    virtual int GetAchievementIcon(const char* name) = 0;               // 11
    virtual const char* GetAchievementDisplayAttribute(const char* name,
                                                       const char* key) = 0; // 12

protected:
    ~ISteamUserStats() = default;
};

class ISteamUser {
public:
    virtual int32_t GetHSteamUser() = 0; // 0
    virtual bool BLoggedOn() = 0;        // 1

protected:
    ~ISteamUser() = default;
};

class ISteamUtils {
public:
    virtual uint32_t GetSecondsSinceAppActive() = 0;                                     // 0
    virtual uint32_t GetSecondsSinceComputerActive() = 0;                                // 1
    virtual int32_t GetConnectedUniverse() = 0;                                          // 2
    virtual uint32_t GetServerRealTime() = 0;                                            // 3
    virtual const char* GetIPCountry() = 0;                                              // 4
    virtual bool GetImageSize(int image, uint32_t* width, uint32_t* height) = 0;         // 5
    virtual bool GetImageRGBA(int image, uint8_t* destination, int destinationSize) = 0; // 6
    virtual bool GetCSERIPPort(uint32_t* ip, uint16_t* port) = 0;                        // 7
    virtual uint8_t GetCurrentBatteryPower() = 0;                                        // 8
    virtual uint32_t GetAppID() = 0;                                                     // 9

protected:
    ~ISteamUtils() = default;
};

class ISteamApps {
public:
    virtual bool BIsSubscribed() = 0;                 // 0
    virtual bool BIsLowViolence() = 0;                // 1
    virtual bool BIsCybercafe() = 0;                  // 2
    virtual bool BIsVACBanned() = 0;                  // 3
    virtual const char* GetCurrentGameLanguage() = 0; // 4

protected:
    ~ISteamApps() = default;
};

// What SteamAPI_RegisterCallback receives. The runtime owns m_nCallbackFlags and m_iCallback;
// everything after them belongs to whoever derives from this. The runtime calls slot 0 as
// Run(payload, ioFailure, apiCall) and slot 1 as Run(payload).
class CCallbackBase {
public:
    enum : uint8_t { k_ECallbackFlagsRegistered = 0x01 };

    virtual void Run(void* payload, bool ioFailure, uint64_t apiCall) = 0; // 0
    virtual void Run(void* payload) = 0;                                   // 1
    virtual int32_t GetCallbackSizeBytes() = 0;                            // 2

    CCallbackBase(const CCallbackBase&) = delete;
    CCallbackBase& operator=(const CCallbackBase&) = delete;

    uint8_t m_nCallbackFlags = 0;
    int32_t m_iCallback = 0;

protected:
    CCallbackBase() = default;
    ~CCallbackBase() = default;
};

constexpr int32_t k_EResultOK = 1;

// A Steam user id: 64 bits packed to one byte, so it sits straight after whatever precedes it.
#pragma pack(push, 1)
struct CSteamID {
    uint64_t m_steamid;
};
#pragma pack(pop)

// 64-bit fields are aligned to 8 on every target, as the Windows ABI lays them out.
struct UserStatsReceived_t {
    static constexpr int32_t k_iCallback = 1101;
    alignas(8) uint64_t m_nGameID;
    int32_t m_eResult;
    CSteamID m_steamIDUser;
};

struct UserStatsStored_t {
    static constexpr int32_t k_iCallback = 1102;
    alignas(8) uint64_t m_nGameID;
    int32_t m_eResult;
};

struct UserAchievementStored_t {
    static constexpr int32_t k_iCallback = 1103;
    alignas(8) uint64_t m_nGameID;
    bool m_bGroupAchievement;
    char m_rgchAchievementName[128];
    uint32_t m_nCurProgress;
    uint32_t m_nMaxProgress;
};

static_assert(sizeof(bool) == 1);
static_assert(sizeof(CSteamID) == 8 && alignof(CSteamID) == 1);
static_assert(sizeof(UserStatsReceived_t) == 24);
static_assert(offsetof(UserStatsReceived_t, m_nGameID) == 0);
static_assert(offsetof(UserStatsReceived_t, m_eResult) == 8);
static_assert(offsetof(UserStatsReceived_t, m_steamIDUser) == 12);
static_assert(sizeof(UserStatsStored_t) == 16);
static_assert(offsetof(UserStatsStored_t, m_eResult) == 8);
static_assert(sizeof(UserAchievementStored_t) == 152);
static_assert(offsetof(UserAchievementStored_t, m_bGroupAchievement) == 8);
static_assert(offsetof(UserAchievementStored_t, m_rgchAchievementName) == 9);
static_assert(offsetof(UserAchievementStored_t, m_nCurProgress) == 140);
static_assert(offsetof(UserAchievementStored_t, m_nMaxProgress) == 144);

// The runtime writes the flags at offset 4 and the id at offset 8 of a 32-bit callback object.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CCallbackBase, m_nCallbackFlags) == sizeof(void*));
static_assert(offsetof(CCallbackBase, m_iCallback) == sizeof(void*) + 4);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(CCallbackBase, m_nCallbackFlags) == 4 &&
              offsetof(CCallbackBase, m_iCallback) == 8 && sizeof(CCallbackBase) == 12);
#endif
#pragma GCC diagnostic pop

// The exports. On Windows they are imported through the import table, so that their addresses
// lie inside the loaded runtime (platform/loaded_runtime.h looks the runtime up by one of them).
#if defined(_WIN32)
#define PNX_STEAM_API extern "C" __declspec(dllimport)
#else
#define PNX_STEAM_API extern "C"
#endif

// Flat runtimes (SDK 1.60 on) export no SteamAPI_Init: the build for them defines it itself
// (platform/flat_binding.cpp), and says so. A C++ function, like the accessors below.
#if defined(PNX_LIBRARY_DEFINES_INIT)
#define PNX_STEAM_INIT
#else
#define PNX_STEAM_INIT PNX_STEAM_API
#endif
PNX_STEAM_INIT bool SteamAPI_Init();
PNX_STEAM_API void SteamAPI_Shutdown();
PNX_STEAM_API void SteamAPI_RunCallbacks();
PNX_STEAM_API void SteamAPI_RegisterCallback(CCallbackBase* callback, int32_t id);
PNX_STEAM_API void SteamAPI_UnregisterCallback(CCallbackBase* callback);
// The interfaces, fetched afresh by each operation. Runtimes up to SDK 1.36 export these
// accessors; for later runtimes the library defines them itself, reaching the interfaces through
// the runtime's client (platform/client_binding.cpp, SDK 1.37) or its one getter
// (platform/flat_binding.cpp, flat runtimes), and the build says so. Those are C++
// functions, so that they never stand for a runtime's exports of the same names.
#if defined(PNX_LIBRARY_DEFINES_ACCESSORS)
#define PNX_STEAM_ACCESSOR
#else
#define PNX_STEAM_ACCESSOR PNX_STEAM_API
#endif
PNX_STEAM_ACCESSOR ISteamUserStats* SteamUserStats();
PNX_STEAM_ACCESSOR ISteamRemoteStorage* SteamRemoteStorage();
PNX_STEAM_ACCESSOR ISteamUser* SteamUser();
PNX_STEAM_ACCESSOR ISteamUtils* SteamUtils();
PNX_STEAM_ACCESSOR ISteamApps* SteamApps();

// NOLINTEND(readability-identifier-naming)
