// The state folder on an everyday desktop: files another program holds for a moment (scanners,
// indexers, sync clients), saves carried in over the quota, folders named before their parents
// exist, saves an earlier release stored under code-page names, and saves the player marked
// read-only.
#include "busy_failure.h"
#include "busy_retry.h"
#include "code_page_names.h"
#include "misbehaving_disk.h"
#include "persistence.h"
#include "platform/remote_storage.h"
#include "runtime.h"
#include "standin.h"
#include "state_folder_fixture.h"
#include "steam_api.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

using pnx::RemoteStorage;

namespace {

constexpr const char* kSave = "save.dat";

std::string readCloud(const RemoteStorage& storage, const char* name) {
    char buffer[256] = {};
    const int32_t count = storage.FileRead(name, buffer, sizeof buffer);
    return {buffer, static_cast<std::size_t>(count > 0 ? count : 0)};
}

class DesktopStateTest : public TemporaryStateFolder {
protected:
    // A state folder made and filled by an earlier session on the real disk, then opened on the
    // misbehaving one.
    void makeFolderWithSave() {
        ASSERT_EQ(standin_open_state(folder.c_str()), 1) << standin_state_message();
        ASSERT_TRUE(RemoteStorage(SteamRemoteStorage()).FileWrite(kSave, "old save", 8));
        standin_reset();
    }
    int openOnDisk() { return standin::openStateFolder(folder.c_str(), disk); }
    [[nodiscard]] int pausedMilliseconds() const {
        return std::accumulate(disk.pauses.begin(), disk.pauses.end(), 0);
    }

    MisbehavingDisk disk;
};

// One operation of the runtime on a held file: what is held, the operation (true when it
// answered as it does on a free file), and what the disk must hold afterwards.
struct BusyCase {
    const char* what;
    const char* heldPath; // the end of the held file's path
    int callsGivingUp;    // the file calls that meet the hold past the bound: each waits it whole
    std::function<bool()> operation;
    std::function<void(const std::string& folder, bool succeeded)> check;
};

std::vector<BusyCase> busyCases() {
    const auto storage = [] { return RemoteStorage(SteamRemoteStorage()); };
    const auto saveHolds = [](const char* expected) {
        return [expected](const std::string& folder, bool) {
            std::string contents;
            readWholeFile(folder + "/files/save.dat", contents);
            EXPECT_EQ(contents, expected);
        };
    };
    const auto saveHoldsNewOnlyIfDone = [](const std::string& folder, bool succeeded) {
        std::string contents;
        readWholeFile(folder + "/files/save.dat", contents);
        EXPECT_EQ(contents, succeeded ? "new save!" : "old save") << "a whole version, always";
    };
    return {
        {"read of a save", "files/save.dat", 1,
         [=] { return readCloud(storage(), kSave) == "old save"; }, saveHolds("old save")},
        {"rewrite of a save, the save held", "files/save.dat", 1,
         [=] { return storage().FileWrite(kSave, "new save!", 9); }, saveHoldsNewOnlyIfDone},
        {"rewrite of a save, its staged file held (the scanner opens it as it is closed)", ".tmp",
         2, // the rename, then the removal of the staged file
         [=] { return storage().FileWrite(kSave, "new save!", 9); }, saveHoldsNewOnlyIfDone},
        {"delete of a save", "files/save.dat", 1, [=] { return storage().FileDelete(kSave); },
         [](const std::string& folder, bool succeeded) {
             EXPECT_EQ(std::filesystem::exists(folder + "/files/save.dat"), !succeeded);
         }},
        {"unlock and store", "/achievements.txt", 1,
         [] {
             return SteamUserStats()->SetAchievement("ACV_EVENT_06") &&
                    SteamUserStats()->StoreStats();
         },
         [](const std::string& folder, bool succeeded) {
             std::string text;
             readWholeFile(folder + "/achievements.txt", text);
             EXPECT_EQ(text.find("ACV_EVENT_06 | yes |") != std::string::npos, succeeded);
             EXPECT_EQ(standin_achievement_achieved("ACV_EVENT_06"), succeeded ? 1 : 0);
         }},
    };
}

// A hold shorter than the bound is waited out, with growing pauses: the call answers as on a
// free file. A longer one ends the wait at the bound with the disk's reason, leaves a whole
// file, and the next call, once the hold has ended, works.
TEST_F(DesktopStateTest, AFileHeldForAMomentIsWaitedOutWithinTheBound) {
    for (const BusyCase& busy : busyCases()) {
        SCOPED_TRACE(busy.what);
        makeFolderWithSave();
        ASSERT_EQ(openOnDisk(), 0) << standin_state_message();

        disk.busyPath = busy.heldPath;
        disk.busyCalls = 3;
        disk.busyFailures = 0;
        disk.pauses.clear();
        const bool waitedOut = busy.operation();
        EXPECT_TRUE(waitedOut) << standin_last_refusal();
        EXPECT_EQ(disk.busyFailures, 3);
        EXPECT_EQ(disk.pauses, (std::vector<int>{25, 50, 75}));
        busy.check(folder, waitedOut);
        TearDown();
        SetUp();

        makeFolderWithSave();
        ASSERT_EQ(openOnDisk(), 0) << standin_state_message();
        disk.busyCalls = 1 << 20;
        disk.pauses.clear();
        const bool answered = busy.operation();
        EXPECT_FALSE(answered);
        EXPECT_NE(std::string(standin_last_refusal()).find("Sharing violation"), std::string::npos)
            << standin_last_refusal();
        EXPECT_EQ(pausedMilliseconds(),
                  busy.callsGivingUp * standin::files::busyWaitBoundMilliseconds());
        busy.check(folder, answered);

        disk.busyCalls = 0;
        disk.pauses.clear();
        const bool afterwards = busy.operation();
        EXPECT_TRUE(afterwards) << standin_last_refusal();
        EXPECT_TRUE(disk.pauses.empty());
        busy.check(folder, afterwards);
        TearDown();
        SetUp();
    }
}

// A failure that is no hold (a full disk, a folder that still holds a save) is answered at once:
// nothing is paused for.
TEST_F(DesktopStateTest, AFailureThatIsNoHoldIsAnsweredWithoutAPause) {
    makeFolderWithSave();
    ASSERT_EQ(openOnDisk(), 0) << standin_state_message();
    const RemoteStorage storage(SteamRemoteStorage());
    ASSERT_TRUE(storage.FileWrite("slots/one.sav", "one", 3));
    ASSERT_TRUE(storage.FileWrite("slots/two.sav", "two", 3));

    disk.full = true;
    disk.pauses.clear();
    EXPECT_FALSE(storage.FileWrite(kSave, "new save!", 9));
    EXPECT_NE(std::string(standin_last_refusal()).find("No space left on device"),
              std::string::npos)
        << standin_last_refusal();
    EXPECT_TRUE(disk.pauses.empty());
    EXPECT_EQ(read(folder + "/files/save.dat"), "old save");
    disk.full = false;

    // The delete removes the save, then tries its folder, which is not empty.
    disk.pauses.clear();
    EXPECT_TRUE(storage.FileDelete("slots/one.sav")) << standin_last_refusal();
    EXPECT_TRUE(disk.pauses.empty());
    EXPECT_EQ(tree(folder + "/files"),
              (std::set<std::string>{"save.dat", "slots/", "slots/two.sav"}));
}

// What counts as a held file on Windows, from the failed call's code and what the file's
// attributes then say: access denied is a hold only on a file that may be written or is being
// deleted.
TEST(BusyFailures, OnWindowsAHoldIsToldFromTheCodeAndTheFile) {
    using namespace standin::files;
    constexpr uint32_t kArchive = 0x20; // a plain file
    struct CodeCase {
        const char* what;
        uint32_t code;
        bool attributesRead; // the file's attributes, or the query's error
        uint32_t attributes;
        uint32_t queryError;
        bool busy;
    };
    const CodeCase cases[] = {
        {"sharing violation", kErrorSharingViolation, true, kArchive, 0, true},
        {"sharing violation on a read-only file", kErrorSharingViolation, true,
         kArchive | kAttributeReadOnly, 0, true},
        {"lock violation", kErrorLockViolation, true, kArchive, 0, true},
        {"delete pending", kErrorDeletePending, false, 0, kErrorDeletePending, true},
        {"access denied on a writable existing file", kErrorAccessDenied, true, kArchive, 0, true},
        {"access denied on a file with no attributes set", kErrorAccessDenied, true, 0, 0, true},
        {"access denied on a file being deleted", kErrorAccessDenied, false, 0, kErrorDeletePending,
         true},
        {"access denied, its attributes denied too", kErrorAccessDenied, false, 0,
         kErrorAccessDenied, true},
        {"access denied on a read-only file", kErrorAccessDenied, true,
         kArchive | kAttributeReadOnly, 0, false},
        {"access denied on a folder", kErrorAccessDenied, true, kAttributeDirectory, 0, false},
        {"access denied, the file gone", kErrorAccessDenied, false, 0, kErrorFileNotFound, false},
        {"not found", kErrorFileNotFound, false, 0, kErrorFileNotFound, false},
        {"path not found", kErrorPathNotFound, false, 0, kErrorPathNotFound, false},
    };
    for (const CodeCase& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        int asked = 0;
        EXPECT_EQ(busyFailure(testCase.code,
                              [&] {
                                  ++asked;
                                  return mayBeHeldByAttributes({testCase.attributesRead,
                                                                testCase.attributes,
                                                                testCase.queryError});
                              }),
                  testCase.busy);
        EXPECT_EQ(asked, testCase.code == kErrorAccessDenied ? 1 : 0)
            << "the file is looked at only for access denied";
    }
}

// The game's start while another program holds settings.txt: the session's hold and the read of
// the settings wait it out; held past the bound, the start fails naming the folder and the
// reason, and a later start works.
TEST_F(DesktopStateTest, AStartWhileSettingsAreHeldWaitsThemOut) {
    makeFolderWithSave();
    disk.busyPath = "/settings.txt";
    disk.busyCalls = 4;
    EXPECT_EQ(openOnDisk(), 0) << standin_state_message();
    EXPECT_EQ(disk.busyFailures, 4);
    EXPECT_EQ(readCloud(RemoteStorage(SteamRemoteStorage()), kSave), "old save");
    standin_reset();

    disk.busyCalls = 1 << 20;
    disk.pauses.clear();
    EXPECT_LT(openOnDisk(), 0);
    EXPECT_EQ(std::string(standin_state_message()),
              "cannot hold the state folder " + folder + ": Sharing violation");
    EXPECT_LE(pausedMilliseconds(), standin::files::busyWaitBoundMilliseconds());

    disk.busyCalls = 0;
    EXPECT_EQ(openOnDisk(), 0) << standin_state_message();
}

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

// Names the earlier release stored through the code page, turned back: the table of the rule,
// then a folder that holds such names opened by the runtime.
TEST(CodePageNames, ANameComesBackOnlyWhenItsBytesAreUtf8) {
    struct NameCase {
        const char* disk = nullptr;
        std::optional<std::string> restored;
    };
    const NameCase cases[] = {
        {"\xC3\x83\xC2\xBC-save.dat", "\xC3\xBC-save.dat"},       // "Ã¼" -> "ü"
        {"\xC3\x83\xC2\x81.sav", "\xC3\x81.sav"},                 // "Á": 0x81, unassigned in 1252
        {"\xC3\xA3\xE2\x80\x9A\xC2\xBB.sav", "\xE3\x82\xBB.sav"}, // a katakana (0x82 is U+201A)
        {"plain.dat", std::nullopt},                              // ASCII stays
        {"\xC3\x83(.dat", std::nullopt},                          // C3 28 is not UTF-8
        {"\xE2\x80\x9A\xC2\xA0.sav", std::nullopt},               // Shift-JIS 82 A0: not UTF-8
        {"\xC3\xBC-save.dat", std::nullopt},                      // C3 BC -> FC: not UTF-8
        {"\xE4\xB8\x80.sav", std::nullopt},                       // no byte for it in 1252
        {"\xC3\x83\xC2\xBC*.sav", std::nullopt},                  // not a safe cloud name
    };
    for (const NameCase& name : cases) {
        SCOPED_TRACE(name.disk);
        EXPECT_EQ(standin::nameBeforeCodePage(name.disk), name.restored);
    }
}

TEST_F(DesktopStateTest, SavesStoredUnderCodePageNamesGetTheirNamesBack) {
    ASSERT_EQ(standin_open_state(folder.c_str()), 1) << standin_state_message();
    standin_reset();
    const std::string files = folder + "/files/";
    std::filesystem::create_directories(files + "profiles");
    std::filesystem::create_directories(files + "\xC3\x83\xC2\xBC"
                                                "ber");
    write(files + "\xC3\x83\xC2\xBC-save.dat", "umlaut");                   // Ã¼-save.dat
    write(files + "profiles/\xC3\x83\xC2\xA9t\xC3\x83\xC2\xA9.sav", "ete"); // Ã©tÃ©.sav
    write(files + "\xC3\x83\xC2\xBC"
                  "ber/slot.sav",
          "folder");                                       // Ã¼ber/
    write(files + "\xC3\x83(.dat", "undecodable");         // Ã(.dat
    write(files + "\xC3\x83\xC2\xA9.dat", "old spelling"); // Ã©.dat
    write(files + "\xC3\xA9.dat", "already there");        // é.dat

    ASSERT_EQ(standin_open_state(folder.c_str()), 0) << standin_state_message();
    const RemoteStorage storage(SteamRemoteStorage());
    EXPECT_EQ(readCloud(storage, "\xC3\xBC-save.dat"), "umlaut");
    EXPECT_EQ(readCloud(storage, "profiles/\xC3\xA9t\xC3\xA9.sav"), "ete");
    EXPECT_EQ(readCloud(storage, "\xC3\xBC"
                                 "ber/slot.sav"),
              "folder");
    EXPECT_EQ(readCloud(storage, "\xC3\xA9.dat"), "already there");
    EXPECT_EQ(tree(files), (std::set<std::string>{"\xC3\xBC-save.dat", "profiles/",
                                                  "profiles/\xC3\xA9t\xC3\xA9.sav", "\u00FCber/",
                                                  "\u00FCber/slot.sav", "\xC3\x83(.dat",
                                                  "\xC3\x83\xC2\xA9.dat", "\xC3\xA9.dat"}))
        << "a name that does not decode, or whose own name is taken, stays";
}

// A code-page name inside a folder whose own name comes back is turned back at the same opening:
// the folder is looked into under the name it has now.
TEST_F(DesktopStateTest, ANameInsideAFolderBroughtBackComesBackAtTheFirstOpening) {
    ASSERT_EQ(standin_open_state(folder.c_str()), 1) << standin_state_message();
    standin_reset();
    const std::string files = folder + "/files/";
    std::filesystem::create_directories(files + "\xC3\x83\xC2\xBC"
                                                "ber");
    write(files + "\xC3\x83\xC2\xBC"
                  "ber/\xC3\x83\xC2\xA9.sav",
          "inside"); // Ã¼ber/Ã©.sav

    ASSERT_EQ(standin_open_state(folder.c_str()), 0) << standin_state_message();
    EXPECT_EQ(tree(files), (std::set<std::string>{"\u00FCber/", "\u00FCber/\u00E9.sav"}));
    EXPECT_EQ(readCloud(RemoteStorage(SteamRemoteStorage()), "\u00FCber/\u00E9.sav"), "inside");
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
