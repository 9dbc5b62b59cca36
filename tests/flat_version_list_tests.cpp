// The flat build's start is told its versions as one run of bytes, joined from the build's version
// constants: each name ended by a NUL, the list by an empty entry, nothing else.
#include "platform/steam_api_flat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FlatVersionList, IsEachVersionNulEndedThenAnEmptyEntry) {
    // The literal's own closing NUL is the empty entry.
    constexpr char kExpected[] = "SteamUtils010\0"
                                 "SteamUser023\0"
                                 "STEAMUSERSTATS_INTERFACE_VERSION012\0"
                                 "STEAMREMOTESTORAGE_INTERFACE_VERSION016\0"
                                 "STEAMAPPS_INTERFACE_VERSION008\0";
    EXPECT_EQ(std::string(kInterfaceVersionList.bytes, sizeof kInterfaceVersionList.bytes),
              std::string(kExpected, sizeof kExpected));
}

} // namespace
