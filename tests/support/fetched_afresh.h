// The builds whose library defines the accessors itself (the SDK 1.37 build, through the
// runtime's client, and the flat build, through the one getter) keep no interface between
// operations: each operation fetches its own afresh, and nothing outlives a Release. One test
// body for both builds: each build's suite instantiates it with what one fetch is there, the
// client calls it makes for user stats and for remote storage.
#pragma once

#include "support/achievement_identifiers.h"
#include "support/gateway_fixture.h"
#include "support/recorded_calls.h"

#include <gtest/gtest.h>
#include <pnx/steam_gateway.h>

#include <string>
#include <vector>

// Build gives `static std::vector<std::string> userStatsFetch()` and `remoteStorageFetch()`.
template <class Build> class FetchedAfreshTest : public GatewayTest {};

TYPED_TEST_SUITE_P(FetchedAfreshTest);

TYPED_TEST_P(FetchedAfreshTest, EachOperationFetchesItsInterfaceAfresh) {
    const std::vector<std::string> userStats = TypeParam::userStatsFetch();
    const std::vector<std::string> remoteStorage = TypeParam::remoteStorageFetch();
    for (const char* identifier : kAchievementIdentifiers) {
        standin_set_achievement(identifier, 1, 0, "name", "desc");
    }
    SteamGateway* gateway = GatewayTest::start();
    standin_queue_stats_received(480, 1);
    gateway->RunCallbacks(); // the stats arrive
    standin_client_calls_clear();
    EXPECT_TRUE(gateway->UnlockAchievement(7));
    std::vector<std::string> twice = userStats;
    twice.insert(twice.end(), userStats.begin(), userStats.end());
    EXPECT_EQ(clientCalls(), twice)
        << "SetAchievement and StoreStats each on an interface fetched for it";

    for (const char* name : {"a.sav", "b.sav"}) {
        standin_client_calls_clear();
        EXPECT_TRUE(gateway->CloudFileWrite(name, "x", 1));
        EXPECT_EQ(clientCalls(), remoteStorage) << name;
    }

    // Nothing outlives a release: a new start fetches again.
    gateway->Release();
    standin_client_calls_clear();
    gateway = tarvo_steam_init();
    ASSERT_NE(gateway, nullptr);
    standin_client_calls_clear();
    EXPECT_EQ(gateway->GetCloudFileCount(), 2);
    char buffer[2] = {};
    EXPECT_EQ(gateway->CloudFileRead("a.sav", buffer, 2), 1);
    EXPECT_EQ(clientCalls(), remoteStorage);
}

REGISTER_TYPED_TEST_SUITE_P(FetchedAfreshTest, EachOperationFetchesItsInterfaceAfresh);
