// The bounded copy into the gateway's and the table's fixed text fields.
#include "common/bounded_copy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

using pnx::copyBounded;

namespace {

TEST(BoundedCopy, FillsTheFieldAndAlwaysTerminates) {
    struct Case {
        const char* source;
        std::string stored;
    };
    const std::string seven(7, 'x');
    const std::string eight(8, 'y');
    for (const Case& testCase : {Case{"", ""}, Case{"ab", "ab"}, Case{seven.c_str(), seven},
                                 Case{eight.c_str(), std::string(7, 'y')}, Case{nullptr, ""}}) {
        char field[8];
        std::memset(field, '#', sizeof field);
        copyBounded(field, sizeof field, testCase.source);
        EXPECT_EQ(std::string(field), testCase.stored);
        for (std::size_t i = testCase.stored.size(); i < sizeof field; ++i) {
            EXPECT_EQ(field[i], '\0') << "byte " << i;
        }
    }
}

} // namespace
