// Declarations of the Steamworks runtime (steam_api.dll) that the library calls: the ten
// exports, the five interfaces, the callback object and the three payloads. Written from the
// runtime's binary contract and nothing more; layouts are checked at compile time below.
#pragma once

#include <cstddef>
#include <cstdint>

// Interfaces: no base, no data the library reads, no destructor in the table. The protected
// non-virtual destructor keeps the table exactly the listed slots.
class ISteamUserStats {
public:
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool StoreStats() = 0;
    virtual const char* GetAchievementDisplayAttribute(const char* name, const char* key) = 0;

protected:
    ~ISteamUserStats() = default;
};

class ISteamRemoteStorage {
public:
    virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
    virtual int32_t FileRead(const char* name, void* buffer, int32_t size) = 0;
    virtual bool FileDelete(const char* name) = 0;
    virtual int64_t GetFileTimestamp(const char* name) = 0;
    virtual int32_t GetFileCount() = 0;
    virtual const char* GetFileNameAndSize(int32_t index, int32_t* size) = 0;
    virtual bool GetQuota(int32_t* totalBytes, int32_t* availableBytes) = 0;
    virtual bool IsCloudEnabledForApp() = 0;
    virtual bool IsCloudEnabledForAccount() = 0;

protected:
    ~ISteamRemoteStorage() = default;
};

class ISteamUser {
public:
    virtual bool BLoggedOn() = 0;

protected:
    ~ISteamUser() = default;
};

class ISteamUtils {
public:
    virtual uint32_t GetAppID() = 0;

protected:
    ~ISteamUtils() = default;
};

class ISteamApps {
public:
    virtual const char* GetCurrentGameLanguage() = 0;

protected:
    ~ISteamApps() = default;
};

// What SteamAPI_RegisterCallback receives. The runtime owns m_nCallbackFlags and m_iCallback;
// everything after them belongs to whoever derives from this. g++ lays out the two Run
// overloads in declaration order, which is the slot order the runtime calls.
class CCallbackBase {
public:
    enum : uint8_t { k_ECallbackFlagsRegistered = 0x01 };

    virtual void Run(void* payload, bool ioFailure, uint64_t apiCall) = 0;
    virtual void Run(void* payload) = 0;
    virtual int32_t GetCallbackSizeBytes() = 0;

    CCallbackBase(const CCallbackBase&) = delete;
    CCallbackBase& operator=(const CCallbackBase&) = delete;

    uint8_t m_nCallbackFlags = 0;
    int32_t m_iCallback = 0;

protected:
    CCallbackBase() = default;
    ~CCallbackBase() = default;
};

constexpr int32_t k_EResultOK = 1;

// 64-bit fields are aligned to 8 on every target, as the Windows ABI lays them out.
struct UserStatsReceived_t {
    static constexpr int32_t k_iCallback = 1101;
    alignas(8) uint64_t m_nGameID;
    int32_t m_eResult;
    alignas(8) uint64_t m_steamIDUser;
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
static_assert(sizeof(UserStatsReceived_t) == 24);
static_assert(offsetof(UserStatsReceived_t, m_eResult) == 8);
static_assert(offsetof(UserStatsReceived_t, m_steamIDUser) == 16);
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

extern "C" {
bool SteamAPI_Init();
void SteamAPI_Shutdown();
void SteamAPI_RunCallbacks();
void SteamAPI_RegisterCallback(CCallbackBase* callback, int32_t id);
void SteamAPI_UnregisterCallback(CCallbackBase* callback);
ISteamUserStats* SteamUserStats();
ISteamRemoteStorage* SteamRemoteStorage();
ISteamUser* SteamUser();
ISteamUtils* SteamUtils();
ISteamApps* SteamApps();
}
