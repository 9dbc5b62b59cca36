// The flat build: the start names exactly the versions the library asks for, and
// each operation asks for the user and then the runtime's one getter for its interface at that
// version; when the start fails or the getter answers null, the operation answers as without
// the interface.
#include "support/fetched_afresh.h"
#include "support/gateway_fixture.h"
#include "support/recorded_calls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// One fetch: the user, then the getter for `version`.
Calls fetch(const std::string& version) {
    return {"SteamAPI_GetHSteamUser",
            "SteamInternal_FindOrCreateUserInterface(7, " + version + ")"};
}

Calls joined(const std::vector<Calls>& parts) {
    Calls all;
    for (const Calls& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

constexpr const char* kStart =
    "SteamInternal_SteamAPI_Init(SteamUtils010, SteamUser023, STEAMUSERSTATS_INTERFACE_VERSION012, "
    "STEAMREMOTESTORAGE_INTERFACE_VERSION016, STEAMAPPS_INTERFACE_VERSION008)";
constexpr const char* kUserStats = "STEAMUSERSTATS_INTERFACE_VERSION012";
constexpr const char* kRemoteStorage = "STEAMREMOTESTORAGE_INTERFACE_VERSION016";

using FlatBindingTest = GatewayTest;

// One fetch in this build, for the test both builds share.
struct FlatBuild {
    static Calls userStatsFetch() { return fetch(kUserStats); }
    static Calls remoteStorageFetch() { return fetch(kRemoteStorage); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(FlatBuild, FetchedAfreshTest, FlatBuild);

TEST_F(FlatBindingTest, TheStartNamesItsVersionsThenFetchesEachInterfaceThroughTheGetter) {
    standin_client_calls_clear();
    ASSERT_NE(tarvo_steam_init(), nullptr);
    EXPECT_EQ(trace(), fullStartTrace());
    EXPECT_EQ(clientCalls(), joined({{kStart},
                                     fetch("STEAMAPPS_INTERFACE_VERSION008"),
                                     fetch("SteamUtils010"),
                                     fetch(kUserStats),
                                     fetch("SteamUser023"),
                                     fetch(kRemoteStorage)}));
}

// A start the runtime refuses is a failed start: null, as in every build, and nothing fetched.
TEST_F(FlatBindingTest, AFailedStartFetchesNothing) {
    standin_set_init_result(0);
    standin_client_calls_clear();
    EXPECT_EQ(tarvo_steam_init(), nullptr);
    EXPECT_EQ(clientCalls(), Calls{kStart});
    EXPECT_EQ(trace(), Trace{"SteamAPI_Init"});
}

// The getter answering null for an interface: that operation answers its failure value, the
// others go on.
TEST_F(FlatBindingTest, AGetterAnsweringNullFailsOnlyItsOperations) {
    standin_set_interface_present(STANDIN_REMOTE_STORAGE, 0);
    SteamGateway* gateway = tarvo_steam_init();
    ASSERT_NE(gateway, nullptr);
    EXPECT_FALSE(gateway->IsCloudAvailable());
    EXPECT_FALSE(gateway->CloudFileWrite("a.sav", "x", 1));
    EXPECT_EQ(gateway->GetCloudFileCount(), 0);
    EXPECT_STREQ(gateway->GetLanguage(), "english");
    standin_client_calls_clear();
    EXPECT_FALSE(gateway->CloudFileDelete("a.sav"));
    EXPECT_EQ(clientCalls(), fetch(kRemoteStorage));
}

} // namespace
