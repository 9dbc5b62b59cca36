// ISteamRemoteStorage's behaviour, the same in every layout. What a call may do (the name rule,
// the arguments, the quota) and what it answers are decided here, once, for both stores (memory,
// or the state folder's files/ in persistent mode); a call that fails says why (refuse).
#include "call_trace.h"
#include "cloud_names.h"
#include "interfaces.h"
#include "persistence.h"
#include "runtime.h"

#include <algorithm>
#include <climits>
#include <string>
#include <type_traits>
#include <utility>

namespace standin::cloud {
namespace {

// Steam refuses a cloud file over 100 MiB.
constexpr int64_t kLargestCloudFile = int64_t{100} << 20;

// The name rule, with the refusal when the name breaks it. Refusals are written into the kept
// refusal's own buffer, part by part: a script that is refused again and again allocates nothing.
bool nameAllowed(const char* method, const char* name) {
    if (const char* problem = cloudNameProblem(name)) {
        refuse(method, "(", name, "): unsafe cloud name: ", problem);
        return false;
    }
    return true;
}

void refuseByDisk(const char* method, const char* name, const std::string& error) {
    if (error.empty()) {
        refuse(method, "(", name, "): no such cloud file");
    } else {
        refuse(method, "(", name, "): the disk refused: ", error.c_str());
    }
}

} // namespace

int32_t bytesStored() {
    return static_cast<int32_t>(std::min<int64_t>(cloudStore().bytesStored(), INT32_MAX));
}

namespace {
// A quota value in a table's field: a 32-bit field takes at most what it can hold (clamped, never
// wrapped), a 64-bit one takes the value's bits as they are.
template <class Field> Field narrowedQuota(int64_t value) {
    if constexpr (std::is_same_v<Field, int32_t>) {
        return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    } else {
        return static_cast<Field>(value);
    }
}

// What the quota leaves free: never below 0, though the files may spend more than the quota.
int32_t quotaLeft() {
    return static_cast<int32_t>(
        std::max<int64_t>(int64_t{runtime().cloud.quotaTotal} - bytesStored(), 0));
}
} // namespace

bool FileWrite(const char* name, const void* data, int32_t size) {
    record("FileWrite(", name, ",", int64_t{size}, ")");
    runtime().trace.lastNamePointer = name;
    runtime().trace.lastDataPointer = data;
    if (auto value = forced("FileWrite")) {
        return *value != 0;
    }
    if (!nameAllowed("FileWrite", name)) {
        return false;
    }
    if (size < 0 || (data == nullptr && size > 0)) {
        if (size < 0) {
            refuse("FileWrite(", name, "): a negative size: ", int64_t{size});
        } else {
            refuse("FileWrite(", name, "): no data");
        }
        return false;
    }
    if (size > kLargestCloudFile) {
        refuse("FileWrite(", name, "): larger than a cloud file may be: ", int64_t{size},
               " bytes (at most ", kLargestCloudFile, ")");
        return false;
    }
    // A write is charged what it adds: a rewrite that does not grow is taken even when the
    // files already spend more than the quota (saves carried in from elsewhere, a lowered quota).
    CloudStore& store = cloudStore();
    // The quota is checked against the files as they are, and no other process's write comes
    // between the check and this one.
    std::string error;
    const std::unique_ptr<CloudStore::Change> change = store.beginChange(error);
    if (!change) {
        refuseByDisk("FileWrite", name, error);
        return false;
    }
    const int64_t replaced = std::max<int64_t>(store.size(name), 0);
    const int64_t free = int64_t{runtime().cloud.quotaTotal} - (store.bytesStored() - replaced);
    if (size > replaced && size > free) {
        refuse("FileWrite(", name, "): over quota: needs ", int64_t{size}, " bytes, ",
               std::max<int64_t>(free, 0), " free");
        return false;
    }
    if (!store.write(name, data, size, error)) {
        refuseByDisk("FileWrite", name, error);
        return false;
    }
    return true;
}

int32_t FileRead(const char* name, void* buffer, int32_t size) {
    record("FileRead(", name, ",", int64_t{size}, ")");
    runtime().trace.lastNamePointer = name;
    runtime().trace.lastDataPointer = buffer;
    if (auto value = forced("FileRead")) {
        return static_cast<int32_t>(*value);
    }
    if (!nameAllowed("FileRead", name)) {
        return 0;
    }
    if (buffer == nullptr || size <= 0) {
        if (buffer == nullptr) {
            refuse("FileRead(", name, "): no buffer");
        } else {
            refuse("FileRead(", name, "): a buffer of ", int64_t{size}, " bytes");
        }
        return 0;
    }
    std::string error;
    const int64_t count = cloudStore().read(name, buffer, size, error);
    if (count < 0) {
        refuseByDisk("FileRead", name, error);
        return 0;
    }
    return static_cast<int32_t>(count);
}

bool FileDelete(const char* name) {
    record("FileDelete(", name, ")");
    if (auto value = forced("FileDelete")) {
        return *value != 0;
    }
    if (!nameAllowed("FileDelete", name)) {
        return false;
    }
    std::string error;
    if (!cloudStore().remove(name, error)) {
        refuseByDisk("FileDelete", name, error);
        return false;
    }
    return true;
}

int64_t GetFileTimestamp(const char* name) {
    record("GetFileTimestamp(", name, ")");
    if (auto value = forced("GetFileTimestamp")) {
        return *value;
    }
    if (!nameAllowed("GetFileTimestamp", name)) {
        return 0;
    }
    return cloudStore().timestamp(name);
}

int32_t GetFileCount() {
    record("GetFileCount");
    if (auto value = forced("GetFileCount")) {
        return static_cast<int32_t>(*value);
    }
    return cloudStore().count();
}

const char* GetFileNameAndSize(int32_t index, int32_t* size) {
    record("GetFileNameAndSize(", int64_t{index}, ")");
    const char* name = cloudStore().nameAt(index, size);
    return name != nullptr ? name : "";
}

namespace {
// The quota as GetQuota tells it: what a script fixed, else the total and what is left of it.
std::pair<int64_t, int64_t> quota() {
    return runtime().cloud.quotaFixed.value_or(
        std::make_pair(int64_t{runtime().cloud.quotaTotal}, int64_t{quotaLeft()}));
}

// Both fields written, unless a script keeps GetQuota from writing them.
template <class Field> bool writeQuota(Field* totalBytes, Field* availableBytes) {
    record("GetQuota");
    if (runtime().cloud.quotaWrites) {
        const auto [total, available] = quota();
        if (totalBytes != nullptr) {
            *totalBytes = narrowedQuota<Field>(total);
        }
        if (availableBytes != nullptr) {
            *availableBytes = narrowedQuota<Field>(available);
        }
    }
    return forced("GetQuota").value_or(1) != 0;
}
} // namespace

bool GetQuota(int32_t* totalBytes, int32_t* availableBytes) {
    return writeQuota(totalBytes, availableBytes);
}

bool GetQuota(uint64_t* totalBytes, uint64_t* availableBytes) {
    return writeQuota(totalBytes, availableBytes);
}

bool IsCloudEnabledForAccount() {
    record("IsCloudEnabledForAccount");
    return forced("IsCloudEnabledForAccount").value_or(runtime().cloud.forAccount) != 0;
}

bool IsCloudEnabledForApp() {
    record("IsCloudEnabledForApp");
    return forced("IsCloudEnabledForApp").value_or(runtime().cloud.forApp) != 0;
}

} // namespace standin::cloud
