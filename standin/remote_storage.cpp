// ISteamRemoteStorage's behaviour, the same in every layout: cloud files held in memory, or in
// the state folder's files/ in persistent mode.
#include "interfaces.h"
#include "runtime_state.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

namespace standin::cloud {

int32_t bytesStored() {
    if (state().folder) {
        return static_cast<int32_t>(std::min<int64_t>(state().folder->bytesStored(), INT32_MAX));
    }
    int64_t total = 0;
    for (const auto& entry : state().files) {
        total += static_cast<int64_t>(entry.second.bytes.size());
    }
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

bool FileWrite(const char* name, const void* data, int32_t size) {
    record("FileWrite(", name, ",", int64_t{size}, ")");
    state().lastNamePointer = name;
    state().lastDataPointer = data;
    if (auto value = forced("FileWrite")) {
        return *value != 0;
    }
    if (state().folder) {
        return state().folder->writeFile(name, data, size, state().quotaTotal);
    }
    if (name == nullptr || name[0] == '\0' || size < 0 || (data == nullptr && size > 0)) {
        return false;
    }
    auto existing = state().files.find(name);
    const int64_t replaced =
        existing != state().files.end() ? static_cast<int64_t>(existing->second.bytes.size()) : 0;
    if (bytesStored() - replaced + size > state().quotaTotal) {
        return false;
    }
    CloudFile& file = state().files[name];
    const auto* bytes = static_cast<const unsigned char*>(data);
    file.bytes.assign(bytes, bytes + size);
    file.timestamp = state().clock++;
    return true;
}

int32_t FileRead(const char* name, void* buffer, int32_t size) {
    record("FileRead(", name, ",", int64_t{size}, ")");
    state().lastNamePointer = name;
    state().lastDataPointer = buffer;
    if (auto value = forced("FileRead")) {
        return static_cast<int32_t>(*value);
    }
    if (state().folder) {
        return state().folder->readFile(name, buffer, size);
    }
    if (name == nullptr || buffer == nullptr || size <= 0) {
        return 0;
    }
    auto found = state().files.find(name);
    if (found == state().files.end()) {
        return 0;
    }
    const size_t count = std::min(found->second.bytes.size(), static_cast<size_t>(size));
    if (count > 0) {
        std::memcpy(buffer, found->second.bytes.data(), count);
    }
    return static_cast<int32_t>(count);
}

bool FileDelete(const char* name) {
    record("FileDelete(", name, ")");
    if (auto value = forced("FileDelete")) {
        return *value != 0;
    }
    if (state().folder) {
        return state().folder->deleteFile(name);
    }
    return name != nullptr && state().files.erase(name) > 0;
}

int64_t GetFileTimestamp(const char* name) {
    record("GetFileTimestamp(", name, ")");
    if (auto value = forced("GetFileTimestamp")) {
        return *value;
    }
    if (name == nullptr) {
        return 0;
    }
    if (state().folder) {
        return state().folder->timestamp(name);
    }
    auto found = state().files.find(name);
    return found != state().files.end() ? found->second.timestamp : 0;
}

int32_t GetFileCount() {
    record("GetFileCount");
    if (auto value = forced("GetFileCount")) {
        return static_cast<int32_t>(*value);
    }
    if (state().folder) {
        return static_cast<int32_t>(state().folder->listFiles().size());
    }
    return static_cast<int32_t>(state().files.size());
}

const char* GetFileNameAndSize(int32_t index, int32_t* size) {
    record("GetFileNameAndSize(", int64_t{index}, ")");
    if (state().folder) {
        const std::vector<CloudEntry> files = state().folder->listFiles();
        if (index < 0 || static_cast<size_t>(index) >= files.size()) {
            return "";
        }
        const CloudEntry& entry = files[static_cast<size_t>(index)];
        if (size != nullptr) {
            *size = static_cast<int32_t>(std::min<int64_t>(entry.size, INT32_MAX));
        }
        return state().folder->keep(entry.name);
    }
    if (index < 0 || static_cast<size_t>(index) >= state().files.size()) {
        return "";
    }
    auto found = std::next(state().files.begin(), index);
    if (size != nullptr) {
        *size = static_cast<int32_t>(found->second.bytes.size());
    }
    return found->first.c_str();
}

bool GetQuota(int32_t* totalBytes, int32_t* availableBytes) {
    record("GetQuota");
    if (state().quotaWrites) {
        auto [total, available] = state().quotaFixed.value_or(
            std::make_pair(state().quotaTotal, state().quotaTotal - bytesStored()));
        if (totalBytes != nullptr) {
            *totalBytes = total;
        }
        if (availableBytes != nullptr) {
            *availableBytes = available;
        }
    }
    return forced("GetQuota").value_or(1) != 0;
}

bool IsCloudEnabledForAccount() {
    record("IsCloudEnabledForAccount");
    return forced("IsCloudEnabledForAccount").value_or(state().cloudForAccount) != 0;
}

bool IsCloudEnabledForApp() {
    record("IsCloudEnabledForApp");
    return forced("IsCloudEnabledForApp").value_or(state().cloudForApp) != 0;
}

} // namespace standin::cloud
