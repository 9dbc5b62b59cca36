// The state folder on an everyday desktop: saves carried in over the quota, folders named before
// their parents exist, and saves the player marked read-only. Files another program holds for a
// moment are tried in patient_files_tests.cpp, saves under code-page names in
// code_page_names_tests.cpp.
#include "platform/remote_storage.h"
#include "standin.h"
#include "state_folder_fixture.h"
#include "steam_api.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

using pnx::RemoteStorage;

namespace {

constexpr const char* kSave = "save.dat";

class DesktopStateTest : public TemporaryStateFolder {};

// Saves carried in over the quota: the folder opens and says so once, the free size is never
// negative, and a rewrite is charged only what it adds.
TEST_F(DesktopStateTest, SavesOverTheQuotaKeepWorkingAndNothingGrows) {
    ASSERT_EQ(standin_open_state(folder.c_str()), 1) << standin_state_message();
    standin_reset();
    std::string settings = read(folder + "/settings.txt");
    settings.replace(settings.find("quota_bytes = "), std::string::npos, "quota_bytes = 1000\n");
    write(folder + "/settings.txt", settings);
    write(folder + "/files/a.dat", std::string(600, 'a'));
    write(folder + "/files/b.dat", std::string(800, 'b'));

    testing::internal::CaptureStderr();
    ASSERT_EQ(standin_open_state(folder.c_str()), 0) << standin_state_message();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("spend 1400 bytes, more than its quota_bytes of 1000"), std::string::npos)
        << told;

    const RemoteStorage storage(SteamRemoteStorage());
    int32_t total = -1;
    int32_t available = -1;
    ASSERT_TRUE(storage.GetQuota(&total, &available));
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(available, 0);

    struct QuotaCase {
        const char* name;
        int32_t size;
        bool taken;
        const char* refusal; // the whole refusal, when not taken
    };
    const QuotaCase cases[] = {
        {"a.dat", 600, true, ""}, // the same size
        {"a.dat", 500, true, ""}, // smaller
        // Larger than it is now, while the files spend more than the quota.
        {"a.dat", 550, false, "FileWrite(a.dat): over quota: needs 550 bytes, 200 free"},
        // Grows the files past the quota.
        {"b.dat", 900, false, "FileWrite(b.dat): over quota: needs 900 bytes, 500 free"},
        // A new file adds to them: 300 bytes over, and nothing free.
        {"c.dat", 1, false, "FileWrite(c.dat): over quota: needs 1 bytes, 0 free"},
    };
    for (const QuotaCase& quota : cases) {
        SCOPED_TRACE(std::string(quota.name) + " " + std::to_string(quota.size));
        const std::string bytes(static_cast<std::size_t>(quota.size), 'x');
        EXPECT_EQ(storage.FileWrite(quota.name, bytes.data(), quota.size), quota.taken);
        if (!quota.taken) {
            EXPECT_EQ(std::string(standin_last_refusal()), quota.refusal);
        }
        ASSERT_TRUE(storage.GetQuota(&total, &available));
        EXPECT_GE(available, 0);
    }
    EXPECT_EQ(read(folder + "/files/a.dat"), std::string(500, 'x'));
    EXPECT_EQ(read(folder + "/files/b.dat"), std::string(800, 'b'));

    // Once the files fit again, the free size is what is left.
    ASSERT_TRUE(storage.FileDelete("b.dat"));
    ASSERT_TRUE(storage.GetQuota(&total, &available));
    EXPECT_EQ(available, 1000 - 500);
}

// A folder whose parents do not exist is made with them; a parent that is a file is refused
// with the reason, and nothing is made.
TEST_F(DesktopStateTest, AFolderIsMadeWithItsMissingParents) {
    const std::string nested = root + "/Saves/Tarvo/state";
    EXPECT_EQ(standin_open_state(nested.c_str()), 1) << standin_state_message();
    EXPECT_TRUE(std::filesystem::exists(nested + "/settings.txt"));
    standin_reset();

    write(root + "/file", "x");
    const std::string underFile = root + "/file/inner/state";
    EXPECT_LT(standin_open_state(underFile.c_str()), 0);
    EXPECT_EQ(std::string(standin_state_message()), "cannot create the state folder " + underFile +
                                                        ": " + root +
                                                        "/file is a file, not a folder");
    EXPECT_EQ(read(root + "/file"), "x");
}

// A save the player marked read-only is neither replaced nor deleted, and a name that is a
// folder is not written over: each says why, and the disk keeps what it held.
TEST_F(DesktopStateTest, ReadOnlySavesAndFoldersAreNotReplaced) {
    for (const bool persistentDelete : {false, true}) {
        SCOPED_TRACE(persistentDelete ? "delete" : "write");
        ASSERT_GE(standin_open_state(folder.c_str()), 0) << standin_state_message();
        const RemoteStorage storage(SteamRemoteStorage());
        ASSERT_TRUE(storage.FileWrite(kSave, "kept", 4));
        ASSERT_EQ(chmod((folder + "/files/save.dat").c_str(), 0444), 0);
        if (persistentDelete) {
            EXPECT_FALSE(storage.FileDelete(kSave));
            EXPECT_STREQ(standin_last_refusal(),
                         "FileDelete(save.dat): the disk refused: the file is read-only");
        } else {
            EXPECT_FALSE(storage.FileWrite(kSave, "lost", 4));
            EXPECT_STREQ(standin_last_refusal(),
                         "FileWrite(save.dat): the disk refused: the file is read-only");
        }
        EXPECT_EQ(read(folder + "/files/save.dat"), "kept");
        EXPECT_EQ(readCloud(storage, kSave), "kept");
        ASSERT_EQ(chmod((folder + "/files/save.dat").c_str(), 0644), 0);
        ASSERT_TRUE(storage.FileDelete(kSave));
        standin_reset();
    }

    ASSERT_EQ(standin_open_state(folder.c_str()), 0) << standin_state_message();
    std::filesystem::create_directories(folder + "/files/slots/one.sav");
    const RemoteStorage storage(SteamRemoteStorage());
    EXPECT_FALSE(storage.FileWrite("slots/one.sav", "x", 1));
    EXPECT_STREQ(standin_last_refusal(),
                 "FileWrite(slots/one.sav): the disk refused: a folder has that name");
    EXPECT_EQ(tree(folder + "/files"), (std::set<std::string>{"slots/", "slots/one.sav/"}))
        << "no staging file is left behind";
}

} // namespace
