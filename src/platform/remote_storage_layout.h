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

// A: SDK 1.11x, B: 1.12 to 1.19x, C: 1.20 to 1.34, D: 1.35 and 1.36 (and 1.37). The versions
// after D's keep its slots (below); a runtime's image is searched for the table's versions only.
inline constexpr RemoteStorageLayout kRemoteStorageLayouts[kRemoteStorageLayoutCount] = {
    {'A', 3, 3, 0, 1, 3, 8, 9, 10, 11, 12, 13},
    {'B', 4, 7, 0, 1, 3, 9, 11, 12, 13, 14, 15},
    {'C', 8, 12, 0, 1, 3, 13, 15, 16, 17, 18, 19},
    {'D', 13, 13, 0, 1, 6, 16, 18, 19, 20, 21, 22},
};

// The layout for an interface version, or null for a version no layout covers: what a search of
// a runtime's image may find.
const RemoteStorageLayout* remoteStorageLayoutForVersion(int32_t version);

// Remote storage 014 to 016 keep layout D's slots; what changed is GetQuota, which from 014 on
// writes 64-bit sizes. No image is searched for these versions: a build that asks for its version
// by name (sdk-1.37/pnx.dll 013, the flat build 016) calls them as this says.
inline constexpr int32_t kFirstQuotaIn64BitsVersion = 14;
inline constexpr int32_t kLastLayoutDVersion = 16;

// How a build that names its remote-storage version calls that interface.
struct NamedRemoteStorage {
    const RemoteStorageLayout* layout; // its slots; null for a version the library cannot call
    bool quotaIn64Bits;                // GetQuota writes 64-bit sizes
};

constexpr NamedRemoteStorage namedRemoteStorage(int32_t version) {
    const RemoteStorageLayout& layoutD = kRemoteStorageLayouts[kRemoteStorageLayoutCount - 1];
    if (version > layoutD.lastVersion && version <= kLastLayoutDVersion) {
        return {&layoutD, version >= kFirstQuotaIn64BitsVersion};
    }
    for (const RemoteStorageLayout& layout : kRemoteStorageLayouts) {
        if (version >= layout.firstVersion && version <= layout.lastVersion) {
            return {&layout, false};
        }
    }
    return {nullptr, false};
}

// The version a remote-storage interface name carries: 16 for
// "STEAMREMOTESTORAGE_INTERFACE_VERSION016"; -1 for a name that is not one (another interface's,
// not three digits).
constexpr int32_t remoteStorageVersionNumber(const char* name) {
    constexpr const char* kPrefix = "STEAMREMOTESTORAGE_INTERFACE_VERSION";
    std::size_t at = 0;
    for (; kPrefix[at] != '\0'; ++at) {
        if (name[at] != kPrefix[at]) {
            return -1;
        }
    }
    int32_t version = 0;
    for (std::size_t digit = 0; digit < 3; ++digit, ++at) {
        if (name[at] < '0' || name[at] > '9') {
            return -1;
        }
        version = version * 10 + (name[at] - '0');
    }
    return name[at] == '\0' ? version : -1;
}

// The remote-storage versions the builds that name theirs ask for, as inspect tells them: their
// bindings check them against the version strings they are given (steam_client.h,
// steam_api_flat.h).
inline constexpr int32_t kClientBuildRemoteStorageVersion = 13;
inline constexpr int32_t kFlatBuildRemoteStorageVersion = 16;

// The layout a build that names its remote-storage version calls, checked as the build is
// compiled: `Version` is the one its interface name carries, `Told` the one inspect tells for the
// build, `QuotaIn64Bits` how the build reads GetQuota's sizes.
template <int32_t Version, int32_t Told, bool QuotaIn64Bits>
constexpr const RemoteStorageLayout& namedRemoteStorageLayout() {
    static_assert(Version == Told,
                  "inspect would tell another version than the one this build asks for");
    static_assert(namedRemoteStorage(Version).quotaIn64Bits == QuotaIn64Bits,
                  "this build reads GetQuota's sizes in another width than the version writes");
    // A version the library cannot call has no layout: taking it stops the build.
    constexpr const RemoteStorageLayout& kLayout = *namedRemoteStorage(Version).layout;
    return kLayout;
}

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
