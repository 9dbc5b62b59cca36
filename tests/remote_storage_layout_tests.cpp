// The remote-storage layouts: which interface versions each covers, and the rule that finds the
// one version a runtime's image holds.
#include "support/remote_storage_regions.h"

#include "platform/remote_storage_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using pnx::chooseRemoteStorageLayout;
using pnx::defaultRemoteStorageLayout;
using pnx::namedRemoteStorage;
using pnx::NamedRemoteStorage;
using pnx::RemoteStorageLayout;
using pnx::remoteStorageLayoutForVersion;
using pnx::remoteStorageVersionNumber;
using pnx::RemoteStorageVersionSearch;

namespace {

// The interface versions at the edges of each layout's range, and just outside all of them.
TEST(RemoteStorageLayouts, EachVersionFromThreeToThirteenHasItsLayout) {
    const std::pair<int32_t, char> cases[] = {{0, '-'},  {2, '-'},  {3, 'A'},  {4, 'B'},
                                              {7, 'B'},  {8, 'C'},  {12, 'C'}, {13, 'D'},
                                              {14, '-'}, {-1, '-'}, {999, '-'}};
    for (const auto& [version, layout] : cases) {
        const RemoteStorageLayout* found = remoteStorageLayoutForVersion(version);
        EXPECT_EQ(found != nullptr ? found->name : '-', layout) << "version " << version;
    }
    EXPECT_EQ(defaultRemoteStorageLayout().name, 'C');
}

// A build that names its version: the table's layout for 003 to 013, D's slots for 014 to 016
// with GetQuota's 64-bit sizes, nothing past them; a search still finds only the table's.
TEST(RemoteStorageLayouts, ANamedVersionTakesItsSlotsAndQuotaWidth) {
    struct Case {
        int32_t version;
        char layout; // '-' for none
        bool quotaIn64Bits;
    };
    const Case cases[] = {{2, '-', false},  {3, 'A', false},  {12, 'C', false}, {13, 'D', false},
                          {14, 'D', true},  {15, 'D', true},  {16, 'D', true},  {17, '-', false},
                          {-1, '-', false}, {999, '-', false}};
    for (const Case& testCase : cases) {
        const NamedRemoteStorage named = namedRemoteStorage(testCase.version);
        EXPECT_EQ(named.layout != nullptr ? named.layout->name : '-', testCase.layout)
            << "version " << testCase.version;
        EXPECT_EQ(named.quotaIn64Bits, testCase.quotaIn64Bits) << "version " << testCase.version;
        if (testCase.version > 13) {
            EXPECT_EQ(remoteStorageLayoutForVersion(testCase.version), nullptr)
                << "version " << testCase.version << " is never searched for";
        }
    }
}

// The version a build names is read from its interface name: three digits after the prefix and
// nothing else.
TEST(RemoteStorageLayouts, TheVersionIsReadFromTheInterfaceName) {
    const std::pair<const char*, int32_t> cases[] = {
        {"STEAMREMOTESTORAGE_INTERFACE_VERSION016", 16},
        {"STEAMREMOTESTORAGE_INTERFACE_VERSION013", 13},
        {"STEAMREMOTESTORAGE_INTERFACE_VERSION003", 3},
        {"STEAMREMOTESTORAGE_INTERFACE_VERSION01", -1},
        {"STEAMREMOTESTORAGE_INTERFACE_VERSION0160", -1},
        {"STEAMREMOTESTORAGE_INTERFACE_VERSION01a", -1},
        {"STEAMREMOTESTORAGE_INTERFACE_VERSION", -1},
        {"STEAMUSERSTATS_INTERFACE_VERSION012", -1},
        {"", -1},
    };
    for (const auto& [name, version] : cases) {
        EXPECT_EQ(remoteStorageVersionNumber(name), version) << name;
    }
}

// Each region of the table searched alone, as one section of a runtime's image: the version found
// and the layout chosen. The bytes are copied to a buffer of exactly their size, so a search that
// read one byte past the region would be seen by AddressSanitizer.
TEST(RemoteStorageVersionSearch, EachRegionGivesItsLayout) {
    for (const RemoteStorageRegion& region : remoteStorageRegions()) {
        SCOPED_TRACE(region.what);
        const std::vector<unsigned char> bytes(region.bytes.begin(), region.bytes.end());
        RemoteStorageVersionSearch search;
        search.scan(bytes.data(), bytes.size());
        EXPECT_EQ(search.onlyVersion(), region.version);
        EXPECT_EQ(chooseRemoteStorageLayout(search).name, region.layout);
    }
}

// A runtime's sections are searched one after the other into one search: versions found in
// different sections count together, and a string is never pieced together across two.
TEST(RemoteStorageVersionSearch, SectionsCountTogetherButNeverJoin) {
    const std::string v013 = remoteStorageVersionString("013");
    const std::string v007 = remoteStorageVersionString("007");
    const std::string prefix = remoteStorageVersionText("");
    struct Case {
        const char* what;
        std::vector<std::string> sections;
        char layout;
    };
    const Case cases[] = {
        {"one version in two sections", {v013, "x" + v013}, 'D'},
        {"two versions in two sections", {v013, v007}, 'C'},
        {"a string cut between two sections", {"x" + prefix, "007" + std::string(1, '\0')}, 'C'},
        {"an empty section, then a version", {"", v007}, 'B'},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        RemoteStorageVersionSearch search;
        for (const std::string& section : testCase.sections) {
            const std::vector<unsigned char> bytes(section.begin(), section.end());
            search.scan(bytes.data(), bytes.size());
        }
        EXPECT_EQ(chooseRemoteStorageLayout(search).name, testCase.layout);
    }
}

} // namespace
