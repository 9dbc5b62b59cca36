#include "platform/remote_storage.h"

namespace pnx {

namespace {

// Null until a start has found the runtime's layout: the default layout then.
constinit const RemoteStorageLayout* activeLayout = nullptr;

// Member functions of the runtime's interfaces take `this` in ECX on i686 and pop their own
// stack arguments; elsewhere `this` is simply the first argument.
#if defined(__i386__)
#define PNX_THISCALL __attribute__((thiscall))
#else
#define PNX_THISCALL
#endif

// g++ applies thiscall to a plain function pointer type as asked (`this` in ECX, callee pops),
// but warns that the pointer is not to a member function: that is the point here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
template <class Result, class... Arguments>
using Method = Result(PNX_THISCALL*)(ISteamRemoteStorage*, Arguments...);
#pragma GCC diagnostic pop

// The function in slot `slot` of the interface's table, typed as the method that sits there.
template <class Result, class... Arguments>
Method<Result, Arguments...> slot(ISteamRemoteStorage* self, uint8_t slot) {
    // The first word of an interface object points to its table of functions.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    void* const* table = *reinterpret_cast<void* const* const*>(self);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    return reinterpret_cast<Method<Result, Arguments...>>(table[slot]);
}

} // namespace

void useRemoteStorageLayout(const RemoteStorageLayout& layout) { activeLayout = &layout; }

const RemoteStorageLayout& remoteStorageLayout() {
    return activeLayout != nullptr ? *activeLayout : defaultRemoteStorageLayout();
}

bool RemoteStorage::FileWrite(const char* name, const void* data, int32_t size) const {
    return slot<bool, const char*, const void*, int32_t>(self_, remoteStorageLayout().fileWrite)(
        self_, name, data, size);
}

int32_t RemoteStorage::FileRead(const char* name, void* buffer, int32_t size) const {
    return slot<int32_t, const char*, void*, int32_t>(self_, remoteStorageLayout().fileRead)(
        self_, name, buffer, size);
}

bool RemoteStorage::FileDelete(const char* name) const {
    return slot<bool, const char*>(self_, remoteStorageLayout().fileDelete)(self_, name);
}

int64_t RemoteStorage::GetFileTimestamp(const char* name) const {
    return slot<int64_t, const char*>(self_, remoteStorageLayout().getFileTimestamp)(self_, name);
}

int32_t RemoteStorage::GetFileCount() const {
    return slot<int32_t>(self_, remoteStorageLayout().getFileCount)(self_);
}

const char* RemoteStorage::GetFileNameAndSize(int32_t index, int32_t* size) const {
    return slot<const char*, int32_t, int32_t*>(self_, remoteStorageLayout().getFileNameAndSize)(
        self_, index, size);
}

#if defined(PNX_REMOTE_STORAGE_QUOTA_IN_64_BITS)
// From remote storage 014 on, GetQuota writes 64-bit sizes: it is given 64-bit fields, and what
// it writes is narrowed to the library's 32-bit cache, a size above the largest clamped to it.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): Steam's method, total then available
bool RemoteStorage::GetQuota(int32_t* totalBytes, int32_t* availableBytes) const {
    uint64_t total = 0;
    uint64_t available = 0;
    const bool answer = slot<bool, uint64_t*, uint64_t*>(self_, remoteStorageLayout().getQuota)(
        self_, &total, &available);
    *totalBytes = narrowedSize(total);
    *availableBytes = narrowedSize(available);
    return answer;
}
#else
bool RemoteStorage::GetQuota(int32_t* totalBytes, int32_t* availableBytes) const {
    return slot<bool, int32_t*, int32_t*>(self_, remoteStorageLayout().getQuota)(self_, totalBytes,
                                                                                 availableBytes);
}
#endif

bool RemoteStorage::IsCloudEnabledForAccount() const {
    return slot<bool>(self_, remoteStorageLayout().isCloudEnabledForAccount)(self_);
}

bool RemoteStorage::IsCloudEnabledForApp() const {
    return slot<bool>(self_, remoteStorageLayout().isCloudEnabledForApp)(self_);
}

} // namespace pnx
