// The build for runtimes of SDK 1.37: each operation asks the runtime for its client, the user
// and the pipe, and the client for the interface at the version of SDK 1.37; without a client it
// answers as without the interface.
#include "support/achievement_identifiers.h"
#include "support/gateway_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

Calls clientCalls() {
    Calls calls;
    for (int32_t i = 0; i < standin_client_call_count(); ++i) {
        calls.emplace_back(standin_client_call(i));
    }
    return calls;
}

// One fetch: the client, the user, the pipe, then `getter`.
Calls fetch(const std::string& getter) {
    return {"SteamInternal_CreateInterface(SteamClient017)", "SteamAPI_GetHSteamUser",
            "SteamAPI_GetHSteamPipe", getter};
}

Calls joined(const std::vector<Calls>& parts) {
    Calls all;
    for (const Calls& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

constexpr const char* kUserStats = "GetISteamUserStats(7, 3, STEAMUSERSTATS_INTERFACE_VERSION011)";
constexpr const char* kRemoteStorage =
    "GetISteamRemoteStorage(7, 3, STEAMREMOTESTORAGE_INTERFACE_VERSION013)";

using ClientBindingTest = GatewayTest;

TEST_F(ClientBindingTest, TheStartFetchesEachInterfaceThroughTheClientAtItsVersion) {
    standin_client_calls_clear();
    ASSERT_NE(tarvo_steam_init(), nullptr);
    EXPECT_EQ(trace(), fullStartTrace());
    EXPECT_EQ(clientCalls(),
              joined({fetch("GetISteamApps(7, 3, STEAMAPPS_INTERFACE_VERSION008)"),
                      fetch("GetISteamUtils(3, SteamUtils008)"), fetch(kUserStats),
                      fetch("GetISteamUser(7, 3, SteamUser019)"), fetch(kRemoteStorage)}));
}

TEST_F(ClientBindingTest, EachOperationFetchesItsInterfaceAfresh) {
    for (const char* identifier : kAchievementIdentifiers) {
        standin_set_achievement(identifier, 1, 0, "name", "desc");
    }
    SteamGateway* gateway = start();
    standin_queue_stats_received(480, 1);
    gateway->RunCallbacks(); // the stats arrive
    standin_client_calls_clear();
    EXPECT_TRUE(gateway->UnlockAchievement(7));
    EXPECT_EQ(clientCalls(), joined({fetch(kUserStats), fetch(kUserStats)}))
        << "SetAchievement and StoreStats each on an interface fetched for it";

    for (const char* name : {"a.sav", "b.sav"}) {
        standin_client_calls_clear();
        EXPECT_TRUE(gateway->CloudFileWrite(name, "x", 1));
        EXPECT_EQ(clientCalls(), fetch(kRemoteStorage)) << name;
    }
}

// A runtime whose client is not there: every operation answers its failure value, as for a
// runtime without the interfaces, and nothing reaches a getter.
TEST_F(ClientBindingTest, WithoutAClientEveryOperationFails) {
    standin_set_interface_present(STANDIN_CLIENT, 0);
    standin_client_calls_clear();
    SteamGateway* gateway = tarvo_steam_init();
    ASSERT_NE(gateway, nullptr);
    gateway->RunCallbacks();
    EXPECT_STREQ(gateway->GetLanguage(), "");
    EXPECT_FALSE(gateway->UnlockAchievement(7));
    EXPECT_FALSE(gateway->IsCloudAvailable());
    EXPECT_FALSE(gateway->CloudFileWrite("a.sav", "x", 1));
    char buffer[4] = {};
    EXPECT_EQ(gateway->CloudFileRead("a.sav", buffer, 4), 0);
    EXPECT_EQ(gateway->GetCloudFileCount(), 0);
    for (const std::string& call : clientCalls()) {
        EXPECT_EQ(call, "SteamInternal_CreateInterface(SteamClient017)");
    }
    standin_set_interface_present(STANDIN_CLIENT, 1);
}

} // namespace
