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
#include "interface_versions.h"
#include "interfaces.h"
#include "runtime.h"

#include <cstring>
#include <string>

namespace standin {
namespace {

// Whether `version` is `prefix` with a number from `first` to `last`.
bool isVersion(const char* version, const char* prefix, int first, int last) {
    const int number = versionNumber(version, prefix);
    return number >= first && number <= last;
}

// Kept like the trace: only while recording is on.
void noteClientCall(const std::string& call) {
    if (runtime().trace.recording) {
        runtime().trace.clientCalls.push_back(call);
    }
}

std::string shownVersion(const char* version) { return version != nullptr ? version : "<null>"; }

class Client final : public contract::ISteamClient {
public:
    int32_t CreateSteamPipe() override { strayCall("ISteamClient", 0, "CreateSteamPipe"); }
    bool BReleaseSteamPipe(int32_t /*pipe*/) override {
        strayCall("ISteamClient", 1, "BReleaseSteamPipe");
    }
    int32_t ConnectToGlobalUser(int32_t /*pipe*/) override {
        strayCall("ISteamClient", 2, "ConnectToGlobalUser");
    }
    int32_t CreateLocalUser(int32_t* /*pipe*/, int32_t /*accountType*/) override {
        strayCall("ISteamClient", 3, "CreateLocalUser");
    }
    void ReleaseUser(int32_t /*pipe*/, int32_t /*user*/) override {
        strayCall("ISteamClient", 4, "ReleaseUser");
    }
    contract::ISteamUser* GetISteamUser(int32_t user, int32_t pipe, const char* version) override {
        return static_cast<contract::ISteamUser*>(
            handOut("GetISteamUser", user, pipe, version, isVersion(version, "SteamUser", 14, 19),
                    "SteamUser", STANDIN_USER, userInterface()));
    }
    void* GetISteamGameServer(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 6, "GetISteamGameServer");
    }
    void SetLocalIPBinding(uint32_t /*ip*/, uint16_t /*port*/) override {
        strayCall("ISteamClient", 7, "SetLocalIPBinding");
    }
    void* GetISteamFriends(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 8, "GetISteamFriends");
    }
    contract::ISteamUtils* GetISteamUtils(int32_t pipe, const char* version) override {
        return static_cast<contract::ISteamUtils*>(
            handOut("GetISteamUtils", kUser, pipe, version, isVersion(version, "SteamUtils", 5, 8),
                    "SteamUtils", STANDIN_UTILS, utilsInterface()));
    }
    void* GetISteamMatchmaking(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 10, "GetISteamMatchmaking");
    }
    void* GetISteamMatchmakingServers(int32_t /*user*/, int32_t /*pipe*/,
                                      const char* /*v*/) override {
        strayCall("ISteamClient", 11, "GetISteamMatchmakingServers");
    }
    void* GetISteamGenericInterface(int32_t /*user*/, int32_t /*pipe*/,
                                    const char* /*v*/) override {
        strayCall("ISteamClient", 12, "GetISteamGenericInterface");
    }
    contract::ISteamUserStats* GetISteamUserStats(int32_t user, int32_t pipe,
                                                  const char* version) override {
        return static_cast<contract::ISteamUserStats*>(
            handOut("GetISteamUserStats", user, pipe, version,
                    isVersion(version, "STEAMUSERSTATS_INTERFACE_VERSION", 8, 11), "SteamUserStats",
                    STANDIN_USER_STATS, userStatsInterface()));
    }
    void* GetISteamGameServerStats(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 14, "GetISteamGameServerStats");
    }
    contract::ISteamApps* GetISteamApps(int32_t user, int32_t pipe, const char* version) override {
        return static_cast<contract::ISteamApps*>(
            handOut("GetISteamApps", user, pipe, version,
                    isVersion(version, "STEAMAPPS_INTERFACE_VERSION", 4, 8), "SteamApps",
                    STANDIN_APPS, appsInterface()));
    }
    void* GetISteamNetworking(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 16, "GetISteamNetworking");
    }
    void* GetISteamRemoteStorage(int32_t user, int32_t pipe, const char* version) override {
        void* layout = remoteStorageForVersion(version);
        return handOut("GetISteamRemoteStorage", user, pipe, version, layout != nullptr,
                       "SteamRemoteStorage", STANDIN_REMOTE_STORAGE, layout);
    }
    void* GetISteamScreenshots(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 18, "GetISteamScreenshots");
    }
    void Unnamed19() override { strayCall("ISteamClient", 19, "(unnamed)"); }
    uint32_t GetIPCCallCount() override { strayCall("ISteamClient", 20, "GetIPCCallCount"); }
    void SetWarningMessageHook(void* /*function*/) override {
        strayCall("ISteamClient", 21, "SetWarningMessageHook");
    }
    bool BShutdownIfAllPipesClosed() override {
        strayCall("ISteamClient", 22, "BShutdownIfAllPipesClosed");
    }
    void* GetISteamHTTP(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 23, "GetISteamHTTP");
    }
    void* GetISteamUnifiedMessages(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 24, "GetISteamUnifiedMessages");
    }
    void* GetISteamController(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 25, "GetISteamController");
    }
    void* GetISteamUGC(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 26, "GetISteamUGC");
    }
    void* GetISteamAppList(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 27, "GetISteamAppList");
    }
    void* GetISteamMusic(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 28, "GetISteamMusic");
    }
    void* GetISteamMusicRemote(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 29, "GetISteamMusicRemote");
    }
    void* GetISteamHTMLSurface(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 30, "GetISteamHTMLSurface");
    }
    void Unnamed31() override { strayCall("ISteamClient", 31, "(unnamed)"); }
    void Unnamed32() override { strayCall("ISteamClient", 32, "(unnamed)"); }
    void Slot33(void* /*function*/) override { strayCall("ISteamClient", 33, "(runtime hook)"); }
    void* GetISteamInventory(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 34, "GetISteamInventory");
    }
    void* GetISteamVideo(int32_t /*user*/, int32_t /*pipe*/, const char* /*v*/) override {
        strayCall("ISteamClient", 35, "GetISteamVideo");
    }

private:
    // A getter's answer: the interface when the version and the handles are right and a script
    // has not taken it away, else null with the reason.
    static void* handOut(const char* getter, int32_t user, int32_t pipe, const char* version,
                         bool knownVersion, const char* accessor, StandinInterface which,
                         void* object) {
        // GetISteamUtils takes no user: it is called with kUser here.
        const bool takesUser = std::strcmp(getter, "GetISteamUtils") != 0;
        const std::string handles =
            (takesUser ? std::to_string(user) + ", " : std::string()) + std::to_string(pipe);
        const std::string call =
            std::string(getter) + "(" + handles + ", " + shownVersion(version) + ")";
        noteClientCall(call);
        if (!knownVersion || user != kUser || pipe != kPipe) {
            record(call.c_str());
            refuse(getter, "(", version, "): ",
                   !knownVersion ? "a version this client does not hand out"
                                 : "handles this client did not give");
            return answered(static_cast<void*>(nullptr));
        }
        record(accessor);
        return answered(runtime().answers.present[which] ? object : nullptr);
    }
};

Client client;

} // namespace

contract::ISteamClient* clientFor(const char* version) {
    noteClientCall("SteamInternal_CreateInterface(" + shownVersion(version) + ")");
    const bool known = version != nullptr && std::strcmp(version, kClientVersion) == 0;
    return known && runtime().answers.started && runtime().answers.present[STANDIN_CLIENT]
               ? &client
               : nullptr;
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
