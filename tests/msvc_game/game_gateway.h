// The game's own declaration of pnx.dll's gateway, written from the documented interface, not
// from the library's header; the MSVC-ABI games and the MinGW loading suite both use it.
#pragma once

#include <stddef.h>
#include <stdint.h>

class AchievementTracker;

// Twelve virtual operations in this order, no destructor in the table, then the fields.
class GameGateway {
public:
    virtual const char* GetLanguage() = 0;
    virtual bool UnlockAchievement(int32_t number) = 0;
    virtual bool IsCloudAvailable() = 0;
    virtual void RefreshCloudInfo() = 0;
    virtual int32_t GetCloudFileCount() = 0;
    virtual const char* GetCloudFileNameAndSize(int32_t index, int32_t* size) = 0;
    virtual int64_t GetCloudFileTimestamp(const char* name) = 0;
    virtual bool CloudFileWrite(const char* name, const void* data, int32_t size) = 0;
    virtual int32_t CloudFileRead(const char* name, void* buffer, int32_t size) = 0;
    virtual bool CloudFileDelete(const char* name) = 0;
    virtual void RunCallbacks() = 0;
    virtual void Release() = 0;

    bool started;
    AchievementTracker* tracker;
    char language[256];
    int32_t cloudTotalBytes;
    int32_t cloudAvailableBytes;
    int32_t cloudFileCount;

protected:
    ~GameGateway() = default;
};

// offsetof on a class with virtual functions is conditionally supported; clang and GCC answer
// with the real layout, which is what is being pinned here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(GameGateway, started) == 4);
static_assert(offsetof(GameGateway, tracker) == 8);
static_assert(offsetof(GameGateway, language) == 12);
static_assert(offsetof(GameGateway, cloudTotalBytes) == 268);
static_assert(offsetof(GameGateway, cloudAvailableBytes) == 272);
static_assert(offsetof(GameGateway, cloudFileCount) == 276);
static_assert(sizeof(GameGateway) == 280);
#pragma GCC diagnostic pop

// pnx.dll's one export.
using InitFunction = GameGateway* (*)();
