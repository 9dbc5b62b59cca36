// Where ISteamRemoteStorage's methods sit in the runtime's table. Valve inserted methods three
// times between SDK 1.11x and 1.36, so the nine methods the library calls live at one of four
// sets of slots. A runtime tells which by the one remote-storage interface version its image
// holds; one that does not tell gets the default layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pnx {

struct RemoteStorageLayout {
    char name;            // 'A' to 'D'
    int32_t firstVersion; // the interface versions (STEAMREMOTESTORAGE_INTERFACE_VERSION0NN)
    int32_t lastVersion;  // that lay their table out this way
    // Slots, counted from 0 as the runtime's compiler lays the table out.
    uint8_t fileWrite;
    uint8_t fileRead;
    uint8_t fileDelete;
    uint8_t getFileTimestamp;
    uint8_t getFileCount;
    uint8_t getFileNameAndSize;
    uint8_t getQuota;
    uint8_t isCloudEnabledForAccount;
    uint8_t isCloudEnabledForApp;
};

inline constexpr std::size_t kRemoteStorageLayoutCount = 4;

// A: SDK 1.11x, B: 1.12 to 1.19x, C: 1.20 to 1.34, D: 1.35 and 1.36.
inline constexpr RemoteStorageLayout kRemoteStorageLayouts[kRemoteStorageLayoutCount] = {
    {'A', 3, 3, 0, 1, 3, 8, 9, 10, 11, 12, 13},
    {'B', 4, 7, 0, 1, 3, 9, 11, 12, 13, 14, 15},
    {'C', 8, 12, 0, 1, 3, 13, 15, 16, 17, 18, 19},
    {'D', 13, 13, 0, 1, 6, 16, 18, 19, 20, 21, 22},
};

// The layout for an interface version, or null for a version no layout covers.
const RemoteStorageLayout* remoteStorageLayoutForVersion(int32_t version);

// The layout used when the runtime does not tell: C unless the build names another
// (PNX_DEFAULT_REMOTE_STORAGE_LAYOUT).
const RemoteStorageLayout& defaultRemoteStorageLayout();

// Looks through a runtime's bytes (one section at a time) for
// "STEAMREMOTESTORAGE_INTERFACE_VERSION" followed by three digits and a NUL byte.
class RemoteStorageVersionSearch {
public:
    void scan(const unsigned char* bytes, std::size_t size);

    // The version number when every occurrence found carries the same one; -1 when none was
    // found or two different numbers were.
    [[nodiscard]] int32_t onlyVersion() const { return seen_ && !conflicting_ ? version_ : -1; }
    [[nodiscard]] bool found() const { return seen_; }
    [[nodiscard]] bool conflicting() const { return conflicting_; }

private:
    int32_t version_ = 0;
    bool seen_ = false;
    bool conflicting_ = false;
};

// The rule: the layout of the one version the runtime holds, else the default.
const RemoteStorageLayout& chooseRemoteStorageLayout(const RemoteStorageVersionSearch& search);

} // namespace pnx
