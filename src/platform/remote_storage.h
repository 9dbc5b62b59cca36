// ISteamRemoteStorage of the loaded runtime. Its methods never change their signatures, but
// their slots do from one SDK to the next (platform/remote_storage_layout.h), so the library
// holds the interface as an opaque pointer and calls each method through the slot that the
// runtime's layout gives it, __thiscall as the runtime's compiler made it.
#pragma once

#include "platform/remote_storage_layout.h"
#include "steam_api.h"

#include <cstdint>

namespace pnx {

// How this build reads GetQuota's sizes (remote_storage.cpp): in 64 bits where the build says so
// (PNX_REMOTE_STORAGE_QUOTA_IN_64_BITS, the flat build), else in 32.
#if defined(PNX_REMOTE_STORAGE_QUOTA_IN_64_BITS)
constexpr bool kQuotaIn64Bits = true;
#else
constexpr bool kQuotaIn64Bits = false;
#endif

// The layout that calls use from now on; until the first call, the default layout.
void useRemoteStorageLayout(const RemoteStorageLayout& layout);
const RemoteStorageLayout& remoteStorageLayout();

// One remote-storage interface, as SteamRemoteStorage() returned it, with the calls the
// library makes on it.
class RemoteStorage {
public:
    explicit RemoteStorage(ISteamRemoteStorage* self) : self_(self) {}

    [[nodiscard]] bool present() const { return self_ != nullptr; }

    // Each is the runtime's method of that name, called at its slot, so it keeps Steam's name.
    // NOLINTBEGIN(readability-identifier-naming)
    bool FileWrite(const char* name, const void* data, int32_t size) const;
    int32_t FileRead(const char* name, void* buffer, int32_t size) const;
    bool FileDelete(const char* name) const;
    int64_t GetFileTimestamp(const char* name) const;
    [[nodiscard]] int32_t GetFileCount() const;
    const char* GetFileNameAndSize(int32_t index, int32_t* size) const;
    bool GetQuota(int32_t* totalBytes, int32_t* availableBytes) const;
    [[nodiscard]] bool IsCloudEnabledForAccount() const;
    [[nodiscard]] bool IsCloudEnabledForApp() const;
    // NOLINTEND(readability-identifier-naming)

private:
    ISteamRemoteStorage* self_;
};

// A 64-bit size as the library's 32-bit fields hold it: itself up to INT32_MAX, INT32_MAX above.
constexpr int32_t narrowedSize(uint64_t size) {
    return size > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(size);
}

} // namespace pnx
