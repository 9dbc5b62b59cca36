// Shared test fixture: a freshly reset stand-in runtime before each test, and no gateway left
// behind after it. Works the same whether the library is linked in (native) or is the real
// pnx.dll (Win32).
#pragma once

#include "standin.h"
#include "support/recorded_calls.h"
#include "support/start_trace.h"

#include <gtest/gtest.h>
#include <pnx/steam_gateway.h>

#include <string>
#include <vector>

class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override { standin_reset(); }

    void TearDown() override {
        EXPECT_EQ(violations(), std::vector<std::string>{});
        // Whatever the test left, start and release so the next test begins with no gateway.
        standin_set_init_result(1);
        for (int which = STANDIN_USER_STATS; which <= STANDIN_APPS; ++which) {
            standin_set_interface_present(which, 1);
        }
        if (SteamGateway* gateway = tarvo_steam_init()) {
            gateway->Release();
        }
        EXPECT_EQ(standin_registered_count(), 0);
        standin_reset();
    }

    // Starts a gateway and clears the trace, for tests about what comes after the start.
    static SteamGateway* start() {
        SteamGateway* gateway = tarvo_steam_init();
        EXPECT_NE(gateway, nullptr);
        standin_trace_clear();
        return gateway;
    }
};
