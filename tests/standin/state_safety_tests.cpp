// The state folder under failure: every refusal says why, a change that could not be persisted
// is answered as a failure, staging files are never shared, files keep their byte-order mark and
// line ends, nothing is sized by the quota, and the listing stays right across the store's own
// changes and changes behind its back.
#include "platform/remote_storage.h"
#include "standin.h"
#include "state_folder.h"
#include "state_folder_fixture.h"
#include "steam_api.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

using namespace standin;
using pnx::RemoteStorage;

namespace {

class StateFolderTest : public TemporaryStateFolder {
protected:
    static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
};

std::vector<std::string> heard;
void hear(const char* line, void* context) {
    EXPECT_EQ(context, &heard);
    heard.emplace_back(line);
}

using Call = bool (*)(const RemoteStorage&);
struct RefusalCase {
    const char* what;
    Call call;
    const char* refusal;
};

// Each failing call says why, in memory and in a state folder alike; the next call that does
// not fail clears it; a listener hears each line; the trace holds only the calls.
TEST_F(StateFolderTest, EveryRefusalSaysWhyInBothStores) {
    const RefusalCase cases[] = {
        {"over quota",
         [](const RemoteStorage& storage) { return storage.FileWrite("big.bin", "0123456", 7); },
         "FileWrite(big.bin): over quota: needs 7 bytes, 4 free"},
        {"folder above",
         [](const RemoteStorage& storage) { return storage.FileWrite("../x", "x", 1); },
         "FileWrite(../x): unsafe cloud name: it names a folder ('.' or '..')"},
        {"device",
         [](const RemoteStorage& storage) { return storage.FileWrite("Com1.sav", "x", 1); },
         "FileWrite(Com1.sav): unsafe cloud name: it names a device (CON, PRN, AUX, NUL, "
         "COM1-COM9, LPT1-LPT9)"},
        {"over 100 MiB",
         // Refused before a byte is read: the claimed size alone decides.
         [](const RemoteStorage& storage) { return storage.FileWrite("huge.bin", "x", 104857601); },
         "FileWrite(huge.bin): larger than a cloud file may be: 104857601 bytes (at most "
         "104857600)"},
        {"drive", [](const RemoteStorage& storage) { return storage.FileDelete("C:x"); },
         "FileDelete(C:x): unsafe cloud name: it contains a colon (a drive or a stream)"},
        {"empty name", [](const RemoteStorage& storage) { return storage.FileWrite("", "x", 1); },
         "FileWrite(): unsafe cloud name: it is empty"},
        {"trailing dot",
         [](const RemoteStorage& storage) { return storage.FileRead("a.", nullptr, 1) != 0; },
         "FileRead(a.): unsafe cloud name: it ends in a dot or a blank"},
        {"missing file",
         [](const RemoteStorage& storage) { return storage.FileDelete("gone.dat"); },
         "FileDelete(gone.dat): no such cloud file"},
        {"missing read",
         [](const RemoteStorage& storage) {
             char buffer[4];
             return storage.FileRead("gone.dat", buffer, 4) != 0;
         },
         "FileRead(gone.dat): no such cloud file"},
        {"negative size",
         [](const RemoteStorage& storage) { return storage.FileWrite("n.dat", "x", -1); },
         "FileWrite(n.dat): a negative size: -1"},
    };
    inBothStores(
        [&](const RemoteStorage& storage, bool /*persistent*/) {
            heard.clear();
            standin_set_refusal_listener(hear, &heard);
            ASSERT_TRUE(storage.FileWrite("six.dat", "123456", 6));
            EXPECT_STREQ(standin_last_refusal(), "");
            standin_trace_clear();
            std::vector<std::string> expected;
            for (const RefusalCase& test : cases) {
                EXPECT_FALSE(test.call(storage)) << test.what;
                EXPECT_STREQ(standin_last_refusal(), test.refusal) << test.what;
                expected.emplace_back(test.refusal);
            }
            EXPECT_EQ(heard, expected);
            // One entry per call, none of them a refusal.
            ASSERT_EQ(standin_trace_count(), static_cast<int32_t>(std::size(cases)));
            for (int32_t index = 0; index < standin_trace_count(); ++index) {
                EXPECT_EQ(std::string(standin_trace_entry(index)).find("): "), std::string::npos)
                    << "a refusal in the trace: " << standin_trace_entry(index);
            }
            EXPECT_TRUE(storage.FileWrite("four.dat", "1234", 4));
            EXPECT_STREQ(standin_last_refusal(), "") << "a call that did not fail keeps no refusal";
            standin_set_refusal_listener(nullptr, nullptr);
        },
        10);
}

// The child's checks, reported on its standard error; its exit status counts the failures.
int failures = 0;
void check(bool passed, const std::string& what) {
    if (!passed) {
        static_cast<void>(std::fputs(("  child: " + what + "\n").c_str(), stderr));
        ++failures;
    }
}

// Runs `body` in a child process that cannot write the folder: as root, the child drops to an
// unprivileged user (root writes anywhere); otherwise the folder is made read-only.
template <class Body> void inReadOnlyChild(const std::string& folder, Body body) {
    static_cast<void>(std::fflush(nullptr));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (getuid() == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) {
                std::_Exit(100);
            }
        } else {
            std::error_code error;
            changeTree(folder, [&error](const std::filesystem::path& path) {
                std::filesystem::permissions(path,
                                             std::filesystem::perms::owner_write |
                                                 std::filesystem::perms::group_write |
                                                 std::filesystem::perms::others_write,
                                             std::filesystem::perm_options::remove, error);
            });
            if (error) {
                std::_Exit(101);
            }
        }
        failures = 0;
        body();
        std::_Exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child stopped with signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks in the child (see its lines above)";
}

// On a folder the runtime cannot change, nothing claims to have happened: writes, deletes and
// StoreStats answer false with the disk's own reason, the files stay, and the achievement set
// before the failed StoreStats is not shown achieved.
TEST_F(StateFolderTest, AFolderThatCannotBeChangedIsAnsweredWithFailures) {
    ASSERT_EQ(standin_open_state(folder.c_str()), 1);
    write(folder + "/files/keep.dat", "keep");
    standin_reset();
    // Readable by all, writable by nobody but root.
    changeTree(root, [](const std::filesystem::path& path) {
        using std::filesystem::perms;
        std::filesystem::permissions(path, perms::group_write | perms::others_write,
                                     std::filesystem::perm_options::remove);
        const perms reach = std::filesystem::is_directory(path)
                                ? perms::owner_exec | perms::group_exec | perms::others_exec
                                : perms::none;
        std::filesystem::permissions(
            path, perms::owner_read | perms::group_read | perms::others_read | reach,
            std::filesystem::perm_options::add);
    });
    const std::string achievementsBefore = read(folder + "/achievements.txt");

    inReadOnlyChild(folder, [&] {
        check(standin_open_state(folder.c_str()) == 0, standin_state_message());
        const RemoteStorage storage(SteamRemoteStorage());
        check(!storage.FileDelete("keep.dat"), "FileDelete answered true");
        check(std::string(standin_last_refusal()) ==
                  "FileDelete(keep.dat): the disk refused: Permission denied",
              std::string("delete refusal: ") + standin_last_refusal());
        check(!storage.FileWrite("new.dat", "x", 1), "FileWrite answered true");
        check(std::string(standin_last_refusal()) ==
                  "FileWrite(new.dat): the disk refused: Permission denied",
              std::string("write refusal: ") + standin_last_refusal());
        check(storage.GetFileCount() == 1, "the listing changed");

        ISteamUserStats* stats = SteamUserStats();
        check(stats->SetAchievement("ACV_EVENT_06"), "SetAchievement answered false");
        check(!stats->StoreStats(), "StoreStats answered true");
        check(std::string(standin_last_refusal()) ==
                  "StoreStats: cannot write achievements.txt: the disk refused: Permission denied",
              std::string("store refusal: ") + standin_last_refusal());
        check(standin_achievement_achieved("ACV_EVENT_06") == 0,
              "the unsaved achievement still shows achieved");
        bool achieved = true;
        check(stats->GetAchievement("ACV_EVENT_06", &achieved) && !achieved,
              "GetAchievement still says achieved");
    });
    EXPECT_EQ(read(folder + "/files/keep.dat"), "keep");
    EXPECT_FALSE(exists(folder + "/files/new.dat"));
    EXPECT_EQ(read(folder + "/achievements.txt"), achievementsBefore);
}

// A StoreStats that does write keeps every achievement set before it.
TEST_F(StateFolderTest, AStoreThatWritesKeepsTheAchievementsSetBeforeIt) {
    ASSERT_EQ(standin_open_state(folder.c_str()), 1);
    ISteamUserStats* stats = SteamUserStats();
    ASSERT_TRUE(stats->SetAchievement("ACV_EVENT_06"));
    ASSERT_TRUE(stats->StoreStats());
    ASSERT_TRUE(stats->SetAchievement("ACV_EVENT_07"));
    // achievements.txt replaced by a folder: the next write cannot rename over it.
    ASSERT_EQ(rename((folder + "/achievements.txt").c_str(), (root + "/saved.txt").c_str()), 0);
    ASSERT_EQ(mkdir((folder + "/achievements.txt").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((folder + "/achievements.txt/x").c_str(), 0777), 0);
    EXPECT_FALSE(stats->StoreStats());
    EXPECT_EQ(standin_achievement_achieved("ACV_EVENT_06"), 1) << "it was written before";
    EXPECT_EQ(standin_achievement_achieved("ACV_EVENT_07"), 0) << "it was never written";
}

TEST_F(StateFolderTest, AByteOrderMarkAndCrlfLineEndsAreReadAndKept) {
    ASSERT_EQ(standin_open_state(folder.c_str()), 1);
    standin_reset();
    const std::string bom = "\xEF\xBB\xBF";
    write(folder + "/settings.txt", bom + "language = french\r\napp_id = 7\r\n");
    write(folder + "/achievements.txt",
          bom + "# mine\r\nACV_A | no | A | first\r\n\r\nACV_B | no | B | second\r\n");
    ASSERT_EQ(standin_open_state(folder.c_str()), 0) << standin_state_message();
    EXPECT_STREQ(SteamApps()->GetCurrentGameLanguage(), "french");
    EXPECT_EQ(SteamUtils()->GetAppID(), 7U);
    ASSERT_EQ(standin_achievement_count(), 2);
    EXPECT_STREQ(standin_achievement_identifier(0), "ACV_A");

    ASSERT_TRUE(SteamUserStats()->SetAchievement("ACV_B"));
    ASSERT_TRUE(SteamUserStats()->StoreStats()) << standin_last_refusal();
    EXPECT_EQ(read(folder + "/achievements.txt"),
              bom + "# mine\r\nACV_A | no | A | first\r\n\r\nACV_B | yes | B | second\r\n");

    // And a file with neither stays with neither.
    write(folder + "/achievements.txt", "ACV_A | no | A | first\n");
    ASSERT_EQ(standin_open_state(folder.c_str()), 0) << standin_state_message();
    ASSERT_TRUE(SteamUserStats()->SetAchievement("ACV_A"));
    ASSERT_TRUE(SteamUserStats()->StoreStats());
    EXPECT_EQ(read(folder + "/achievements.txt"), "ACV_A | yes | A | first\n");
}

TEST_F(StateFolderTest, NoTwoWritesShareAStagingFile) {
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    const std::string first = stagingPath(folder, "cloud-write");
    const std::string second = stagingPath(folder, "cloud-write");
    EXPECT_NE(first, second);
    const std::string process = "." + std::to_string(getpid()) + ".";
    EXPECT_NE(first.find(process), std::string::npos) << first;
    EXPECT_EQ(first.rfind(folder + "/cloud-write.", 0), 0U) << first;

    // A staging file another writer left (or is writing) is neither used nor disturbed.
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    ASSERT_EQ(standin_open_state(folder.c_str()), 1);
    const std::string theirs = stagingPath(folder, "cloud-write");
    write(theirs, "theirs");
    const RemoteStorage storage(SteamRemoteStorage());
    ASSERT_TRUE(storage.FileWrite("mine.dat", "mine", 4));
    EXPECT_EQ(read(theirs), "theirs");
    EXPECT_EQ(read(folder + "/files/mine.dat"), "mine");
}

// Nothing is sized by the quota or by the caller's buffer size: a 16-byte file reads whole into
// 16 bytes however large the quota and the size the caller claims (the test runs with the
// sanitizer's largest allocation far below either).
TEST_F(StateFolderTest, ReadingAndWritingAreNotSizedByTheQuota) {
    openWith("quota_bytes = 2147483647\n");
    const RemoteStorage storage(SteamRemoteStorage());
    ASSERT_TRUE(storage.FileWrite("small.dat", "0123456789abcdef", 16)) << standin_last_refusal();
    char buffer[16] = {};
    EXPECT_EQ(storage.FileRead("small.dat", buffer, INT32_MAX), 16) << standin_last_refusal();
    EXPECT_EQ(std::string(buffer, 16), "0123456789abcdef");
    int32_t total = 0;
    int32_t available = 0;
    ASSERT_TRUE(storage.GetQuota(&total, &available));
    EXPECT_EQ(total, INT32_MAX);
    EXPECT_EQ(available, INT32_MAX - 16);
}

std::vector<std::string> listing(const RemoteStorage& storage, bool count = true) {
    std::vector<std::string> entries;
    const int32_t files = count ? storage.GetFileCount() : 64;
    for (int32_t index = 0; index < files; ++index) {
        int32_t size = -1;
        const std::string name = storage.GetFileNameAndSize(index, &size);
        if (name.empty()) {
            break;
        }
        entries.push_back(name + ":" + std::to_string(size));
    }
    return entries;
}

// The kept listing follows the store's own writes and deletes at once, and takes in what
// changed behind its back when a listing starts.
TEST_F(StateFolderTest, TheListingStaysRightAcrossChanges) {
    openWith("quota_bytes = 100\n");
    const RemoteStorage storage(SteamRemoteStorage());
    ASSERT_TRUE(storage.FileWrite("c.dat", "ccc", 3));
    ASSERT_TRUE(storage.FileWrite("a.dat", "a", 1));
    EXPECT_EQ(listing(storage), (std::vector<std::string>{"a.dat:1", "c.dat:3"}));

    // Without a new count: the store's own changes are in the listing already.
    ASSERT_TRUE(storage.FileWrite("b.dat", "bb", 2));
    ASSERT_TRUE(storage.FileWrite("c.dat", "cccccc", 6));
    ASSERT_TRUE(storage.FileDelete("a.dat"));
    EXPECT_EQ(listing(storage, false), (std::vector<std::string>{"b.dat:2", "c.dat:6"}));
    int32_t total = 0;
    int32_t available = 0;
    storage.GetQuota(&total, &available);
    EXPECT_EQ(available, 100 - 8);

    // Behind its back: a file added, one removed; the next listing shows both changes.
    write(folder + "/files/0.dat", "zero");
    ASSERT_EQ(unlink((folder + "/files/b.dat").c_str()), 0);
    EXPECT_EQ(listing(storage), (std::vector<std::string>{"0.dat:4", "c.dat:6"}));
    storage.GetQuota(&total, &available);
    EXPECT_EQ(available, 100 - 10);
    EXPECT_STREQ(storage.GetFileNameAndSize(2, &total), "");
}

} // namespace
