// The stand-in as flat runtimes (SDK 1.60 on) are reached: SteamInternal_SteamAPI_Init with the
// game's list of interface versions (or SteamAPI_InitFlat without one), then every interface
// through SteamInternal_FindOrCreateUserInterface by its version. The interfaces are called
// through the stand-in's own declarations of their tables (steam_contract.h), remote storage
// through its slot numbers; a call that lands in a slot pnx.dll never uses stops the process, so
// the checks of which table a version hands out run in a child process each.
#include "standin.h"
#include "steam_contract.h"
#include "support/recorded_calls.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include "achievement_store.h"
#include "runtime.h"
#include "state_folder.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#endif

// The runtime's exports as the contract gives them (Steam's names).
// NOLINTBEGIN(readability-identifier-naming)
extern "C" {
int32_t SteamInternal_SteamAPI_Init(const char* versions, char (*error)[1024]);
int32_t SteamAPI_InitFlat(char (*error)[1024]);
void* SteamInternal_FindOrCreateUserInterface(int32_t user, const char* version);
int32_t SteamAPI_GetHSteamUser();
int32_t SteamAPI_GetHSteamPipe();
void SteamAPI_Shutdown();
void SteamAPI_RunCallbacks();
void SteamAPI_RegisterCallback(contract::CCallbackBase* callback, int32_t id);
void SteamAPI_UnregisterCallback(contract::CCallbackBase* callback);
void* SteamInternal_CreateInterface(const char* version);
}
// NOLINTEND(readability-identifier-naming)

namespace {

using Texts = std::vector<std::string>;

// A version list as the runtime takes it: each entry ended by a NUL, the list by an empty one.
std::string versionList(const Texts& versions) {
    std::string list;
    for (const std::string& version : versions) {
        list += version;
        list.push_back('\0');
    }
    list.push_back('\0');
    return list;
}

// The versions a game's DLL of a flat SDK names (pnx.dll's flat build).
Texts gameVersions() {
    return {"SteamUtils010", "SteamUser023", "STEAMUSERSTATS_INTERFACE_VERSION012",
            "STEAMREMOTESTORAGE_INTERFACE_VERSION016", "STEAMAPPS_INTERFACE_VERSION008"};
}

constexpr int32_t kUser = 7; // the handle SteamAPI_GetHSteamUser gives

// Remote storage has no declaration of its own in the contract header (its layouts are the
// stand-in's tables): its slots are called by number, with the runtime's convention.
#if defined(__i386__)
// g++ gives the pointer types the convention asked for, but warns that they are not a member's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
using QuotaSlot = bool(__attribute__((thiscall)) *)(void* self, void* total, void* available);
using NameSlot = bool(__attribute__((thiscall)) *)(void* self, const char* name);
#pragma GCC diagnostic pop
#else
using QuotaSlot = bool (*)(void* self, void* total, void* available);
using NameSlot = bool (*)(void* self, const char* name);
#endif
constexpr int kFileDeleteSlot = 6; // layout D's, and so 016's
constexpr int kGetQuotaSlot = 20;

template <class Slot> Slot slotOf(void* object, int slot) {
    using AnySlot = void (*)();
    const AnySlot* table = *static_cast<const AnySlot* const*>(object);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the slot's own signature
    return reinterpret_cast<Slot>(table[slot]);
}

class FlatRuntime : public ::testing::Test {
protected:
    void SetUp() override { standin_reset(); }
    void TearDown() override {
        SteamAPI_Shutdown();
        EXPECT_EQ(standin_violation_count(), 0);
        standin_reset();
    }
    // Started with the game's list, the trace and the client calls cleared.
    static void start() {
        ASSERT_EQ(SteamInternal_SteamAPI_Init(versionList(gameVersions()).c_str(), nullptr), 0);
        standin_trace_clear();
        standin_client_calls_clear();
    }
};

// --- The start ---

struct StartCase {
    const char* what;
    const char* versions; // null: no list
    std::size_t listSize; // with its NULs, the literal's own one ending the list
    bool initSucceeds;
    int32_t answer;
    const char* error; // the start of the error text
    const char* clientCall;
};

#define LIST(text) text, sizeof(text) // NOLINT(cppcoreguidelines-macro-usage): a literal's size

const StartCase kStartCases[] = {
    {"the game's list",
     LIST("SteamUtils010\0SteamUser023\0STEAMUSERSTATS_INTERFACE_VERSION012\0"
          "STEAMREMOTESTORAGE_INTERFACE_VERSION016\0"
          "STEAMAPPS_INTERFACE_VERSION008\0"),
     true, 0, "",
     "SteamInternal_SteamAPI_Init(SteamUtils010, SteamUser023, "
     "STEAMUSERSTATS_INTERFACE_VERSION012, STEAMREMOTESTORAGE_INTERFACE_VERSION016, "
     "STEAMAPPS_INTERFACE_VERSION008)"},
    {"user stats 013", LIST("STEAMUSERSTATS_INTERFACE_VERSION013\0SteamUtils010\0"), true, 0, "",
     "SteamInternal_SteamAPI_Init(STEAMUSERSTATS_INTERFACE_VERSION013, SteamUtils010)"},
    {"an empty list", LIST(""), true, 0, "", "SteamInternal_SteamAPI_Init()"},
    {"no list", nullptr, 0, true, 0, "", "SteamInternal_SteamAPI_Init(<null>)"},
    {"a version not served in the middle", LIST("SteamUtils010\0SteamFriends017\0SteamUser023\0"),
     true, 3, "No SteamFriends017",
     "SteamInternal_SteamAPI_Init(SteamUtils010, SteamFriends017, SteamUser023)"},
    {"an older runtime's version", LIST("SteamUser019\0"), true, 3, "No SteamUser019",
     "SteamInternal_SteamAPI_Init(SteamUser019)"},
    {"remote storage 013, layout D with 32-bit quota fields",
     LIST("STEAMREMOTESTORAGE_INTERFACE_VERSION013\0"), true, 3,
     "No STEAMREMOTESTORAGE_INTERFACE_VERSION013",
     "SteamInternal_SteamAPI_Init(STEAMREMOTESTORAGE_INTERFACE_VERSION013)"},
    {"the controller, which only the client hands out", LIST("SteamController008\0"), true, 3,
     "No SteamController008", "SteamInternal_SteamAPI_Init(SteamController008)"},
    {"a start set to fail", LIST("SteamUtils010\0"), false, 1, "the start is set to fail",
     "SteamInternal_SteamAPI_Init(SteamUtils010)"},
    {"a list checked before the start", LIST("SteamUtils014\0"), false, 3, "No SteamUtils014",
     "SteamInternal_SteamAPI_Init(SteamUtils014)"},
};

#undef LIST

TEST_F(FlatRuntime, TheStartAnswersItsCodeAndErrorTextAndNotesItsList) {
    for (const StartCase& testCase : kStartCases) {
        SCOPED_TRACE(testCase.what);
        standin_reset();
        standin_set_init_result(testCase.initSucceeds ? 1 : 0);
        // The list as the game hands it: its own buffer, exactly as long as the list.
        std::vector<char> list;
        if (testCase.versions != nullptr) {
            list.assign(testCase.versions, testCase.versions + testCase.listSize);
        }
        char error[1024];
        std::memset(error, 'x', sizeof error);
        const int32_t answer = SteamInternal_SteamAPI_Init(
            testCase.versions != nullptr ? list.data() : nullptr, &error);
        EXPECT_EQ(answer, testCase.answer);
        ASSERT_NE(std::memchr(error, '\0', sizeof error), nullptr) << "error text not ended";
        EXPECT_EQ(std::string(error).rfind(testCase.error, 0), 0U) << error;
        if (answer == 0) {
            EXPECT_STREQ(error, "");
        }
        EXPECT_EQ(clientCalls(), Texts{testCase.clientCall});
        EXPECT_EQ(trace(), Texts{"SteamAPI_Init"});
        EXPECT_EQ(SteamAPI_GetHSteamUser(), answer == 0 ? kUser : 0) << "started";
        if (answer != 0) {
            EXPECT_NE(std::string(standin_last_refusal()).find(testCase.error), std::string::npos)
                << standin_last_refusal();
        }
        SteamAPI_Shutdown();
    }
}

TEST_F(FlatRuntime, TheFlatStartIsTheSameWithoutAList) {
    char error[1024];
    std::memset(error, 'x', sizeof error);
    EXPECT_EQ(SteamAPI_InitFlat(&error), 0);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(clientCalls(), Texts{"SteamAPI_InitFlat"});
    EXPECT_EQ(trace(), Texts{"SteamAPI_Init"});
    EXPECT_EQ(SteamAPI_GetHSteamUser(), kUser) << "started";
    SteamAPI_Shutdown();

    standin_set_init_result(0);
    EXPECT_EQ(SteamAPI_InitFlat(&error), 1);
    EXPECT_EQ(std::string(error).rfind("the start is set to fail", 0), 0U) << error;
    EXPECT_EQ(SteamAPI_InitFlat(nullptr), 1) << "no error buffer";
}

#if !defined(_WIN32)
// Nobody scripts the runtime: the first start opens the game's state folder (PNX_STATE), as
// SteamAPI_Init does, and a folder that cannot be used fails the start, saying why.
TEST_F(FlatRuntime, UnscriptedTheStartOpensTheStateFolderOrSaysWhyItCannot) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("pnx-flat-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    const std::string folder = (root / "state").string();
    ASSERT_EQ(setenv("PNX_STATE", folder.c_str(), 1), 0);
    standin::runtime() = standin::Runtime{}; // not scripted: the game's offline Steam
    char error[1024] = {};
    EXPECT_EQ(SteamInternal_SteamAPI_Init(versionList(gameVersions()).c_str(), &error), 0) << error;
    EXPECT_TRUE(std::filesystem::exists(folder + "/settings.txt"));
    SteamAPI_Shutdown();

    // A file where the folder should be.
    const std::string blocked = (root / "blocked").string();
    std::ofstream(blocked) << "not a folder";
    ASSERT_EQ(setenv("PNX_STATE", (blocked + "/state").c_str(), 1), 0);
    standin::runtime() = standin::Runtime{};
    EXPECT_EQ(SteamInternal_SteamAPI_Init(versionList(gameVersions()).c_str(), &error), 1);
    EXPECT_EQ(std::string(error).rfind("the state folder cannot be used: ", 0), 0U) << error;
    EXPECT_EQ(SteamInternal_FindOrCreateUserInterface(kUser, "SteamUtils010"), nullptr);

    ASSERT_EQ(unsetenv("PNX_STATE"), 0);
    std::filesystem::remove_all(root);
}
#endif

// --- The generic getter ---

// One call into the table handed out, through the stand-in's declaration of it; what the trace
// shows tells the table.
using Probe = void (*)(void* object);

void probeUtils(void* object) { static_cast<contract::ISteamUtils*>(object)->GetAppID(); }
void probeUser(void* object) { static_cast<contract::ISteamUser*>(object)->BLoggedOn(); }
void probeStats(void* object) {
    static_cast<contract::ISteamUserStats*>(object)->RequestCurrentStats();
}
void probeStats013(void* object) {
    static_cast<contract::ISteamUserStats013*>(object)->SetAchievement("ACV_A");
}
void probeRemoteStorage016(void* object) {
    slotOf<NameSlot>(object, kFileDeleteSlot)(object, "gone.sav");
}
void probeApps(void* object) {
    static_cast<contract::ISteamApps*>(object)->GetCurrentGameLanguage();
}

struct GetterCase {
    const char* version;
    int32_t user;
    Probe probe;            // null: nothing handed out
    const char* accessor;   // the trace's entry for what was handed out
    const char* probeEntry; // what the probe's slot records
    const char* refusal;    // the end of the refusal, when nothing is handed out
};

const GetterCase kGetterCases[] = {
    {"SteamUtils010", kUser, probeUtils, "SteamUtils", "GetAppID", nullptr},
    {"SteamUser023", kUser, probeUser, "SteamUser", "BLoggedOn", nullptr},
    {"STEAMUSERSTATS_INTERFACE_VERSION012", kUser, probeStats, "SteamUserStats",
     "RequestCurrentStats", nullptr},
    {"STEAMUSERSTATS_INTERFACE_VERSION013", kUser, probeStats013, "SteamUserStats",
     "SetAchievement(ACV_A)", nullptr},
    {"STEAMREMOTESTORAGE_INTERFACE_VERSION016", kUser, probeRemoteStorage016, "SteamRemoteStorage",
     "FileDelete(gone.sav)", nullptr},
    {"STEAMAPPS_INTERFACE_VERSION008", kUser, probeApps, "SteamApps", "GetCurrentGameLanguage",
     nullptr},
    {"SteamUtils010", 0, nullptr, nullptr, nullptr, "a user handle this runtime did not give"},
    {"SteamUser023", 3, nullptr, nullptr, nullptr, "a user handle this runtime did not give"},
    {"SteamUser019", kUser, nullptr, nullptr, nullptr, "a version this runtime does not hand out"},
    {"STEAMUSERSTATS_INTERFACE_VERSION011", kUser, nullptr, nullptr, nullptr,
     "a version this runtime does not hand out"},
    {"STEAMUSERSTATS_INTERFACE_VERSION014", kUser, nullptr, nullptr, nullptr,
     "a version this runtime does not hand out"},
    {"STEAMREMOTESTORAGE_INTERFACE_VERSION013", kUser, nullptr, nullptr, nullptr,
     "a version this runtime does not hand out"},
    {"STEAMREMOTESTORAGE_INTERFACE_VERSION014", kUser, nullptr, nullptr, nullptr,
     "a version this runtime does not hand out"},
    {"SteamInput006", kUser, nullptr, nullptr, nullptr, "a version this runtime does not hand out"},
    {"SteamClient021", kUser, nullptr, nullptr, nullptr,
     "a version this runtime does not hand out"},
    {"", kUser, nullptr, nullptr, nullptr, "a version this runtime does not hand out"},
};

// In the child process: a fresh start, the interface, the probe; exits 0 only when the trace
// shows the accessor and then the probe's entry.
void probeInFreshRuntime(const GetterCase& testCase) {
    standin_reset();
    standin_set_achievement("ACV_A", 1, 0, "A", "a");
    if (SteamInternal_SteamAPI_Init(nullptr, nullptr) != 0) {
        std::exit(2);
    }
    standin_trace_clear();
    void* object = SteamInternal_FindOrCreateUserInterface(testCase.user, testCase.version);
    if (object == nullptr) {
        std::exit(3);
    }
    testCase.probe(object);
    const Texts expected = {testCase.accessor, testCase.probeEntry};
    std::exit(trace() == expected ? 0 : 4);
}

TEST_F(FlatRuntime, EachVersionHandsOutItsTableOrNullWithWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const GetterCase& testCase : kGetterCases) {
        const std::string call = "SteamInternal_FindOrCreateUserInterface(" +
                                 std::to_string(testCase.user) + ", " + testCase.version + ")";
        SCOPED_TRACE(call);
        if (testCase.probe != nullptr) {
            // 2: no start, 3: nothing handed out, 4: another trace, 86: a slot pnx.dll never
            // calls (another table).
            EXPECT_EXIT(probeInFreshRuntime(testCase), ::testing::ExitedWithCode(0), "");
            continue;
        }
        standin_reset();
        ASSERT_EQ(SteamInternal_SteamAPI_Init(nullptr, nullptr), 0);
        standin_trace_clear();
        standin_client_calls_clear();
        EXPECT_EQ(SteamInternal_FindOrCreateUserInterface(testCase.user, testCase.version),
                  nullptr);
        EXPECT_EQ(clientCalls(), Texts{call});
        EXPECT_EQ(trace(), Texts{call});
        const std::string refusal = standin_last_refusal();
        EXPECT_EQ(refusal, "SteamInternal_FindOrCreateUserInterface(" +
                               std::string(testCase.version) + "): " + testCase.refusal);
        SteamAPI_Shutdown();
    }
}

TEST_F(FlatRuntime, NothingIsHandedOutBeforeTheStartOrAfterShutdown) {
    for (const GetterCase& testCase : kGetterCases) {
        if (testCase.probe == nullptr) {
            continue;
        }
        SCOPED_TRACE(testCase.version);
        standin_reset();
        EXPECT_EQ(SteamInternal_FindOrCreateUserInterface(kUser, testCase.version), nullptr);
        EXPECT_EQ(std::string(standin_last_refusal()), "SteamInternal_FindOrCreateUserInterface(" +
                                                           std::string(testCase.version) +
                                                           "): the runtime is not started");
        ASSERT_EQ(SteamInternal_SteamAPI_Init(nullptr, nullptr), 0);
        EXPECT_NE(SteamInternal_FindOrCreateUserInterface(kUser, testCase.version), nullptr);
        SteamAPI_Shutdown();
        EXPECT_EQ(SteamInternal_FindOrCreateUserInterface(kUser, testCase.version), nullptr);
        // A second start serves again.
        ASSERT_EQ(SteamInternal_SteamAPI_Init(nullptr, nullptr), 0);
        EXPECT_NE(SteamInternal_FindOrCreateUserInterface(kUser, testCase.version), nullptr);
        SteamAPI_Shutdown();
    }
}

// Every call is answered afresh and recorded; a script that takes an interface away is obeyed on
// the next call.
TEST_F(FlatRuntime, TheGetterKeepsNothingAndHonoursTheScript) {
    start();
    const char* version = "STEAMAPPS_INTERFACE_VERSION008";
    void* apps = SteamInternal_FindOrCreateUserInterface(kUser, version);
    ASSERT_NE(apps, nullptr);
    EXPECT_EQ(SteamInternal_FindOrCreateUserInterface(kUser, version), apps);
    standin_set_interface_present(STANDIN_APPS, 0);
    EXPECT_EQ(SteamInternal_FindOrCreateUserInterface(kUser, version), nullptr);
    EXPECT_STREQ(standin_last_refusal(), "") << "taken away by the script, not refused";
    standin_set_interface_present(STANDIN_APPS, 1);
    EXPECT_EQ(SteamInternal_FindOrCreateUserInterface(kUser, version), apps);
    const std::string call =
        "SteamInternal_FindOrCreateUserInterface(7, " + std::string(version) + ")";
    EXPECT_EQ(clientCalls(), (Texts{call, call, call, call}));
    EXPECT_EQ(trace(), (Texts{"SteamApps", "SteamApps", "SteamApps", "SteamApps"}));
}

// --- User stats 013 ---

// A registered object that keeps what it is handed.
class StatsReceived final : public contract::CCallbackBase {
public:
    void Run(void* payload, bool /*ioFailure*/, uint64_t /*apiCall*/) override { Run(payload); }
    void Run(void* payload) override {
        received.push_back(*static_cast<const contract::UserStatsReceived_t*>(payload));
    }
    int32_t GetCallbackSizeBytes() override {
        return static_cast<int32_t>(sizeof(contract::UserStatsReceived_t));
    }
    std::vector<contract::UserStatsReceived_t> received;
};

TEST_F(FlatRuntime, UserStats013ReachesTheAchievementsOneSlotLower) {
    standin_set_achievement("ACV_A", 1, 0, "First steps", "Walk");
    start();
    auto* stats = static_cast<contract::ISteamUserStats013*>(
        SteamInternal_FindOrCreateUserInterface(kUser, "STEAMUSERSTATS_INTERFACE_VERSION013"));
    ASSERT_NE(stats, nullptr);
    standin_trace_clear();
    bool achieved = true;
    EXPECT_TRUE(stats->GetAchievement("ACV_A", &achieved)); // slot 5
    EXPECT_FALSE(achieved);
    EXPECT_TRUE(stats->SetAchievement("ACV_A"));                                         // slot 6
    EXPECT_TRUE(stats->StoreStats());                                                    // slot 9
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("ACV_A", "name"), "First steps"); // 11
    EXPECT_TRUE(stats->GetAchievement("ACV_A", &achieved));
    EXPECT_TRUE(achieved);
    EXPECT_EQ(standin_achievement_achieved("ACV_A"), 1);
    EXPECT_EQ(trace(),
              (Texts{"GetAchievement(ACV_A)", "SetAchievement(ACV_A)", "StoreStats",
                     "GetAchievementDisplayAttribute(ACV_A,name)", "GetAchievement(ACV_A)"}));
}

// 013 has no RequestCurrentStats: the stats are sent when it is first handed out in a session,
// as the runtime's own reply to a request would send them, and reach a registered object at the
// next pump. 012 still waits for the request.
TEST_F(FlatRuntime, UserStats013SendsTheStatsUnaskedOnceASession) {
    standin_set_auto_stats_reply(1);
    standin_set_app_id(220);
    start();
    StatsReceived callback;
    SteamAPI_RegisterCallback(&callback, contract::UserStatsReceived_t::k_iCallback);

    ASSERT_NE(SteamInternal_FindOrCreateUserInterface(kUser, "STEAMUSERSTATS_INTERFACE_VERSION012"),
              nullptr);
    EXPECT_EQ(standin_queued_count(), 0) << "012 waits for RequestCurrentStats";

    const char* version = "STEAMUSERSTATS_INTERFACE_VERSION013";
    ASSERT_NE(SteamInternal_FindOrCreateUserInterface(kUser, version), nullptr);
    ASSERT_EQ(standin_queued_count(), 1);
    EXPECT_STREQ(standin_queued_entry(0), "1101 UserStatsReceived_t: game 220, result 1");
    ASSERT_NE(SteamInternal_FindOrCreateUserInterface(kUser, version), nullptr);
    EXPECT_EQ(standin_queued_count(), 1) << "once a session";
    SteamAPI_RunCallbacks();
    ASSERT_EQ(callback.received.size(), 1U);
    EXPECT_EQ(callback.received[0].m_nGameID, 220U);
    EXPECT_EQ(callback.received[0].m_eResult, contract::k_EResultOK);
    for (const std::string& entry : trace()) {
        EXPECT_EQ(entry.find("RequestCurrentStats"), std::string::npos) << entry;
    }

    // The next session sends them again.
    SteamAPI_Shutdown();
    ASSERT_EQ(SteamInternal_SteamAPI_Init(nullptr, nullptr), 0);
    ASSERT_NE(SteamInternal_FindOrCreateUserInterface(kUser, version), nullptr);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(callback.received.size(), 2U);
    SteamAPI_UnregisterCallback(&callback);
}

// A script that takes the interface away hands nothing out, and nothing is sent.
TEST_F(FlatRuntime, UserStats013TakenAwaySendsNothing) {
    standin_set_auto_stats_reply(1);
    start();
    standin_set_interface_present(STANDIN_USER_STATS, 0);
    EXPECT_EQ(SteamInternal_FindOrCreateUserInterface(kUser, "STEAMUSERSTATS_INTERFACE_VERSION013"),
              nullptr);
    EXPECT_EQ(standin_queued_count(), 0);
}

#if !defined(_WIN32)
// The unasked stats stand for a request: what another session (a launcher, a second instance)
// stored since the game's session opened the folder is what the game sees through 013.
TEST_F(FlatRuntime, UserStats013ShowsWhatAnotherSessionStoredSinceTheStart) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("pnx-flat-013-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    const std::string folder = (root / "state").string();
    ASSERT_EQ(setenv("PNX_STATE", folder.c_str(), 1), 0);
    standin::runtime() = standin::Runtime{}; // not scripted: the game's offline Steam
    const int32_t started =
        SteamInternal_SteamAPI_Init(versionList(gameVersions()).c_str(), nullptr);
    ASSERT_EQ(unsetenv("PNX_STATE"), 0);
    ASSERT_EQ(started, 0);

    {
        // The other session: a claim, a table and a store of its own on the same folder.
        bool created = false;
        std::string message;
        const std::unique_ptr<standin::StateFolder> other =
            standin::StateFolder::open(standin::files::osFileSystem(), folder, created, message);
        ASSERT_NE(other, nullptr) << message;
        std::map<std::string, standin::Achievement> table;
        std::string error;
        const std::unique_ptr<standin::AchievementStore> store =
            standin::folderAchievementStore(*other, table, error);
        ASSERT_NE(store, nullptr) << error;
        standin::Achievement& unlocked = table.at("ACV_EVENT_05");
        ASSERT_FALSE(unlocked.achieved);
        store->unlock(unlocked);
        ASSERT_TRUE(store->keep(error)) << error;
    }

    auto* stats = static_cast<contract::ISteamUserStats013*>(
        SteamInternal_FindOrCreateUserInterface(kUser, "STEAMUSERSTATS_INTERFACE_VERSION013"));
    ASSERT_NE(stats, nullptr);
    bool achieved = false;
    ASSERT_TRUE(stats->GetAchievement("ACV_EVENT_05", &achieved));
    EXPECT_TRUE(achieved) << "013's unasked stats did not read achievements.txt again: the "
                             "other session's unlock is missing";

    SteamAPI_Shutdown();
    std::filesystem::remove_all(root);
}
#endif

// --- Remote storage 016 ---

// Each 8-byte field filled with a pattern first, so that a table writing 4 bytes shows.
struct WideQuota {
    std::array<unsigned char, 8> total;
    std::array<unsigned char, 8> available;
    std::array<unsigned char, 8> past; // after both: untouched
};

std::array<unsigned char, 8> bytesOf(uint64_t value) {
    std::array<unsigned char, 8> bytes{};
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

struct QuotaCase {
    const char* what;
    void (*script)();
    uint64_t total;
    uint64_t available;
};

constexpr QuotaCase kQuotaCases[] = {
    {"the default quota, nothing stored", [] {}, 1U << 20, 1U << 20},
    {"a quota fixed within 32 bits", [] { standin_set_quota(4096, 1024); }, 4096, 1024},
    {"a quota above INT32_MAX",
     [] { standin_set_quota_64(int64_t{5} << 32 | 0x1234, (int64_t{1} << 32) + 7); },
     uint64_t{5} << 32 | 0x1234, (uint64_t{1} << 32) + 7},
    {"a quota just above INT32_MAX", [] { standin_set_quota_64(2147483648LL, 2147483649LL); },
     2147483648ULL, 2147483649ULL},
};

TEST_F(FlatRuntime, RemoteStorage016WritesBothQuotaFieldsWhole) {
    for (const QuotaCase& testCase : kQuotaCases) {
        SCOPED_TRACE(testCase.what);
        standin_reset();
        testCase.script();
        ASSERT_EQ(SteamInternal_SteamAPI_Init(nullptr, nullptr), 0);
        void* storage = SteamInternal_FindOrCreateUserInterface(
            kUser, "STEAMREMOTESTORAGE_INTERFACE_VERSION016");
        ASSERT_NE(storage, nullptr);
        WideQuota quota{};
        quota.total.fill(0xA5);
        quota.available.fill(0xA5);
        quota.past.fill(0xA5);
        EXPECT_TRUE(slotOf<QuotaSlot>(storage, kGetQuotaSlot)(storage, quota.total.data(),
                                                              quota.available.data()));
        EXPECT_EQ(quota.total, bytesOf(testCase.total));
        EXPECT_EQ(quota.available, bytesOf(testCase.available));
        EXPECT_EQ(quota.past,
                  (std::array<unsigned char, 8>{0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}));
        SteamAPI_Shutdown();
    }
}

// The same quota through layout D at version 013 (the client of runtimes of SDK 1.37), whose
// fields are 32-bit: clamped to INT32_MAX, never wrapped, and the 4 bytes after each untouched.
TEST_F(FlatRuntime, AQuotaAboveInt32MaxClampsInThe32BitTable) {
    standin_set_quota_64(int64_t{5} << 32, (int64_t{1} << 31) + 5);
    char error[1024] = {};
    ASSERT_EQ(SteamInternal_SteamAPI_Init(nullptr, &error), 0);
    void* client = SteamInternal_CreateInterface("SteamClient017");
    ASSERT_NE(client, nullptr);
    auto* steamClient = static_cast<contract::ISteamClient*>(client);
    void* storage =
        steamClient->GetISteamRemoteStorage(SteamAPI_GetHSteamUser(), SteamAPI_GetHSteamPipe(),
                                            "STEAMREMOTESTORAGE_INTERFACE_VERSION013");
    ASSERT_NE(storage, nullptr);
    WideQuota quota{};
    quota.total.fill(0xA5);
    quota.available.fill(0xA5);
    EXPECT_TRUE(slotOf<QuotaSlot>(storage, kGetQuotaSlot)(storage, quota.total.data(),
                                                          quota.available.data()));
    EXPECT_EQ(quota.total,
              (std::array<unsigned char, 8>{0xFF, 0xFF, 0xFF, 0x7F, 0xA5, 0xA5, 0xA5, 0xA5}));
    EXPECT_EQ(quota.available,
              (std::array<unsigned char, 8>{0xFF, 0xFF, 0xFF, 0x7F, 0xA5, 0xA5, 0xA5, 0xA5}));
}

} // namespace
