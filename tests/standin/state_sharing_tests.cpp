// One state folder shared by many processes, as a launcher and its game, two instances of a game
// and pnx-host share it: any number of sessions open at once, each one's unlocks and saves kept
// and seen by the others, a reset refused while any session is open (nothing removed), no lock
// outliving its session or its process, and a folder that knows its game.
#include "achievement_store.h"
#include "misbehaving_disk.h"
#include "platform/remote_storage.h"
#include "standin.h"
#include "state_folder.h"
#include "state_folder_fixture.h"
#include "steam_api.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace standin;

namespace {

// A session of its own on the folder, as another process has one: its own claim, cloud listing
// and achievement table.
struct Session {
    std::unique_ptr<StateFolder> folder;
    std::map<std::string, Achievement> table;
    std::unique_ptr<AchievementStore> achievements;

    void unlock(const std::string& identifier) { achievements->unlock(table.at(identifier)); }
    [[nodiscard]] bool store() const {
        std::string error;
        const bool kept = achievements->keep(error);
        EXPECT_TRUE(kept) << error;
        return kept;
    }
    [[nodiscard]] bool achieved(const std::string& identifier) const {
        return table.at(identifier).achieved;
    }
    [[nodiscard]] CloudStore& files() const { return folder->files(); }
    [[nodiscard]] std::string read(const std::string& name) const {
        std::string error;
        std::string contents(64, '\0');
        const int64_t count =
            files().read(name, contents.data(), static_cast<int32_t>(contents.size()), error);
        return count < 0 ? "(none)" : contents.substr(0, static_cast<std::size_t>(count));
    }
    [[nodiscard]] bool write(const std::string& name, const std::string& contents) const {
        std::string error;
        return files().write(name, contents.data(), static_cast<int32_t>(contents.size()), error);
    }
};

class SharedFolderTest : public TemporaryStateFolder {
protected:
    Session open(files::FileSystem& system = files::osFileSystem(),
                 const StateFolder::Options& options = quick()) {
        Session session;
        bool created = false;
        std::string message;
        session.folder = StateFolder::open(system, folder, created, message, options);
        EXPECT_NE(session.folder, nullptr) << message;
        if (session.folder) {
            std::string error;
            session.achievements = folderAchievementStore(*session.folder, session.table, error);
            EXPECT_NE(session.achievements, nullptr) << error;
        }
        return session;
    }
    static StateFolder::Options quick() {
        StateFolder::Options options;
        options.claimWaitMilliseconds = 0; // an open that had to wait fails the test
        return options;
    }
    // Every path below the folder with its contents (folders as "/").
    [[nodiscard]] std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> all;
        for (const std::string& path : tree(folder)) {
            all[path] = path.back() == '/' ? "/" : read(folder + "/" + path);
        }
        return all;
    }
    // An open that must fail: its kind, and its message in `message`.
    StateFolder::Failure refusedOpen(const StateFolder::Options& options, std::string& message) {
        bool created = false;
        StateFolder::Failure failure = StateFolder::Failure::None;
        EXPECT_EQ(
            StateFolder::open(files::osFileSystem(), folder, created, message, failure, options),
            nullptr);
        return failure;
    }
    bool resets(std::string& message) const {
        return StateFolder::reset(files::osFileSystem(), folder, message);
    }
};

TEST_F(SharedFolderTest, ManySessionsOpenOneFolderAtOnceWithoutWaiting) {
    Session first = open();
    Session second = open();
    Session third = open();
    ASSERT_TRUE(first.folder && second.folder && third.folder);
    EXPECT_EQ(second.folder->settings().appId, first.folder->settings().appId);
}

// Two instances taking turns: each store reads the file again and adds only its own unlocks.
TEST_F(SharedFolderTest, UnlocksStoredInTurnKeepEveryOne) {
    Session first = open();
    Session second = open();
    first.unlock("ACV_EVENT_00");
    second.unlock("ACV_EVENT_01");
    ASSERT_TRUE(first.store());
    ASSERT_TRUE(second.store());
    first.unlock("ACV_EVENT_02");
    ASSERT_TRUE(first.store());

    const std::string file = read(folder + "/achievements.txt");
    for (const char* identifier :
         {"ACV_EVENT_00 | yes", "ACV_EVENT_01 | yes", "ACV_EVENT_02 | yes"}) {
        EXPECT_NE(file.find(identifier), std::string::npos) << identifier << " in\n" << file;
    }
    EXPECT_NE(file.find("ACV_EVENT_03 | no"), std::string::npos);
    // What the other stored is in each table from its next look on.
    EXPECT_TRUE(first.achieved("ACV_EVENT_01"));
    EXPECT_FALSE(second.achieved("ACV_EVENT_02"));
    second.achievements->refresh();
    EXPECT_TRUE(second.achieved("ACV_EVENT_02"));
    // An unlock not yet stored stays set across a look at the file.
    second.unlock("ACV_EVENT_04");
    second.achievements->refresh();
    EXPECT_TRUE(second.achieved("ACV_EVENT_04"));
}

// A cloud read answers what the disk holds now; sizes, the listing and the quota's bytes follow
// the other session's writes and deletes.
TEST_F(SharedFolderTest, CloudChangesOfOneSessionAreSeenByTheOther) {
    Session first = open();
    Session second = open();
    EXPECT_EQ(second.files().count(), 0);
    ASSERT_TRUE(first.write("save.dat", "first"));
    EXPECT_EQ(second.read("save.dat"), "first");
    EXPECT_EQ(second.files().size("save.dat"), 5);
    EXPECT_EQ(second.files().bytesStored(), 5);
    ASSERT_TRUE(second.write("profiles/p1.sav", "second!"));
    EXPECT_EQ(first.files().bytesStored(), 12);
    ASSERT_EQ(first.files().count(), 2);
    int32_t size = 0;
    EXPECT_STREQ(first.files().nameAt(0, &size), "profiles/p1.sav");
    EXPECT_EQ(size, 7);

    ASSERT_TRUE(first.write("save.dat", "rewritten"));
    EXPECT_EQ(second.read("save.dat"), "rewritten");
    std::string error;
    ASSERT_TRUE(second.files().remove("save.dat", error)) << error;
    EXPECT_EQ(first.read("save.dat"), "(none)");
    EXPECT_EQ(first.files().size("save.dat"), -1);
    EXPECT_EQ(first.files().bytesStored(), 7);
    EXPECT_EQ(first.files().count(), 1);
}

// The listing is read again only when another session changed the folder since.
TEST_F(SharedFolderTest, TheListingIsReadAgainOnlyAfterAnotherSessionsChange) {
    Session writer = open();
    MisbehavingDisk disk;
    Session reader = open(disk);
    ASSERT_TRUE(writer.write("a.sav", "a"));
    disk.lists = 0;
    EXPECT_EQ(reader.files().size("a.sav"), 1);
    EXPECT_GT(disk.lists, 0) << "another session's write was not taken in";
    disk.lists = 0;
    for (int call = 0; call < 5; ++call) {
        EXPECT_EQ(reader.files().size("a.sav"), 1);
        EXPECT_EQ(reader.read("a.sav"), "a");
        EXPECT_EQ(reader.files().bytesStored(), 1);
    }
    EXPECT_EQ(disk.lists, 0) << "the listing was read again with nothing changed";
    // Its own writes do not make it read the listing again either.
    ASSERT_TRUE(reader.write("b.sav", "bb"));
    disk.lists = 0;
    EXPECT_EQ(reader.files().bytesStored(), 3);
    EXPECT_EQ(disk.lists, 0);
}

TEST_F(SharedFolderTest, AResetIsRefusedWhileASessionIsOpenAndChangesNothing) {
    {
        Session game = open();
        ASSERT_TRUE(game.write("save.dat", "progress"));
        game.unlock("ACV_EVENT_00");
        ASSERT_TRUE(game.store());
        const auto before = contents();
        std::string message;
        EXPECT_FALSE(resets(message));
        EXPECT_EQ(message, "the state folder " + folder +
                               " is in use by a running game or pnx-host; nothing was changed "
                               "(close them and reset again)");
        EXPECT_EQ(contents(), before);
        // The game goes on as if nothing happened.
        ASSERT_TRUE(game.write("save.dat", "more progress"));
        EXPECT_EQ(game.read("save.dat"), "more progress");
    }
    // Once the session ends its claim goes with it.
    std::string message;
    ASSERT_TRUE(resets(message)) << message;
    EXPECT_EQ(tree(folder),
              (std::set<std::string>{"achievements.txt", "files/", "folder.lock", "settings.txt"}));
    EXPECT_EQ(read(folder + "/achievements.txt"), defaultAchievements());
}

// A session of an earlier release held settings.txt alone: the two never share a folder.
TEST_F(SharedFolderTest, AFolderHeldByAnEarlierReleaseIsWaitedForThenRefused) {
    open();
    std::string error;
    auto settings = files::osFileSystem().openLockFile(folder + "/settings.txt", false, error);
    ASSERT_NE(settings, nullptr) << error;
    bool conflict = false;
    const auto earlier =
        settings->tryLock(uint64_t{0x7FFFFFFF} << 32, files::LockMode::Exclusive, conflict, error);
    ASSERT_NE(earlier, nullptr) << error;

    StateFolder::Options options;
    options.claimWaitMilliseconds = 200;
    std::string message;
    EXPECT_EQ(refusedOpen(options, message), StateFolder::Failure::InUse);
    EXPECT_EQ(message, "the state folder " + folder +
                           " is held alone by another program (pnx-host resetting it, or a game "
                           "on an earlier release of the runtime): still held after 0.2 s");
    EXPECT_FALSE(resets(message));
}

// Another process, through the runtime: what it stores is in this one's stats at its next
// request; killed, it leaves no lock behind.
TEST_F(SharedFolderTest, AnotherProcessesUnlockArrivesAndItsKillLeavesNoLock) {
    ASSERT_EQ(standin_open_state(folder.c_str()), 1) << standin_state_message();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    static_cast<void>(std::fflush(nullptr));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        standin_reset(); // a session of its own, not the parent's
        const bool stored = standin_open_state(folder.c_str()) == 0 &&
                            SteamUserStats()->SetAchievement("ACV_EVENT_05") &&
                            SteamUserStats()->StoreStats();
        const char answer = stored ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &answer, 1));
        pause(); // holds its session until killed
        std::_Exit(0);
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'y');

    bool achieved = true;
    ASSERT_TRUE(SteamUserStats()->GetAchievement("ACV_EVENT_05", &achieved));
    EXPECT_FALSE(achieved) << "seen before the stats were asked for again";
    SteamUserStats()->RequestCurrentStats();
    ASSERT_TRUE(SteamUserStats()->GetAchievement("ACV_EVENT_05", &achieved));
    EXPECT_TRUE(achieved);

    standin_reset();
    std::string message;
    EXPECT_FALSE(resets(message)) << "reset while the other process holds the folder";
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(resets(message)) << message;
}

// The game's own session (the drop-in runtime) holds the folder from SteamAPI_Init to
// SteamAPI_Shutdown, and a failed start holds nothing.
TEST_F(SharedFolderTest, TheGamesSessionEndsAtShutdown) {
    ASSERT_EQ(setenv("PNX_STATE", folder.c_str(), 1), 0);
    runtime() = Runtime{}; // not scripted: the game's offline Steam
    std::string message;
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_FALSE(resets(message));
    SteamAPI_Shutdown();
    EXPECT_TRUE(resets(message)) << message;

    write(folder + "/settings.txt", "init_succeeds = no\n");
    EXPECT_FALSE(SteamAPI_Init());
    EXPECT_TRUE(resets(message)) << "a failed start kept its claim: " << message;
    // The next start reads the folder again.
    EXPECT_TRUE(SteamAPI_Init());
    SteamAPI_Shutdown();
    ASSERT_EQ(unsetenv("PNX_STATE"), 0);
}

// A folder opened through the control API (pnx-host's, a test's) is the runtime's until it is
// reset: the game's starts and shutdowns neither let it go nor open another. A runtime scripted
// in memory opens no folder at a start, even with PNX_STATE naming one.
TEST_F(SharedFolderTest, AFolderOpenedThroughTheControlApiOutlivesTheGamesSessions) {
    ASSERT_EQ(setenv("PNX_STATE", folder.c_str(), 1), 0);
    std::string message;
    ASSERT_GE(standin_open_state(folder.c_str()), 0) << standin_state_message();
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        ASSERT_TRUE(SteamAPI_Init());
        SteamAPI_Shutdown();
        EXPECT_FALSE(resets(message)) << "the folder was let go at the game's shutdown";
    }

    standin_reset();
    EXPECT_TRUE(resets(message)) << message;
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_TRUE(resets(message)) << "a runtime scripted in memory opened a folder: " << message;
    SteamAPI_Shutdown();
    ASSERT_EQ(unsetenv("PNX_STATE"), 0);
}

// A new folder takes the app id the game's steam_appid.txt names; a game naming another app is
// refused a folder made for one, with nothing changed; a folder of an earlier release, which
// cannot tell a chosen app id from the default, is never refused so.
TEST_F(SharedFolderTest, AFolderKnowsItsGame) {
    StateFolder::Options game;
    game.gameAppId = 440;
    Session made = open(files::osFileSystem(), game);
    ASSERT_TRUE(made.folder);
    EXPECT_EQ(made.folder->settings().appId, 440U);
    made = Session{};

    StateFolder::Options other;
    other.gameAppId = 570;
    const auto before = contents();
    std::string message;
    EXPECT_EQ(refusedOpen(other, message), StateFolder::Failure::OtherGame);
    EXPECT_EQ(message, "the state folder " + folder +
                           " is app 440's, but this game's steam_appid.txt names app 570: give "
                           "each game a state folder of its own (PNX_STATE names one game's)");
    EXPECT_EQ(contents(), before);
    EXPECT_NE(open(files::osFileSystem(), game).folder, nullptr);

    // A reset leaves it the game's.
    write(folder + "/achievements.txt", "ACV_A | yes | A | unlocked\n");
    ASSERT_TRUE(resets(message)) << message;
    EXPECT_EQ(read(folder + "/achievements.txt"), defaultAchievements());
    Session afterReset = open(files::osFileSystem(), game);
    ASSERT_TRUE(afterReset.folder);
    EXPECT_EQ(afterReset.folder->settings().appId, 440U);
    EXPECT_TRUE(afterReset.folder->settings().refuseOtherAppIds);
    afterReset = Session{};
    EXPECT_EQ(refusedOpen(other, message), StateFolder::Failure::OtherGame);

    // An earlier release's settings.txt: app_id written, no refuse_other_app_ids.
    write(folder + "/settings.txt", "app_id = 480\n");
    EXPECT_NE(open(files::osFileSystem(), other).folder, nullptr);
}

} // namespace
