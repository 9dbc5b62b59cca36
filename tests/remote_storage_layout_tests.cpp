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
using pnx::RemoteStorageLayout;
using pnx::remoteStorageLayoutForVersion;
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
