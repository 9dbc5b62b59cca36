// pnx.dll: the game's way to Steam.
//
// Call tarvo_steam_init() once at start-up. It starts the Steamworks API and returns the
// gateway, or null when Steam did not start (call it again later to retry). Use the gateway
// only through a pointer, from one thread at a time, and end with Release().
//
// The twelve virtual operations below are the binary interface between the game and
// pnx.dll: their order is fixed and the table has no destructor.
#pragma once

#include <cstdint>

namespace pnx {
class AchievementTracker;
} // namespace pnx
class SteamGateway;

// The game's names: games are built against them, so they keep the game's spelling.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" SteamGateway* tarvo_steam_init();
// NOLINTEND(readability-identifier-naming)

class SteamGateway {
public:
    // NOLINTBEGIN(readability-identifier-naming): the game's names, as above
    // 0. The game language Steam reports ("english", ...). Valid until Release().
    virtual const char* GetLanguage();
    // 1. Unlocks achievement 1..35 and stores it; true when Steam stored it. Refused (false)
    //    before Steam has delivered the player's stats (see RunCallbacks) or when already
    //    achieved. Number 0 always answers true without reaching Steam.
    virtual bool UnlockAchievement(int32_t number);
    // 2. True when cloud storage is enabled for the game and the account and has a quota.
    virtual bool IsCloudAvailable();
    // 3. Reads the quota and file count from Steam into the gateway's cache.
    virtual void RefreshCloudInfo();
    // 4. The file count as of the last RefreshCloudInfo.
    virtual int32_t GetCloudFileCount();
    // 5. Name of file `index` (0..GetCloudFileCount()-1), owned by Steam; its size goes to *size.
    //    Null for an index out of range.
    virtual const char* GetCloudFileNameAndSize(int32_t index, int32_t* size);
    // 6. The file's timestamp as Steam reports it; 0 when unavailable.
    virtual int64_t GetCloudFileTimestamp(const char* name);
    // 7. Writes the whole file; true on success.
    virtual bool CloudFileWrite(const char* name, const void* data, int32_t size);
    // 8. Reads up to `size` bytes; returns what Steam returned (bytes read), 0 on failure.
    virtual int32_t CloudFileRead(const char* name, void* buffer, int32_t size);
    // 9. Deletes the file; true on success.
    virtual bool CloudFileDelete(const char* name);
    // 10. Lets Steam deliver its pending callbacks on this thread. Call it regularly.
    virtual void RunCallbacks();
    // 11. Shuts Steam down and frees the gateway. Do not use the pointer afterwards.
    virtual void Release();
    // NOLINTEND(readability-identifier-naming)

    SteamGateway(const SteamGateway&) = delete;
    SteamGateway& operator=(const SteamGateway&) = delete;

    // The gateway's state, laid out in this order. The game may read it; only the library
    // writes it.
    bool started;                     // the latest start saw the Steamworks API start
    pnx::AchievementTracker* tracker; // owned; null until the first successful start
    char language[256];               // NUL-terminated, zero bytes to the end
    int32_t cloudTotalBytes;          // cloud cache, written only by RefreshCloudInfo
    int32_t cloudAvailableBytes;
    int32_t cloudFileCount;

private:
    SteamGateway();
    ~SteamGateway() = default;
    void init();

    friend SteamGateway* ::tarvo_steam_init();
};
