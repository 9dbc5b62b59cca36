/*
 * Maps remote-storage interface versions to table layouts, fixes the default layout at compile
 * time, and scans runtime bytes for the version string. One RemoteStorageVersionSearch gathers
 * matches across successive scan calls, one per section. The first match sets its version, and any
 * different number marks it conflicting. chooseRemoteStorageLayout falls back to the default when
 * nothing was found, numbers conflict, or no layout covers the version.
 */
#include "platform/remote_storage_layout.h"

#include <cstring>

// The build names the default layout (CMake option PNX_DEFAULT_REMOTE_STORAGE_LAYOUT).
#ifndef PNX_DEFAULT_REMOTE_STORAGE_LAYOUT
#define PNX_DEFAULT_REMOTE_STORAGE_LAYOUT 'C' // NOLINT(cppcoreguidelines-macro-usage)
#endif

namespace pnx {

namespace {

constexpr char kVersionPrefix[] = "STEAMREMOTESTORAGE_INTERFACE_VERSION";
// sizeof counts the terminating NUL, so one is subtracted.
constexpr std::size_t kPrefixLength = sizeof kVersionPrefix - 1;
constexpr std::size_t kDigits = 3;

// The index of the layout named `name`, or kRemoteStorageLayoutCount for none.
constexpr std::size_t layoutIndex(char name) {
    std::size_t index = 0;
    while (index < kRemoteStorageLayoutCount && kRemoteStorageLayouts[index].name != name) {
        ++index;
    }
    return index;
}

// If the macro names no layout, layoutIndex returns the count and the static_assert stops the
// build.
constexpr std::size_t kDefaultLayout = layoutIndex(PNX_DEFAULT_REMOTE_STORAGE_LAYOUT);
static_assert(kDefaultLayout < kRemoteStorageLayoutCount,
              "PNX_DEFAULT_REMOTE_STORAGE_LAYOUT must be 'A', 'B', 'C' or 'D'");

bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

} // namespace

const RemoteStorageLayout* remoteStorageLayoutForVersion(int32_t version) {
    for (const RemoteStorageLayout& layout : kRemoteStorageLayouts) {
        if (version >= layout.firstVersion && version <= layout.lastVersion) {
            return &layout;
        }
    }
    return nullptr;
}

const RemoteStorageLayout& defaultRemoteStorageLayout() {
    return kRemoteStorageLayouts[kDefaultLayout];
}

void RemoteStorageVersionSearch::scan(const unsigned char* bytes, std::size_t size) {
    // The prefix, three digits and a NUL: a shorter block cannot hold a match.
    const std::size_t needed = kPrefixLength + kDigits + 1;
    if (bytes == nullptr || size < needed) {
        return;
    }
    // This is the last start at which a whole match still fits, so the memcmp and digit reads stay
    // inside size.
    const unsigned char* const last = bytes + (size - needed);
    const unsigned char* at = bytes;
    while (at <= last) {
        const auto* found = static_cast<const unsigned char*>(
            std::memchr(at, kVersionPrefix[0], static_cast<std::size_t>(last - at) + 1));
        if (found == nullptr) {
            return;
        }
        // Resuming one byte past the candidate lets an overlapping candidate still be tried.
        at = found + 1;
        if (std::memcmp(found, kVersionPrefix, kPrefixLength) != 0) {
            continue;
        }
        const unsigned char* digits = found + kPrefixLength;
        if (!isDigit(digits[0]) || !isDigit(digits[1]) || !isDigit(digits[2]) ||
            digits[kDigits] != '\0') {
            continue;
        }
        // For example, "013" gives 0*100 + 1*10 + 3 = 13.
        const int32_t version =
            (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
        if (!seen_) {
            version_ = version;
            seen_ = true;
        } else if (version != version_) {
            conflicting_ = true;
        }
    }
}

const RemoteStorageLayout& chooseRemoteStorageLayout(const RemoteStorageVersionSearch& search) {
    // onlyVersion's -1 falls in no layout's range, so it also yields null and the default.
    const RemoteStorageLayout* told = remoteStorageLayoutForVersion(search.onlyVersion());
    return told != nullptr ? *told : defaultRemoteStorageLayout();
}

} // namespace pnx
