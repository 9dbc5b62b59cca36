// The measured cases: each gateway operation's path set against a game making the same runtime
// calls itself ("direct"), on the stand-in runtime with its call recording off. Shared by the
// timing benchmark and the instruction and allocation probe.
#pragma once

#include "achievements/achievement_table.h"
#include "platform/debug_output.h"
#include "platform/remote_storage.h"
#include "standin.h"
#include "steam_api.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <pnx/steam_gateway.h>

namespace bench {

using pnx::AchievementRecord;
using pnx::achievementTable;
using pnx::kAchievementCount;
using pnx::RemoteStorage;

constexpr uint32_t kAppId = 480;
// Sizes both Session arrays and the cloud file scriptSteam puts, so every read and write of
// kFileSize bytes covers that file exactly.
constexpr int32_t kFileSize = 4096;
constexpr const char* kFileName = "save.dat";
// Written by the direct variants of the two failing-file cases, so the direct side also does the
// logging that those cases' names mention.
constexpr const char* kWriteFailure = "Steam::FileWrite failed.\n";
constexpr const char* kReadFailure = "Steam::FileRead failed.\n";

// What the game holds and hands over: the gateway, file data and a read buffer.
struct Session {
    // Null until a setUp starts it; releaseGateway resets it to null, so releasing twice does
    // nothing the second time.
    SteamGateway* gateway = nullptr;
    // Writes take their bytes from data and reads land in buffer; keeping them apart lets the
    // probe compare the runtime's last data pointer with the one address the case handed over.
    std::array<unsigned char, kFileSize> data{};
    std::array<unsigned char, kFileSize> buffer{};
    // Receives the size out-parameter of the name-and-size cases.
    int32_t size = 0;
};

// A game's own registration, for the direct start and the direct stats walk.
class GameCallback final : public CCallbackBase {
public:
    using Handler = void (*)(void* payload);
    // The default null handler lets StartAndRelease register callbacks that do nothing when
    // delivered.
    explicit GameCallback(Handler handler = nullptr) : handler_(handler) {}
    // The result-call form drops its failure flag and call handle and forwards, so both delivery
    // forms reach the handler the same way.
    void Run(void* payload, bool /*ioFailure*/, uint64_t /*apiCall*/) override { Run(payload); }
    void Run(void* payload) override {
        if (handler_ != nullptr) {
            handler_(payload);
        }
    }
    // Reports the UserStatsReceived_t size whatever id it is registered for, including the stored
    // and achievement-stored ids in StartAndRelease.
    int32_t GetCallbackSizeBytes() override { return sizeof(UserStatsReceived_t); }

private:
    Handler handler_;
};

// What a game keeps of the 36 rows when it walks them itself.
struct GameRow {
    // Filled by GetAchievement; the text fields are fixed-width and copyText truncates into them.
    bool achieved;
    char name[128];
    char description[256];
};
// An inline variable, so every file including this header shares one array, with one row per
// achievementTable entry and the same index; each delivery to gameStatsWalk overwrites it.
inline std::array<GameRow, kAchievementCount> gameRows;

// strncpy leaves no terminator when the text fills the field, so the last byte is set by hand;
// null text is copied as an empty string. Example: width 128 and a 200-character name keep its
// first 127 characters and a '\0'. Width must be at least 1.
inline void copyText(char* field, std::size_t width, const char* text) {
    std::strncpy(field, text != nullptr ? text : "", width - 1);
    field[width - 1] = '\0';
}

// The walk a game would write in its own stats-received handler.
inline void gameStatsWalk(void* payload) {
    const auto* stats = static_cast<const UserStatsReceived_t*>(payload);
    // Payloads for another app, or with a result other than OK, leave every row unchanged.
    if (stats->m_nGameID != kAppId || stats->m_eResult != k_EResultOK) {
        return;
    }
    for (std::size_t row = 0; row < gameRows.size(); ++row) {
        // Fetched inside the loop, so each row pays the accessor call as well as the three
        // queries.
        ISteamUserStats* userStats = SteamUserStats();
        const char* identifier = achievementTable[row].identifier;
        // A row the runtime does not report skips the two attribute reads, keeping the text from
        // the previous walk.
        if (!userStats->GetAchievement(identifier, &gameRows[row].achieved)) {
            continue;
        }
        // A null attribute becomes an empty field through copyText.
        const char* name = userStats->GetAchievementDisplayAttribute(identifier, "name");
        const char* description = userStats->GetAchievementDisplayAttribute(identifier, "desc");
        copyText(gameRows[row].name, sizeof gameRows[row].name, name);
        copyText(gameRows[row].description, sizeof gameRows[row].description, description);
    }
}

// Registered only by the direct setUp of StatsWalk36 and unregistered by its tearDown.
inline GameCallback gameWalker(gameStatsWalk);

// The stand-in as a player's Steam: every achievement known, not achieved, with a name and a
// description; one cloud file; the recording of calls off.
inline void scriptSteam() {
    // Reset first, so forced results, removed interfaces and init results set by the previous case
    // do not carry over.
    standin_reset();
    standin_set_recording(0);
    standin_set_app_id(kAppId);
    for (const AchievementRecord& row : achievementTable) {
        standin_set_achievement(row.identifier, 1, 0, "A display name", "A longer description");
    }
    std::array<unsigned char, kFileSize> contents{};
    // A zero-filled file of kFileSize bytes under kFileName: the file cases read, write and delete
    // it by name, and index 0 of the name-and-size case is this file.
    standin_put_file(kFileName, contents.data(), kFileSize, 1700000000);
}

// Starts the gateway and lets it accept the player's stats.
inline void startGateway(Session& session) {
    // The gateway accepts stats only on a delivered stats-received payload; "UnlockAchievement
    // before stats" calls init alone to get a gateway without them.
    session.gateway = tarvo_steam_init();
    standin_queue_stats_received(kAppId, k_EResultOK);
    session.gateway->RunCallbacks();
}

inline void releaseGateway(Session& session) {
    if (session.gateway != nullptr) {
        // Restores the init result that "Failed restart" and "RunCallbacks not started" set to 0,
        // before the held gateway is released.
        standin_set_init_result(1);
        session.gateway->Release();
        session.gateway = nullptr;
    }
}

struct Case {
    const char* name;
    bool mainPath;                         // timed as a ratio; failure paths are counted only
    // Receives the same flag as setUp, so a case can undo whichever branch its setUp took.
    void (*setUp)(Session&, bool gateway); // after scriptSteam; `gateway`: the gateway variant
    // Called repeatedly on one session in the measured loop, with direct as its counterpart.
    void (*viaGateway)(Session&);
    void (*direct)(Session&);
    void (*tearDown)(Session&, bool gateway);
};

// The flag is ignored, so in most cases the direct variant also runs with a started gateway and
// both variants see the same runtime state.
inline void startBoth(Session& session, bool /*gateway*/) { startGateway(session); }
inline void releaseBoth(Session& session, bool /*gateway*/) { releaseGateway(session); }
// The direct counterpart for refusals where a game would make no runtime call.
inline void nothing(Session& /*session*/) {}

// A fresh wrapper over SteamRemoteStorage() on each call, so the direct variants pay the interface
// lookup every time; the "without storage" cases time that lookup alone.
inline RemoteStorage storage() { return RemoteStorage(SteamRemoteStorage()); }

// Only mainPath entries are timed by gateway_bench, while gateway_probe runs every entry; the
// probe also matches names such as StatsWalk36, StartAndRelease, CloudFileWrite and CloudFileRead,
// so renaming one changes its iteration count or data check.
inline const auto kCases = std::to_array<Case>({
    // --- Main paths ---
    {"GetLanguage", true, startBoth, [](Session& s) { (void)s.gateway->GetLanguage(); },
     [](Session&) { (void)SteamApps()->GetCurrentGameLanguage(); }, releaseBoth},
    {"UnlockAchievement", true, startBoth,
     [](Session& s) { (void)s.gateway->UnlockAchievement(7); },
     [](Session&) {
         // The identifier that the cases here pair with gateway row 7.
         SteamUserStats()->SetAchievement("ACV_EVENT_06");
         (void)SteamUserStats()->StoreStats();
     },
     releaseBoth},
    {"IsCloudAvailable", true, startBoth, [](Session& s) { (void)s.gateway->IsCloudAvailable(); },
     [](Session&) {
         // Both flags are read before they are combined, so both runtime calls are made even when
         // the first is false.
         const RemoteStorage remote = storage();
         const bool forApp = remote.IsCloudEnabledForApp();
         const bool forAccount = remote.IsCloudEnabledForAccount();
         (void)(forApp && forAccount);
     },
     releaseBoth},
    {"RefreshCloudInfo", true, startBoth, [](Session& s) { s.gateway->RefreshCloudInfo(); },
     [](Session&) {
         const RemoteStorage remote = storage();
         int32_t total = 0;
         int32_t available = 0;
         // The quota query and the file count are the two runtime calls a direct refresh makes.
         remote.GetQuota(&total, &available);
         (void)remote.GetFileCount();
     },
     releaseBoth},
    {"GetCloudFileCount", true, startBoth, [](Session& s) { (void)s.gateway->GetCloudFileCount(); },
     [](Session&) { (void)storage().GetFileCount(); }, releaseBoth},
    {"GetCloudFileNameAndSize", true, startBoth,
     [](Session& s) { (void)s.gateway->GetCloudFileNameAndSize(0, &s.size); },
     [](Session& s) { (void)storage().GetFileNameAndSize(0, &s.size); }, releaseBoth},
    {"GetCloudFileTimestamp", true, startBoth,
     [](Session& s) { (void)s.gateway->GetCloudFileTimestamp(kFileName); },
     [](Session&) { (void)storage().GetFileTimestamp(kFileName); }, releaseBoth},
    {"CloudFileWrite", true, startBoth,
     [](Session& s) { (void)s.gateway->CloudFileWrite(kFileName, s.data.data(), kFileSize); },
     [](Session& s) { (void)storage().FileWrite(kFileName, s.data.data(), kFileSize); },
     releaseBoth},
    {"CloudFileRead", true, startBoth,
     [](Session& s) { (void)s.gateway->CloudFileRead(kFileName, s.buffer.data(), kFileSize); },
     [](Session& s) { (void)storage().FileRead(kFileName, s.buffer.data(), kFileSize); },
     releaseBoth},
    {"CloudFileDelete", true,
     [](Session& s, bool) {
         standin_force_result("FileDelete", 1); // answers without removing the file
         startGateway(s);
     },
     [](Session& s) { (void)s.gateway->CloudFileDelete(kFileName); },
     [](Session&) { (void)storage().FileDelete(kFileName); }, releaseBoth},
    {"RunCallbacks", true, startBoth, [](Session& s) { s.gateway->RunCallbacks(); },
     [](Session&) { SteamAPI_RunCallbacks(); }, releaseBoth},
    // The whole 36-row walk: one stats payload delivered and every row read and copied.
    {"StatsWalk36", true,
     [](Session& s, bool gateway) {
         // Only one side receives each payload: the gateway does its own walk, or gameWalker is
         // registered and no gateway is started.
         if (gateway) {
             startGateway(s);
         } else {
             SteamAPI_RegisterCallback(&gameWalker, UserStatsReceived_t::k_iCallback);
         }
     },
     [](Session& s) {
         // Each measured call queues one payload and delivers it, so every iteration is a complete
         // walk of all rows.
         standin_queue_stats_received(kAppId, k_EResultOK);
         s.gateway->RunCallbacks();
     },
     [](Session&) {
         standin_queue_stats_received(kAppId, k_EResultOK);
         SteamAPI_RunCallbacks();
     },
     [](Session& s, bool gateway) {
         // Undoes whichever setUp branch ran.
         if (gateway) {
             releaseGateway(s);
         } else {
             SteamAPI_UnregisterCallback(&gameWalker);
         }
     }},
    // Start-up and release: the one place the library allocates (the gateway and its tracker).
    {"StartAndRelease", true, [](Session&, bool) {},
     [](Session&) { tarvo_steam_init()->Release(); },
     [](Session&) {
         // The same runtime calls, made by a game with three registrations of its own.
         SteamAPI_Init();
         (void)SteamApps()->GetCurrentGameLanguage();
         // Stack callbacks: all three are unregistered before the lambda returns and they go out
         // of scope.
         GameCallback received;
         GameCallback stored;
         GameCallback achievementStored;
         SteamAPI_RegisterCallback(&received, UserStatsReceived_t::k_iCallback);
         SteamAPI_RegisterCallback(&stored, UserStatsStored_t::k_iCallback);
         SteamAPI_RegisterCallback(&achievementStored, UserAchievementStored_t::k_iCallback);
         (void)SteamUtils()->GetAppID();
         ISteamUserStats* userStats = SteamUserStats();
         // Stats are requested only while the user is logged on.
         if (SteamUser()->BLoggedOn()) {
             userStats->RequestCurrentStats();
         }
         const RemoteStorage remote = storage();
         int32_t total = 0;
         int32_t available = 0;
         remote.GetQuota(&total, &available);
         (void)remote.GetFileCount();
         SteamAPI_Shutdown();
         // Unregistered in the reverse order of registration.
         SteamAPI_UnregisterCallback(&achievementStored);
         SteamAPI_UnregisterCallback(&stored);
         SteamAPI_UnregisterCallback(&received);
     },
     [](Session&, bool) {}},

    // --- Failure and refusal paths: no runtime call, or only the one that failed ---
    {"UnlockAchievement(0)", false, startBoth,
     [](Session& s) { (void)s.gateway->UnlockAchievement(0); }, nothing, releaseBoth},
    {"UnlockAchievement(99)", false, startBoth,
     [](Session& s) { (void)s.gateway->UnlockAchievement(99); }, nothing, releaseBoth},
    {"UnlockAchievement before stats", false,
     [](Session& s, bool) { s.gateway = tarvo_steam_init(); },
     [](Session& s) { (void)s.gateway->UnlockAchievement(7); }, nothing, releaseBoth},
    {"UnlockAchievement achieved", false,
     [](Session& s, bool) {
         // Marked achieved before the start, so the gateway receives row 7 as achieved with its
         // stats.
         standin_set_achievement("ACV_EVENT_06", 1, 1, "A display name", "A longer description");
         startGateway(s);
     },
     [](Session& s) { (void)s.gateway->UnlockAchievement(7); }, nothing,
     [](Session& s, bool) {
         releaseGateway(s);
         // The table outlives the gateway: let the next start find row 7 not achieved again.
         scriptSteam();
         startGateway(s);
         releaseGateway(s);
     }},
    {"GetCloudFileNameAndSize past count", false, startBoth,
     [](Session& s) { (void)s.gateway->GetCloudFileNameAndSize(5, &s.size); },
     [](Session&) { (void)storage(); }, releaseBoth},
    {"CloudFileWrite failing (logs)", false,
     [](Session& s, bool) {
         // Forced before the start, so both variants see FileWrite fail on every measured call.
         standin_force_result("FileWrite", 0);
         startGateway(s);
     },
     [](Session& s) { (void)s.gateway->CloudFileWrite(kFileName, s.data.data(), kFileSize); },
     [](Session& s) {
         if (!storage().FileWrite(kFileName, s.data.data(), kFileSize)) {
             OutputDebugStringA(kWriteFailure);
         }
     },
     releaseBoth},
    {"CloudFileRead failing (logs)", false,
     [](Session& s, bool) {
         standin_force_result("FileRead", 0);
         startGateway(s);
     },
     [](Session& s) { (void)s.gateway->CloudFileRead(kFileName, s.buffer.data(), kFileSize); },
     [](Session& s) {
         // A read returning 0 bytes is treated as a failure.
         if (storage().FileRead(kFileName, s.buffer.data(), kFileSize) == 0) {
             OutputDebugStringA(kReadFailure);
         }
     },
     releaseBoth},
    {"CloudFileWrite without storage", false,
     [](Session& s, bool) {
         startGateway(s);
         // Removed after the start, so the gateway starts with storage and then finds it gone.
         standin_set_interface_present(STANDIN_REMOTE_STORAGE, 0);
     },
     [](Session& s) { (void)s.gateway->CloudFileWrite(kFileName, s.data.data(), kFileSize); },
     [](Session&) { (void)storage(); }, releaseBoth},
    {"CloudFileRead without storage", false,
     [](Session& s, bool) {
         startGateway(s);
         standin_set_interface_present(STANDIN_REMOTE_STORAGE, 0);
     },
     [](Session& s) { (void)s.gateway->CloudFileRead(kFileName, s.buffer.data(), kFileSize); },
     [](Session&) { (void)storage(); }, releaseBoth},
    {"RefreshCloudInfo without storage", false,
     [](Session& s, bool) {
         startGateway(s);
         standin_set_interface_present(STANDIN_REMOTE_STORAGE, 0);
     },
     [](Session& s) { s.gateway->RefreshCloudInfo(); }, [](Session&) { (void)storage(); },
     releaseBoth},
    {"IsCloudAvailable without storage", false,
     [](Session& s, bool) {
         startGateway(s);
         standin_set_interface_present(STANDIN_REMOTE_STORAGE, 0);
     },
     [](Session& s) { (void)s.gateway->IsCloudAvailable(); }, [](Session&) { (void)storage(); },
     releaseBoth},
    {"Failed restart", false,
     [](Session& s, bool) {
         startGateway(s);
         // Set after a successful start, so each measured init call, gateway or direct, fails;
         // releaseBoth sets it back to 1 before Release.
         standin_set_init_result(0);
     },
     [](Session&) { (void)tarvo_steam_init(); }, [](Session&) { (void)SteamAPI_Init(); },
     releaseBoth},
    {"RunCallbacks not started", false,
     [](Session& s, bool) {
         startGateway(s);
         standin_set_init_result(0);
         (void)tarvo_steam_init(); // the gateway stays held, no longer started
     },
     [](Session& s) { s.gateway->RunCallbacks(); }, nothing, releaseBoth},
});

} // namespace bench
