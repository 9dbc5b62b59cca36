// The state folder's files while another program holds one for a moment (virus scanners, search
// indexers, sync clients): each call waits the hold out within the bound (patient_files.*, by
// busy_retry.h's rule), a failure that is no hold is answered at once, and what counts as a hold
// on Windows (busy_failure.h) is told from the call's code and the file's attributes.
#include "busy_failure.h"
#include "busy_retry.h"
#include "misbehaving_disk.h"
#include "persistence.h"
#include "platform/remote_storage.h"
#include "standin.h"
#include "state_folder_fixture.h"
#include "steam_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <vector>

using pnx::RemoteStorage;

namespace {

constexpr const char* kSave = "save.dat";

class PatientFilesTest : public TemporaryStateFolder {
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
TEST_F(PatientFilesTest, AFileHeldForAMomentIsWaitedOutWithinTheBound) {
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
TEST_F(PatientFilesTest, AFailureThatIsNoHoldIsAnsweredWithoutAPause) {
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
TEST_F(PatientFilesTest, AStartWhileSettingsAreHeldWaitsThemOut) {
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

} // namespace
