// The stand-in's runtime on a real state folder: a first open fills it with defaults, its files
// (UTF-16 ones too) decide Steam's answers, cloud files are real files that spend the quota,
// StoreStats persists achievements, and errors and names that leave files/ change nothing.
#include "platform/remote_storage.h"
#include "standin.h"
#include "state_folder.h"
#include "state_folder_fixture.h"
#include "steam_api.h"
#include "utf16_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace standin;
using pnx::RemoteStorage;

namespace {

// Everything below `folder`, in path order, with its size, modification time and contents:
// two equal snapshots mean nothing there changed.
std::string snapshot(const std::string& folder) {
    if (!std::filesystem::exists(folder)) {
        return "(none)";
    }
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    std::string listing;
    for (const std::filesystem::path& path : paths) {
        struct stat status {};
        stat(path.c_str(), &status);
        listing += path.lexically_relative(folder).string();
        listing += ' ';
        listing += std::to_string(status.st_size);
        listing += ' ';
        listing += std::to_string(status.st_mtim.tv_sec);
        listing += '.';
        listing += std::to_string(status.st_mtim.tv_nsec);
        listing += '\n';
        std::string contents;
        if (!S_ISDIR(status.st_mode) && readWholeFile(path.string(), contents)) {
            listing += contents;
            listing += '\n';
        }
    }
    return listing;
}

using PersistentRuntime = TemporaryStateFolder;

TEST_F(PersistentRuntime, AFirstOpenCreatesDefaultsThatTheRuntimeAnswersWith) {
    ASSERT_EQ(standin_open_state(folder.c_str()), 1) << standin_state_message();
    EXPECT_EQ(std::string(standin_state_message()),
              "created the state folder " + folder +
                  " with defaults: settings.txt, achievements.txt, files/");
    EXPECT_EQ(read(folder + "/settings.txt"), formatSettings(Settings{}));
    EXPECT_EQ(read(folder + "/achievements.txt"), defaultAchievements());
    EXPECT_TRUE(SteamAPI_Init());
    EXPECT_STREQ(SteamApps()->GetCurrentGameLanguage(), "english");
    EXPECT_EQ(SteamUtils()->GetAppID(), 480U);
    EXPECT_EQ(standin_achievement_count(), 36);
    EXPECT_EQ(standin_achievement_achieved("ACV_BATTLE_11"), 0);

    standin_reset();
    EXPECT_EQ(standin_open_state(folder.c_str()), 0) << standin_state_message();
}

// A folder whose two files were saved as Notepad's "Unicode" (or its big-endian form) opens,
// and StoreStats rewrites achievements.txt in the same encoding, mark and line ends.
TEST_F(PersistentRuntime, FilesSavedAsUtf16AreReadAndRewrittenAsUtf16) {
    const std::u16string achievements =
        u"# mine\r\nACV_A | no | Épée | first\r\nACV_B | no | B | 𝄞\r\n";
    std::u16string unlocked = achievements;
    unlocked.replace(unlocked.find(u"ACV_B | no"), 10, u"ACV_B | yes");
    for (const ByteOrder& order : kByteOrders) {
        SCOPED_TRACE(order.name);
        standin_reset();
        std::filesystem::remove_all(folder);
        ASSERT_EQ(standin_open_state(folder.c_str()), 1) << standin_state_message();
        standin_reset();
        write(folder + "/settings.txt",
              utf16File(u"language = français\r\napp_id = 7\r\n", order.little));
        write(folder + "/achievements.txt", utf16File(achievements, order.little));
        ASSERT_EQ(standin_open_state(folder.c_str()), 0) << standin_state_message();
        EXPECT_STREQ(SteamApps()->GetCurrentGameLanguage(), "français");
        EXPECT_EQ(SteamUtils()->GetAppID(), 7U);
        EXPECT_STREQ(standin_achievement_text("ACV_A", "name"), "Épée");
        EXPECT_STREQ(standin_achievement_text("ACV_B", "desc"), "𝄞");

        ASSERT_TRUE(SteamUserStats()->SetAchievement("ACV_B"));
        ASSERT_TRUE(SteamUserStats()->StoreStats()) << standin_last_refusal();
        EXPECT_EQ(read(folder + "/achievements.txt"), utf16File(unlocked, order.little));
        standin_reset();
        ASSERT_EQ(standin_open_state(folder.c_str()), 0) << standin_state_message();
        EXPECT_EQ(standin_achievement_achieved("ACV_B"), 1);
    }

    // A mistake in a "Unicode" settings.txt is quoted as text, and nothing changes.
    write(folder + "/settings.txt", utf16File(u"language = x\r\nlogged_on = maybe\r\n", true));
    const std::string before = snapshot(folder);
    EXPECT_EQ(standin_open_state(folder.c_str()), -1);
    EXPECT_EQ(std::string(standin_state_message()),
              folder + "/settings.txt:2: \"logged_on = maybe\": expected yes or no for logged_on, "
                       "found 'maybe'");
    EXPECT_EQ(snapshot(folder), before);
}

TEST_F(PersistentRuntime, SettingsDecideSteamsAnswers) {
    ASSERT_EQ(standin_open_state(folder.c_str()), 1);
    write(folder + "/settings.txt", "language = french\napp_id = 1234\nlogged_on = no\n"
                                    "init_succeeds = no\ncloud_enabled_for_app = no\n"
                                    "quota_bytes = 100\n");
    ASSERT_EQ(standin_open_state(folder.c_str()), 0) << standin_state_message();
    EXPECT_FALSE(SteamAPI_Init());
    EXPECT_STREQ(SteamApps()->GetCurrentGameLanguage(), "french");
    EXPECT_EQ(SteamUtils()->GetAppID(), 1234U);
    EXPECT_FALSE(SteamUser()->BLoggedOn());
    EXPECT_FALSE(RemoteStorage(SteamRemoteStorage()).IsCloudEnabledForApp());
    EXPECT_TRUE(RemoteStorage(SteamRemoteStorage()).IsCloudEnabledForAccount());
    int32_t total = 0;
    int32_t available = 0;
    EXPECT_TRUE(RemoteStorage(SteamRemoteStorage()).GetQuota(&total, &available));
    EXPECT_EQ(total, 100);
    EXPECT_EQ(available, 100);
}

TEST_F(PersistentRuntime, CloudFilesAreRealFilesThatSpendTheQuota) {
    ASSERT_EQ(standin_open_state(folder.c_str()), 1);
    write(folder + "/settings.txt", "quota_bytes = 10\n");
    ASSERT_EQ(standin_open_state(folder.c_str()), 0);
    const RemoteStorage storage(SteamRemoteStorage());

    EXPECT_TRUE(storage.FileWrite("b.dat", "123456", 6));
    EXPECT_EQ(read(folder + "/files/b.dat"), "123456");
    EXPECT_FALSE(storage.FileWrite("a.dat", "12345", 5));      // 6 + 5 > 10
    EXPECT_TRUE(storage.FileWrite("b.dat", "1234567890", 10)); // replaces: 10 <= 10
    EXPECT_TRUE(storage.FileWrite("a.dat", "", 0));
    int32_t total = 0;
    int32_t available = 0;
    storage.GetQuota(&total, &available);
    EXPECT_EQ(available, 0);

    // A file the user drops in is the game's too; listing is by name.
    write(folder + "/files/c.dat", "xyz");
    ASSERT_EQ(storage.GetFileCount(), 3);
    int32_t size = -1;
    EXPECT_STREQ(storage.GetFileNameAndSize(0, &size), "a.dat");
    EXPECT_EQ(size, 0);
    const char* second = storage.GetFileNameAndSize(1, &size);
    EXPECT_STREQ(second, "b.dat");
    EXPECT_EQ(size, 10);
    storage.GetFileNameAndSize(2, &size);
    EXPECT_STREQ(second, "b.dat") << "a name handed out must stay valid";
    EXPECT_EQ(size, 3);
    EXPECT_STREQ(storage.GetFileNameAndSize(3, &size), "");

    char buffer[16] = {};
    EXPECT_EQ(storage.FileRead("b.dat", buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "1234");
    EXPECT_EQ(storage.FileRead("missing.dat", buffer, 16), 0);

    struct stat status {};
    ASSERT_EQ(stat((folder + "/files/c.dat").c_str(), &status), 0);
    EXPECT_EQ(storage.GetFileTimestamp("c.dat"), static_cast<int64_t>(status.st_mtime));
    EXPECT_EQ(storage.GetFileTimestamp("missing.dat"), 0);

    EXPECT_TRUE(storage.FileDelete("c.dat"));
    EXPECT_FALSE(storage.FileDelete("c.dat"));
    EXPECT_EQ(storage.GetFileCount(), 2);
    // Nothing staged is left behind.
    EXPECT_NE(access((folder + "/cloud-write.tmp").c_str(), F_OK), 0);
}

TEST_F(PersistentRuntime, StatsArriveOnTheNextPumpAndStoreStatsPersistsAchievements) {
    ASSERT_EQ(standin_open_state(folder.c_str()), 1);
    ISteamUserStats* stats = SteamUserStats();
    EXPECT_TRUE(stats->RequestCurrentStats());
    EXPECT_EQ(standin_queued_count(), 1);
    EXPECT_TRUE(stats->SetAchievement("ACV_FIELD_02"));
    EXPECT_EQ(read(folder + "/achievements.txt"), defaultAchievements())
        << "SetAchievement alone must not persist";
    EXPECT_TRUE(stats->StoreStats());
    const std::string stored = read(folder + "/achievements.txt");
    EXPECT_NE(stored.find("ACV_FIELD_02 | yes | Achievement 15 | "), std::string::npos);
    const std::string defaults = defaultAchievements();
    EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'),
              std::count(defaults.begin(), defaults.end(), '\n'));

    standin_reset();
    ASSERT_EQ(standin_open_state(folder.c_str()), 0);
    bool achieved = false;
    EXPECT_TRUE(SteamUserStats()->GetAchievement("ACV_FIELD_02", &achieved));
    EXPECT_TRUE(achieved);
}

TEST_F(PersistentRuntime, ErrorsLeaveTheFolderAsItWas) {
    ASSERT_EQ(standin_open_state(folder.c_str()), 1);
    std::string settings = read(folder + "/settings.txt");
    write(folder + "/settings.txt", settings + "logged_on = maybe\n");
    write(folder + "/files/keep.dat", "keep");
    const std::string before = snapshot(folder);
    EXPECT_EQ(standin_open_state(folder.c_str()), -1);
    EXPECT_NE(std::string(standin_state_message()).find("settings.txt:20: \"logged_on = maybe\""),
              std::string::npos)
        << standin_state_message();
    EXPECT_EQ(snapshot(folder), before);

    // Out of persistent mode: the in-memory runtime answers, the folder is not touched.
    EXPECT_TRUE(RemoteStorage(SteamRemoteStorage()).FileWrite("keep.dat", "other", 5));
    EXPECT_EQ(standin_file_size("keep.dat"), 5);
    EXPECT_EQ(snapshot(folder), before);

    // A folder that is not a state folder is refused, not filled.
    ASSERT_EQ(mkdir((root + "/other").c_str(), 0777), 0);
    write(root + "/other/notes.txt", "mine");
    const std::string other = snapshot(root + "/other");
    EXPECT_EQ(standin_open_state((root + "/other").c_str()), -1);
    EXPECT_EQ(std::string(standin_state_message()),
              root + "/other is not a state folder: it has no readable settings.txt (name a new "
                     "or empty folder to start one)");
    EXPECT_EQ(snapshot(root + "/other"), other);
}

TEST_F(PersistentRuntime, NamesThatLeaveTheFilesFolderAreRefused) {
    ASSERT_EQ(standin_open_state(folder.c_str()), 1);
    const std::string before = snapshot(root);
    const RemoteStorage storage(SteamRemoteStorage());
    for (const char* name : {"../settings.txt", "../../escape", "/tmp/escape", "sub/../x", "C:x"}) {
        EXPECT_FALSE(storage.FileWrite(name, "x", 1)) << name;
        char buffer[8];
        EXPECT_EQ(storage.FileRead(name, buffer, sizeof buffer), 0) << name;
        EXPECT_FALSE(storage.FileDelete(name)) << name;
        EXPECT_EQ(storage.GetFileTimestamp(name), 0) << name;
    }
    EXPECT_EQ(snapshot(root), before);
}

} // namespace
