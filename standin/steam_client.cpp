// ISteamClient (SteamClient017), as runtimes of SDK 1.37 hand it out through
// SteamInternal_CreateInterface, and the handles that go with it. The client hands out each
// interface by its version string, the one object of that interface whatever version names it
// (the stand-in's tables are the same in every version it knows), except remote storage, whose
// version names the layout. A getter reached with a version it does not know, or with handles it
// did not give, answers null and says why.
//
// A getter with a version it knows is recorded in the trace as the accessor it stands for
// ("SteamUserStats", ...), so a session reads the same whichever way pnx.dll reached the
// interfaces; the client's own calls (the client asked for, the handles, each getter with its
// arguments) are recorded apart, in the client calls (standin_client_call).
#include "steam_client.h"
#include "call_trace.h"
#include "client_calls.h"
#include "interface_versions.h"
#include "interfaces.h"
#include "runtime.h"
#include "runtime_role.h"

#include <cstring>
#include <optional>
#include <string>

namespace standin {
namespace {

// Whether `version` is `prefix` with a number from `first` to `last`.
bool isVersion(const char* version, const char* prefix, int first, int last) {
    const int number = versionNumber(version, prefix);
    return number >= first && number <= last;
}

// What Valve's runtime pumps once per SteamAPI_RunCallbacks; nothing to do here.
class Controller final : public contract::ISteamController {
public:
    bool Init() override { return strayCall("ISteamController", 0, "Init"); }
    bool Shutdown() override { return strayCall("ISteamController", 1, "Shutdown"); }
    bool RunFrame() override { return true; }
};

Controller controller;

class Client final : public contract::ISteamClient {
public:
    int32_t CreateSteamPipe() override { return createSteamPipe(); }
    bool BReleaseSteamPipe(int32_t pipe) override { return releaseSteamPipe(pipe); }
    int32_t ConnectToGlobalUser(int32_t pipe) override { return connectToGlobalUser(pipe); }
    int32_t CreateLocalUser(int32_t* /*pipe*/, int32_t /*accountType*/) override {
        return strayCall("ISteamClient", 3, "CreateLocalUser");
    }
    void ReleaseUser(int32_t pipe, int32_t user) override { releaseUser(pipe, user); }
    contract::ISteamUser* GetISteamUser(int32_t user, int32_t pipe, const char* version) override {
        return static_cast<contract::ISteamUser*>(
            handOut("GetISteamUser", user, pipe, version, isVersion(version, "SteamUser", 14, 19),
                    "SteamUser", Interface::User, userInterface()));
    }
    void* GetISteamGameServer(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 6, "GetISteamGameServer");
    }
    void SetLocalIPBinding(uint32_t /*ip*/, uint16_t /*port*/) override {
        strayCall("ISteamClient", 7, "SetLocalIPBinding");
    }
    void* GetISteamFriends(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 8, "GetISteamFriends");
    }
    contract::ISteamUtils* GetISteamUtils(int32_t pipe, const char* version) override {
        return static_cast<contract::ISteamUtils*>(handOut(
            "GetISteamUtils", std::nullopt, pipe, version, isVersion(version, "SteamUtils", 5, 8),
            "SteamUtils", Interface::Utils, utilsInterface()));
    }
    void* GetISteamMatchmaking(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 10, "GetISteamMatchmaking");
    }
    void* GetISteamMatchmakingServers(int32_t /*user*/, int32_t /*pipe*/,
                                      const char* /*v*/) override {
        return strayCall("ISteamClient", 11, "GetISteamMatchmakingServers");
    }
    void* GetISteamGenericInterface(int32_t /*user*/, int32_t /*pipe*/,
                                    const char* /*v*/) override {
        return strayCall("ISteamClient", 12, "GetISteamGenericInterface");
    }
    contract::ISteamUserStats* GetISteamUserStats(int32_t user, int32_t pipe,
                                                  const char* version) override {
        return static_cast<contract::ISteamUserStats*>(
            handOut("GetISteamUserStats", user, pipe, version,
                    isVersion(version, "STEAMUSERSTATS_INTERFACE_VERSION", 8, 11), "SteamUserStats",
                    Interface::UserStats, userStatsInterface()));
    }
    void* GetISteamGameServerStats(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 14, "GetISteamGameServerStats");
    }
    contract::ISteamApps* GetISteamApps(int32_t user, int32_t pipe, const char* version) override {
        return static_cast<contract::ISteamApps*>(
            handOut("GetISteamApps", user, pipe, version,
                    isVersion(version, "STEAMAPPS_INTERFACE_VERSION", 4, 8), "SteamApps",
                    Interface::Apps, appsInterface()));
    }
    void* GetISteamNetworking(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 16, "GetISteamNetworking");
    }
    void* GetISteamRemoteStorage(int32_t user, int32_t pipe, const char* version) override {
        void* layout = remoteStorageForVersion(version);
        return handOut("GetISteamRemoteStorage", user, pipe, version, layout != nullptr,
                       "SteamRemoteStorage", Interface::RemoteStorage, layout);
    }
    void* GetISteamScreenshots(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 18, "GetISteamScreenshots");
    }
    void Unnamed19() override { strayCall("ISteamClient", 19, "(unnamed)"); }
    uint32_t GetIPCCallCount() override {
        valveRuntimeOnly("ISteamClient", 20, "GetIPCCallCount");
        return 0;
    }
    void SetWarningMessageHook(void* /*function*/) override {
        valveRuntimeOnly("ISteamClient", 21, "SetWarningMessageHook");
        noteClientCall("SetWarningMessageHook");
    }
    bool BShutdownIfAllPipesClosed() override { return shutdownIfAllPipesClosed(22); }
    void* GetISteamHTTP(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 23, "GetISteamHTTP");
    }
    void* GetISteamUnifiedMessages(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 24, "GetISteamUnifiedMessages");
    }
    contract::ISteamController* GetISteamController(int32_t user, int32_t pipe,
                                                    const char* version) override {
        valveRuntimeOnly("ISteamClient", 25, "GetISteamController");
        noteClientCall(getterCall("GetISteamController", user, pipe, version));
        return isVersion(version, "SteamController", 3, 3) ? &controller : nullptr;
    }
    void* GetISteamUGC(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 26, "GetISteamUGC");
    }
    void* GetISteamAppList(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 27, "GetISteamAppList");
    }
    void* GetISteamMusic(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 28, "GetISteamMusic");
    }
    void* GetISteamMusicRemote(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 29, "GetISteamMusicRemote");
    }
    void* GetISteamHTMLSurface(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 30, "GetISteamHTMLSurface");
    }
    void Unnamed31() override { strayCall("ISteamClient", 31, "(unnamed)"); }
    void Unnamed32() override { strayCall("ISteamClient", 32, "(unnamed)"); }
    void Slot33(void* /*function*/) override {
        valveRuntimeOnly("ISteamClient", 33, "(runtime hook)");
        noteClientCall("slot 33");
    }
    void* GetISteamInventory(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 34, "GetISteamInventory");
    }
    void* GetISteamVideo(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        return strayCall("ISteamClient", 35, "GetISteamVideo");
    }

private:
    // A getter's answer: the interface when the version and the handles are right and a script
    // has not taken it away, else null with the reason.
    // `user` is absent for GetISteamUtils, which takes none.
    static void* handOut(const char* getter, std::optional<int32_t> givenUser, int32_t pipe,
                         const char* version, bool knownVersion, const char* accessor,
                         Interface which, void* object) {
        const std::string call = getterCall(getter, givenUser, pipe, version);
        noteClientCall(call);
        const char* refusal = !knownVersion ? "a version this client does not hand out"
                              : !clientHandles(givenUser.value_or(kUser), pipe)
                                  ? "handles this client did not give"
                                  : "";
        return standin::handOut(call, getter, version, refusal, accessor, which, object);
    }
};

Client client;

} // namespace

void* clientFor(const char* version) {
    // Named as the export the caller reached: Valve's runtime calls steamclient.dll's own.
    noteClientCall(std::string(role().createInterfaceName) + "(" + shownVersion(version) + ")");
    // steamclient.dll's client is there from the start: it is what starts Valve's runtime.
    const bool started = runtime().answers.started || role().startedWithoutInit;
    if (version == nullptr || !started || !runtime().answers.isPresent(Interface::Client)) {
        return nullptr;
    }
    if (std::strcmp(version, kClientVersion) == 0) {
        return &client;
    }
    return std::strcmp(version, kFlatClientVersion) == 0 ? flatClient() : nullptr;
}

int32_t userHandle() {
    noteClientCall("SteamAPI_GetHSteamUser");
    return runtime().answers.started ? kUser : 0;
}

int32_t pipeHandle() {
    noteClientCall("SteamAPI_GetHSteamPipe");
    return runtime().answers.started ? kPipe : 0;
}

} // namespace standin
