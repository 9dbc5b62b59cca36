// Remote storage from version 014 on writes its quota in 64 bits; the library keeps 32-bit sizes
// and narrows what it is given: never wrapping to a negative or smaller size.
#include "platform/remote_storage.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RemoteStorageQuota, SixtyFourBitSizesNarrowWithoutWrapping) {
    struct Case {
        uint64_t size;
        int32_t narrowed;
    };
    const Case cases[] = {
        {0, 0},
        {1048576, 1048576},
        {INT32_MAX, INT32_MAX},
        {uint64_t{INT32_MAX} + 1, INT32_MAX}, // would wrap to INT32_MIN
        {uint64_t{1} << 32, INT32_MAX},       // would wrap to 0
        {(uint64_t{1} << 32) + 5, INT32_MAX}, // would wrap to 5
        {UINT64_MAX, INT32_MAX},              // would wrap to -1
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(pnx::narrowedSize(testCase.size), testCase.narrowed) << testCase.size;
    }
}

} // namespace
