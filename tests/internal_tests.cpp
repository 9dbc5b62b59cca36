// The library's insides that the game cannot see: construction of the gateway instance, the
// bounded copy and the log sink.
#include "support/gateway_fixture.h"

#include "cloud/log_sink.h"
#include "gateway/bounded_copy.h"
#include "gateway/gateway_instance.h"

#include <cstring>
#include <string>

namespace {

TEST_F(GatewayTest, FailedStartLeavesAFreshGatewayAsTheInstance) {
    standin_set_init_result(0);
    ASSERT_EQ(gatewayInstance, nullptr);
    EXPECT_EQ(tarvo_steam_init(), nullptr);
    ASSERT_NE(gatewayInstance, nullptr);
    EXPECT_FALSE(gatewayInstance->started);
    EXPECT_EQ(gatewayInstance->tracker, nullptr);
    for (char byte : gatewayInstance->language) {
        ASSERT_EQ(byte, '\0');
    }
    SteamGateway* failed = gatewayInstance;
    standin_set_init_result(1);
    EXPECT_EQ(tarvo_steam_init(), failed) << "the retry runs on the same gateway";
    // Releasing the gateway the retry started must clear the instance pointer, so nothing outlives
    // the test.
    failed->Release();
    EXPECT_EQ(gatewayInstance, nullptr);
}

TEST(BoundedCopy, FillsTheFieldAndAlwaysTerminates) {
    struct Case {
        const char* source;
        std::string stored;
    };
    const std::string seven(7, 'x');
    const std::string eight(8, 'y');
    // With an 8-byte field, seven characters fit beside the terminator, eight are cut to seven,
    // and a null source stores the empty string.
    for (const Case& c : {Case{"", ""}, Case{"ab", "ab"}, Case{seven.c_str(), seven},
                          Case{eight.c_str(), std::string(7, 'y')}, Case{nullptr, ""}}) {
        char field[8];
        // The '#' fill shows which bytes copyBounded wrote: every byte after the stored text must
        // be zero, not just the one terminator.
        std::memset(field, '#', sizeof field);
        copyBounded(field, sizeof field, c.source);
        EXPECT_EQ(std::string(field), c.stored);
        for (std::size_t i = c.stored.size(); i < sizeof field; ++i) {
            EXPECT_EQ(field[i], '\0') << "byte " << i;
        }
    }
}

} // namespace
