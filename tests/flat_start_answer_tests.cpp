// The flat build takes a start as started only when the runtime's SteamInternal_SteamAPI_Init
// answered 0 (OK). Its other answers, 1 (failed), 2 (no Steam client), 3 (a version is not
// served) and any a later runtime may add, leave the game without a gateway, as every build's
// failed start does: null, and nothing asked of the runtime after the start.
//
// The stand-in answers 0 or 1 as scripted (and 3 only for a version it does not serve, which the
// library never names), so the other answers reach the library through the linker: this suite
// is linked with --wrap=SteamInternal_SteamAPI_Init (native only), and the wrap below runs the
// stand-in's own start, scripted to fail, then hands the library the case's answer.
#include "support/gateway_fixture.h"
#include "support/recorded_calls.h"

#include <gtest/gtest.h>
#include <pnx/steam_gateway.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<int32_t> answerGiven; // what the wrap answers; unset, the stand-in's own answer
int32_t startsSeen = 0;

} // namespace

// The wrap and the stand-in's start it calls on to, by the names the linker gives them.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" {
int32_t __real_SteamInternal_SteamAPI_Init(const char* versions, char (*error)[1024]);

int32_t __wrap_SteamInternal_SteamAPI_Init(const char* versions, char (*error)[1024]) {
    ++startsSeen;
    const int32_t answer = __real_SteamInternal_SteamAPI_Init(versions, error);
    return answerGiven.value_or(answer);
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)

namespace {

constexpr const char* kStart =
    "SteamInternal_SteamAPI_Init(SteamUtils010, SteamUser023, STEAMUSERSTATS_INTERFACE_VERSION012, "
    "STEAMREMOTESTORAGE_INTERFACE_VERSION016, STEAMAPPS_INTERFACE_VERSION008)";

class FlatStartAnswerTest : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        answerGiven.reset();
        startsSeen = 0;
    }
    void TearDown() override {
        answerGiven.reset();
        GatewayTest::TearDown();
    }
};

TEST_F(FlatStartAnswerTest, OnlyAStartAnswering0IsStarted) {
    struct Case {
        int32_t answer;
        const char* meaning;
    };
    const Case cases[] = {
        {1, "failed"},
        {2, "no Steam client"},
        {3, "a version is not served"},
        {4, "none the SDK names, so not OK either"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::to_string(testCase.answer) + ", " + testCase.meaning);
        standin_set_init_result(0); // the stand-in does not start either
        answerGiven = testCase.answer;
        startsSeen = 0;
        standin_trace_clear();
        standin_client_calls_clear();
        EXPECT_EQ(tarvo_steam_init(), nullptr);
        EXPECT_EQ(startsSeen, 1) << "the library's start went through the wrap";
        EXPECT_EQ(clientCalls(), std::vector<std::string>{kStart}) << "nothing fetched";
        EXPECT_EQ(trace(), std::vector<std::string>{"SteamAPI_Init"})
            << "nothing reached the runtime after the start, no shutdown either";
        EXPECT_EQ(standin_registered_count(), 0);
    }

    // After them, a start answering 0 is a start like any other.
    standin_set_init_result(1);
    answerGiven = 0;
    standin_trace_clear();
    SteamGateway* gateway = tarvo_steam_init();
    ASSERT_NE(gateway, nullptr);
    EXPECT_EQ(trace(), fullStartTrace());
    gateway->Release();
}

} // namespace
