// Saves an earlier release stored under code-page names (code_page_names.*): the rule that turns
// a name back, and a state folder holding such names opened by the runtime.
#include "code_page_names.h"
#include "platform/remote_storage.h"
#include "standin.h"
#include "state_folder_fixture.h"
#include "steam_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

using pnx::RemoteStorage;

namespace {

class CodePageNamesTest : public TemporaryStateFolder {};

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

TEST_F(CodePageNamesTest, SavesStoredUnderCodePageNamesGetTheirNamesBack) {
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
TEST_F(CodePageNamesTest, ANameInsideAFolderBroughtBackComesBackAtTheFirstOpening) {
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

} // namespace
