// The state folder's two text files, readable and editable with ordinary tools:
//   settings.txt      "key = value" lines: language, app id, logon, start-up, cloud
//   achievements.txt  "IDENTIFIER | yes/no | display name | description" lines
// Both may start with a UTF-8 byte-order mark (as Windows Notepad writes) and use "\n" or
// "\r\n" line ends; a rewritten file keeps the mark and the line ends it had.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct Settings {
    std::string language = "english";
    uint32_t appId = 480;
    bool loggedOn = true;
    bool initSucceeds = true;
    bool cloudEnabledForApp = true;
    bool cloudEnabledForAccount = true;
    int32_t quotaBytes = 1 << 30; // 1 GiB: room for a real game's saves
};

struct AchievementState {
    std::string identifier;
    bool achieved = false;
    std::string name;
    std::string description;
};

// One line of achievements.txt: an achievement, or text (comment, blank) kept as it was.
struct AchievementsLine {
    std::string text;
    std::optional<AchievementState> achievement;
};

// How a text file was written, so that rewriting it keeps it so.
struct TextStyle {
    bool byteOrderMark = false;
    bool crlf = false; // told by the first line's end
};
TextStyle textStyle(std::string_view text);

// Parsers: on a malformed line they return nothing and set `error` to
// "FILE:LINE: expected ..., found ...". `fileName` is only used in that message.
std::optional<Settings> parseSettings(std::string_view text, const std::string& fileName,
                                      std::string& error);
std::optional<std::vector<AchievementsLine>>
parseAchievements(std::string_view text, const std::string& fileName, std::string& error);

std::string formatSettings(const Settings& settings);
std::string formatAchievement(const AchievementState& achievement);
// The lines again, each achievement line rebuilt from `current` (by identifier).
std::string formatAchievements(const std::vector<AchievementsLine>& lines,
                               const std::vector<AchievementState>& current, TextStyle style = {});
// A new folder's achievements: the game's 36 identifiers, none achieved, placeholder texts.
std::string defaultAchievements();

} // namespace standin
