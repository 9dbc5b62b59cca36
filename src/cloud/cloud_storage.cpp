// The gateway's cloud operations. Each fetches the remote-storage interface afresh; names and
// contents go to Steam as the game gave them. The quota and file count are cached and change
// only in RefreshCloudInfo.
#include "cloud/log_sink.h"
#include "gateway/gateway_instance.h"
#include "platform/remote_storage.h"
#include "steam_api.h"

#include <pnx/steam_gateway.h>

using pnx::gatewayInstance;
using pnx::logFailureLine;
using pnx::RemoteStorage;

// Answers false whenever the process-wide gateway's cached total is zero, for example after a
// refresh that found no started instance or no storage interface.
bool SteamGateway::IsCloudAvailable() {
    const RemoteStorage storage(SteamRemoteStorage());
    if (!storage.present()) {
        return false;
    }
    // Both switches are asked before either answer is looked at.
    const bool enabledForApp = storage.IsCloudEnabledForApp();
    const bool enabledForAccount = storage.IsCloudEnabledForAccount();
    return enabledForApp && enabledForAccount && gatewayInstance != nullptr &&
           gatewayInstance->cloudTotalBytes > 0;
}

void SteamGateway::RefreshCloudInfo() {
    // Cleared before any check, so a refresh that bails out leaves zero quota and zero files:
    // IsCloudAvailable then answers false and GetCloudFileNameAndSize refuses every index.
    cloudTotalBytes = 0;
    cloudAvailableBytes = 0;
    cloudFileCount = 0;
    // Tests the process-wide instance's started flag, not this gateway's, yet writes this
    // gateway's cache.
    if (gatewayInstance == nullptr || !gatewayInstance->started) {
        return;
    }
    const RemoteStorage storage(SteamRemoteStorage());
    if (!storage.present()) {
        return;
    }
    int32_t totalBytes = 0;
    int32_t availableBytes = 0;
    // Its return value is ignored, so whatever Steam leaves in the two outputs is cached; outputs
    // it leaves unwritten stay 0.
    storage.GetQuota(&totalBytes, &availableBytes); // outputs count whatever it answers
    cloudTotalBytes = totalBytes;
    cloudAvailableBytes = availableBytes;
    cloudFileCount = storage.GetFileCount();
}

int32_t SteamGateway::GetCloudFileCount() { return cloudFileCount; }

const char* SteamGateway::GetCloudFileNameAndSize(int32_t index, int32_t* size) {
    if (index < 0 || size == nullptr) {
        return nullptr;
    }
    const RemoteStorage storage(SteamRemoteStorage());
    // The index is bounded by the count cached at the last refresh, not the live count. A file
    // written since then is unreachable until RefreshCloudInfo runs again.
    if (!storage.present() || index >= cloudFileCount) {
        return nullptr;
    }
    return storage.GetFileNameAndSize(index, size);
}

int64_t SteamGateway::GetCloudFileTimestamp(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    const RemoteStorage storage(SteamRemoteStorage());
    if (!storage.present()) {
        return 0;
    }
    return storage.GetFileTimestamp(name);
}

bool SteamGateway::CloudFileWrite(const char* name, const void* data, int32_t size) {
    // A null data pointer with a size of 0 or less still reaches Steam.
    if (name == nullptr || (data == nullptr && size > 0)) {
        return false;
    }
    const RemoteStorage storage(SteamRemoteStorage());
    if (!storage.present()) {
        return false;
    }
    if (storage.FileWrite(name, data, size)) {
        return true;
    }
    logFailureLine("Steam::FileWrite failed.");
    return false;
}

int32_t SteamGateway::CloudFileRead(const char* name, void* buffer, int32_t size) {
    if (name == nullptr || (buffer == nullptr && size > 0)) {
        return 0;
    }
    const RemoteStorage storage(SteamRemoteStorage());
    if (!storage.present()) {
        return 0;
    }
    const int32_t result = storage.FileRead(name, buffer, size);
    // Only 0 counts as failure and is logged, so a negative answer reaches the caller unlogged.
    if (result != 0) {
        return result; // negative answers pass through unchanged
    }
    logFailureLine("Steam::FileRead failed.");
    return 0;
}

bool SteamGateway::CloudFileDelete(const char* name) {
    if (name == nullptr) {
        return false;
    }
    const RemoteStorage storage(SteamRemoteStorage());
    if (!storage.present()) {
        return false;
    }
    return storage.FileDelete(name);
}
