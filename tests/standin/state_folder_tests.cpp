// The stand-in's persistent state: the parsers of settings.txt and achievements.txt, the cloud
// name check, and the runtime answering from a real folder.
#include "game_achievements.h"
#include "platform/remote_storage.h"
#include "standin.h"
#include "state_folder.h"
#include "state_folder_fixture.h"
#include "steam_api.h"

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

struct MalformedCase {
    const char* text;
    const char* error;
};

TEST(SettingsFile, ReadsEveryKeyAroundCommentsBlanksAndCarriageReturns) {
    const char* text = "# comment\r\n"
                       "\n"
                       "  quota_bytes = 2147483647\r\n"
                       "language=  japanese  \n"
                       "app_id = 4294967295\n"
                       "logged_on = no\n"
                       "init_succeeds = no\n"
                       "cloud_enabled_for_app = no\n"
                       "cloud_enabled_for_account = no"; // no final newline
    std::string error;
    auto settings = parseSettings(text, "s.txt", error);
    ASSERT_TRUE(settings.has_value()) << error;
    EXPECT_EQ(settings->language, "japanese");
    EXPECT_EQ(settings->appId, 4294967295U);
    EXPECT_EQ(settings->quotaBytes, 2147483647);
    EXPECT_FALSE(settings->loggedOn);
    EXPECT_FALSE(settings->initSucceeds);
    EXPECT_FALSE(settings->cloudEnabledForApp);
    EXPECT_FALSE(settings->cloudEnabledForAccount);
}

TEST(SettingsFile, WhatItWritesReadsBackAndMissingKeysKeepTheirDefaults) {
    Settings changed;
    changed.language = "german";
    changed.appId = 7;
    changed.loggedOn = false;
    changed.quotaBytes = 0;
    std::string error;
    auto back = parseSettings(formatSettings(changed), "s.txt", error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(back->language, "german");
    EXPECT_EQ(back->appId, 7U);
    EXPECT_FALSE(back->loggedOn);
    EXPECT_TRUE(back->initSucceeds);
    EXPECT_EQ(back->quotaBytes, 0);

    auto partial = parseSettings("app_id = 9\n", "s.txt", error);
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->language, "english");
    // Room for a real game's saves (a single cloud file may hold 100 MiB).
    EXPECT_EQ(partial->quotaBytes, 1 << 30);
}

TEST(SettingsFile, AMalformedLineNamesTheFileTheLineAndWhatWasExpected) {
    const MalformedCase cases[] = {
        {"language english", "f.txt:1: \"language english\": expected 'key = value'"},
        {"# fine\n\n  app_id = 12x  ",
         "f.txt:3: \"app_id = 12x\": expected a whole number from 0 to 4294967295 for app_id, "
         "found '12x'"},
        {"app_id = 4294967296", "f.txt:1: \"app_id = 4294967296\": expected a whole number from 0 "
                                "to 4294967295 for app_id, found '4294967296'"},
        {"app_id =", "f.txt:1: \"app_id =\": expected a whole number from 0 to 4294967295 for "
                     "app_id, found ''"},
        {"quota_bytes = 2147483648", "f.txt:1: \"quota_bytes = 2147483648\": expected a whole "
                                     "number from 0 to 2147483647 for quota_bytes, found "
                                     "'2147483648'"},
        {"quota_bytes = -1", "f.txt:1: \"quota_bytes = -1\": expected a whole number from 0 to "
                             "2147483647 for quota_bytes, found '-1'"},
        {"logged_on = maybe",
         "f.txt:1: \"logged_on = maybe\": expected yes or no for logged_on, found 'maybe'"},
        {"cloud_enabled_for_app = YES", "f.txt:1: \"cloud_enabled_for_app = YES\": expected yes "
                                        "or no for cloud_enabled_for_app, found 'YES'"},
        {"colour = blue", "f.txt:1: \"colour = blue\": expected one of the keys language, app_id, "
                          "logged_on, init_succeeds, cloud_enabled_for_app, "
                          "cloud_enabled_for_account, quota_bytes, found 'colour'"},
        {"app_id = 1\r\n# again\r\napp_id = 2\r\n",
         "f.txt:3: \"app_id = 2\": 'app_id' is already set on line 1"},
    };
    for (const MalformedCase& test : cases) {
        std::string error;
        EXPECT_FALSE(parseSettings(test.text, "f.txt", error).has_value()) << test.text;
        EXPECT_EQ(error, test.error);
    }
}

TEST(AchievementsFile, DefaultsAreTheGamesTableInOrderNoneAchieved) {
    std::string error;
    auto lines = parseAchievements(defaultAchievements(), "a.txt", error);
    ASSERT_TRUE(lines.has_value()) << error;
    std::vector<std::string> identifiers;
    for (const AchievementsLine& line : *lines) {
        if (line.achievement) {
            identifiers.push_back(line.achievement->identifier);
            EXPECT_FALSE(line.achievement->achieved);
            EXPECT_FALSE(line.achievement->name.empty());
        }
    }
    ASSERT_EQ(identifiers.size(), 36U);
    EXPECT_EQ(identifiers[0], "ACV_NOT_USED");
    EXPECT_EQ(identifiers[7], "ACV_EVENT_06");
    EXPECT_EQ(identifiers[13], "ACV_EVENT_12");
    EXPECT_EQ(identifiers[14], "ACV_FIELD_00");
    EXPECT_EQ(identifiers[15], "ACV_FIELD_02");
    EXPECT_EQ(identifiers[23], "ACV_FIELD_10");
    EXPECT_EQ(identifiers[24], "ACV_BATTLE_00");
    EXPECT_EQ(identifiers[35], "ACV_BATTLE_11");
    EXPECT_EQ(gameAchievementIdentifier(36), "");
    EXPECT_EQ(gameAchievementIdentifier(-1), "");
}

TEST(AchievementsFile, RewritingKeepsTheUsersLinesAndChangesOnlyTheStates) {
    const std::string text = "# mine\n"
                             "A_ONE | no | One | The | first\n"
                             "\n"
                             "  B_TWO|yes|Two|\n";
    std::string error;
    auto lines = parseAchievements(text, "a.txt", error);
    ASSERT_TRUE(lines.has_value()) << error;
    ASSERT_EQ(lines->size(), 4U);
    EXPECT_EQ(lines->at(1).achievement->description, "The | first");
    EXPECT_TRUE(lines->at(3).achievement->achieved);
    EXPECT_EQ(lines->at(3).achievement->description, "");

    lines->at(1).achievement->achieved = true;
    EXPECT_EQ(formatAchievements(*lines), "# mine\n"
                                          "A_ONE | yes | One | The | first\n"
                                          "\n"
                                          "B_TWO | yes | Two | \n");
}

TEST(AchievementsFile, AMalformedLineNamesTheFileTheLineAndWhatWasExpected) {
    const MalformedCase cases[] = {
        {"# c\nA | no | name", "a.txt:2: \"A | no | name\": expected 'IDENTIFIER | yes or no | "
                               "display name | description'"},
        {"A | 1 | n | d", "a.txt:1: \"A | 1 | n | d\": expected yes or no for achieved, found '1'"},
        {" | no | n | d",
         "a.txt:1: \"| no | n | d\": expected an identifier of 1 to 127 characters without "
         "blanks, found ''"},
        {"TWO WORDS | no | n | d", "a.txt:1: \"TWO WORDS | no | n | d\": expected an identifier "
                                   "of 1 to 127 characters without blanks, found 'TWO WORDS'"},
        {"A | no | n | d\nA | yes | n | d",
         "a.txt:2: \"A | yes | n | d\": 'A' is already listed on line 1"},
    };
    for (const MalformedCase& test : cases) {
        std::string error;
        EXPECT_FALSE(parseAchievements(test.text, "a.txt", error).has_value()) << test.text;
        EXPECT_EQ(error, test.error);
    }
}

// --- Files saved as UTF-16 ---

// `text` as the bytes of a UTF-16 file with its byte-order mark, built here unit by unit.
std::string utf16File(std::u16string_view text, bool little) {
    std::string bytes;
    const auto put = [&](char16_t unit) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += little ? low : high;
        bytes += little ? high : low;
    };
    put(0xFEFF);
    for (const char16_t unit : text) {
        put(unit);
    }
    return bytes;
}

struct ByteOrder {
    const char* name;
    bool little;
};
constexpr ByteOrder kByteOrders[] = {{"little endian", true}, {"big endian", false}};

// A file saved as Notepad's "Unicode" (or its big-endian form) reads as its UTF-8 twin, and a
// rewrite gives the same encoding, mark and line ends, characters beyond U+FFFF included.
TEST(Utf16StateFiles, BothByteOrdersReadAndRewriteInTheirOwnEncoding) {
    for (const ByteOrder& order : kByteOrders) {
        SCOPED_TRACE(order.name);
        std::string error;
        const auto settings = parseSettings(
            utf16File(u"# Réglages\r\nlanguage = 日本語\r\napp_id = 70\r\n", order.little), "s.txt",
            error);
        ASSERT_TRUE(settings.has_value()) << error;
        EXPECT_EQ(settings->language, "日本語");
        EXPECT_EQ(settings->appId, 70U);

        for (const bool crlf : {true, false}) {
            SCOPED_TRACE(crlf ? "CRLF" : "LF");
            // The lines, each ended as the file's first line is.
            const auto file = [&](std::u16string_view achieved) {
                std::u16string text;
                for (const std::u16string_view line :
                     {std::u16string_view(u"# 𝄞 mine"), achieved, std::u16string_view(),
                      std::u16string_view(u"B_TWO | no | Two | second")}) {
                    text.append(line).append(crlf ? u"\r\n" : u"\n");
                }
                return text;
            };
            const std::u16string before = file(u"A_ONE | no | Épée | 𝄞 clef");
            const std::u16string after = file(u"A_ONE | yes | Épée | 𝄞 clef");
            const std::string bytes = utf16File(before, order.little);
            auto lines = parseAchievements(bytes, "a.txt", error);
            ASSERT_TRUE(lines.has_value()) << error;
            ASSERT_EQ(lines->size(), 4U);
            EXPECT_EQ(lines->at(0).text, "# 𝄞 mine");
            EXPECT_EQ(lines->at(1).achievement->name, "Épée");
            EXPECT_EQ(lines->at(1).achievement->description, "𝄞 clef");

            const TextStyle style = textStyle(bytes);
            lines->at(1).achievement->achieved = true;
            const std::string rewritten = formatAchievements(*lines, style);
            EXPECT_EQ(rewritten, utf16File(after, order.little));
            auto back = parseAchievements(rewritten, "a.txt", error);
            ASSERT_TRUE(back.has_value()) << error;
            EXPECT_TRUE(back->at(1).achievement->achieved);
            EXPECT_EQ(formatAchievements(*back, textStyle(rewritten)), rewritten);
        }
    }
}

// A line that is wrong is quoted as text, whatever the file's encoding: never cut at a NUL,
// control characters and bytes that are not UTF-8 escaped.
TEST(Utf16StateFiles, AMalformedLineIsQuotedReadablyInEveryEncoding) {
    using namespace std::string_literals;
    const MalformedCase cases[] = {
        {nullptr, "f.txt:2: \"language english\": expected 'key = value'"},
        {"app_id = 1\x01\xFF", "f.txt:1: \"app_id = 1\\x01\\xFF\": expected a whole number from 0 "
                               "to 4294967295 for app_id, found '1\\x01\\xFF'"},
        {"logged_on = \xC3(", "f.txt:1: \"logged_on = \\xC3(\": expected yes or no for logged_on, "
                              "found '\\xC3('"},
        {"\xEF\xBB\xBF"
         "colour\x7F = blue",
         "f.txt:1: \"colour\\x7F = blue\": expected one of the keys language, app_id, logged_on, "
         "init_succeeds, cloud_enabled_for_app, cloud_enabled_for_account, quota_bytes, found "
         "'colour\\x7F'"},
    };
    for (const ByteOrder& order : kByteOrders) {
        for (const MalformedCase& test : cases) {
            // The first case is Notepad's own: a "Unicode" file with a mistake on its second line.
            const std::string bytes =
                test.text != nullptr ? std::string(test.text)
                                     : utf16File(u"# mine\r\nlanguage english\r\n", order.little);
            std::string error;
            EXPECT_FALSE(parseSettings(bytes, "f.txt", error).has_value()) << test.error;
            EXPECT_EQ(error, test.error);
        }
        // A NUL character inside a UTF-16 line, in either parser.
        std::string error;
        EXPECT_FALSE(parseSettings(utf16File(u"logged_on = y\0s"s, order.little), "f.txt", error));
        EXPECT_EQ(error, "f.txt:1: \"logged_on = y\\x00s\": expected yes or no for logged_on, "
                         "found 'y\\x00s'");
        EXPECT_FALSE(
            parseAchievements(utf16File(u"A | n\0 | n | d"s, order.little), "a.txt", error));
        EXPECT_EQ(error, "a.txt:1: \"A | n\\x00 | n | d\": expected yes or no for achieved, found "
                         "'n\\x00'");
    }
}

// Bytes that are not text in the encoding their mark names, or NUL bytes without a UTF-16
// mark, are refused by both parsers with the file and the encoding named.
TEST(Utf16StateFiles, BytesThatAreNotTextAreRefusedNamingTheEncoding) {
    using namespace std::string_literals;
    const std::string noMarkLittle = "l\0a\0n\0g\0u\0a\0g\0e\0 \0=\0 \0x\0\r\0\n\0"s;
    const std::string noMarkBig = "\0#\0\n\0l\0a\0n\0g"s;
    const std::string leMark = ": not UTF-16 little endian text, though it starts with that "
                               "encoding's byte-order mark (FF FE): ";
    const std::string beMark = ": not UTF-16 big endian text, though it starts with that "
                               "encoding's byte-order mark (FE FF): ";
    const std::string noMark = ": it holds NUL bytes: it looks like UTF-16 without a byte-order "
                               "mark; save it as UTF-8, or as UTF-16 with its byte-order mark "
                               "(Notepad's \"Unicode\")";
    const std::pair<std::string, std::string> cases[] = {
        {noMarkLittle, "f.txt:1" + noMark},
        {noMarkBig, "f.txt:1" + noMark},
        {"\xEF\xBB\xBF# one\n# two\nlanguage = x\0\n"s, "f.txt:3" + noMark},
        {"\xFF\xFE"
         "a\0b"s,
         "f.txt" + leMark + "it has an odd number of bytes (5), so its last character is cut off"},
        {"\xFE\xFF\0a\0"s,
         "f.txt" + beMark + "it has an odd number of bytes (5), so its last character is cut off"},
        {"\xFF\xFE"
         "a\0\n\0\x00\xD8"s,
         "f.txt:2" + leMark + "a surrogate without its low half (D800)"},
        {"\xFF\xFE\x3D\xD8"
         "a\0"s,
         "f.txt:1" + leMark + "a surrogate without its low half (D83D)"},
        {"\xFF\xFE"
         "\n\0\n\0\x1E\xDD"s,
         "f.txt:3" + leMark + "a surrogate without its high half (DD1E)"},
        {"\xFE\xFF\xDC\x00"s, "f.txt:1" + beMark + "a surrogate without its high half (DC00)"},
        {"\xFE\xFF\xD8\x3D\xD8\x3D\xDD\x1E"s,
         "f.txt:1" + beMark + "a surrogate without its low half (D83D)"},
    };
    for (const auto& [bytes, message] : cases) {
        std::string error;
        EXPECT_FALSE(parseSettings(bytes, "f.txt", error).has_value()) << message;
        EXPECT_EQ(error, message);
        error.clear();
        EXPECT_FALSE(parseAchievements(bytes, "f.txt", error).has_value()) << message;
        EXPECT_EQ(error, message);
        EXPECT_EQ(error.find('\0'), std::string::npos);
    }
}

TEST(CloudNames, OnlyPlainNamesInsideTheFilesFolderAreSafe) {
    for (const char* safe : {"save1.dat", "my save.dat", ".hidden", "a..b", "x", "sub/file"}) {
        EXPECT_TRUE(isSafeCloudName(safe)) << safe;
    }
    const std::string longest(255, 'n');
    EXPECT_TRUE(isSafeCloudName(longest.c_str()));
    const std::string tooLong(256, 'n');
    for (const char* unsafe : {static_cast<const char*>(nullptr),
                               "",
                               ".",
                               "..",
                               "../up",
                               "..\\up",
                               "sub\\file",
                               "/abs",
                               "\\abs",
                               "C:",
                               "C:file",
                               "C:\\file",
                               "file:stream",
                               "a*b",
                               "a?b",
                               "a\"b",
                               "a<b",
                               "a>b",
                               "a|b",
                               "tab\there",
                               "trailing.",
                               "trailing ",
                               tooLong.c_str()}) {
        EXPECT_FALSE(isSafeCloudName(unsafe)) << (unsafe != nullptr ? unsafe : "(null)");
    }
}

// --- The runtime on a real folder ---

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
    EXPECT_NE(std::string(standin_state_message()).find("settings.txt:17: \"logged_on = maybe\""),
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
