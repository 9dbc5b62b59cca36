// The build for runtimes of SDK 1.37: each operation asks the runtime for its client, the user
// and the pipe, and the client for the interface at the version of SDK 1.37; without a client it
// answers as without the interface.
#include "support/fetched_afresh.h"
#include "support/gateway_fixture.h"
#include "support/recorded_calls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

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

// One fetch in this build, for the test both builds share.
struct ClientBuild {
    static Calls userStatsFetch() { return fetch(kUserStats); }
    static Calls remoteStorageFetch() { return fetch(kRemoteStorage); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(ClientBuild, FetchedAfreshTest, ClientBuild);

TEST_F(ClientBindingTest, TheStartFetchesEachInterfaceThroughTheClientAtItsVersion) {
    standin_client_calls_clear();
    ASSERT_NE(tarvo_steam_init(), nullptr);
    EXPECT_EQ(trace(), fullStartTrace());
    EXPECT_EQ(clientCalls(),
              joined({fetch("GetISteamApps(7, 3, STEAMAPPS_INTERFACE_VERSION008)"),
                      fetch("GetISteamUtils(3, SteamUtils008)"), fetch(kUserStats),
                      fetch("GetISteamUser(7, 3, SteamUser019)"), fetch(kRemoteStorage)}));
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
