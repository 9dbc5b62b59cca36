// The state folder's two text files, readable and editable with ordinary tools:
//   settings.txt      "key = value" lines: language, app id, logon, start-up, cloud
//   achievements.txt  "IDENTIFIER | yes/no | display name | description" lines
// Both may be UTF-8, with or without its byte-order mark, or UTF-16 of either byte order with
// its mark, as Windows Notepad saves them (text_encoding.h), and use "\n" or "\r\n" line ends;
// a rewritten file keeps the encoding, the mark and the line ends it had.
#pragma once

#include "text_encoding.h"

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
    // The folder is app_id's alone: a game whose steam_appid.txt names another app is refused
    // it. New folders say yes; a settings.txt without the key (an earlier release's, which
    // cannot tell a chosen app id from the default) reads as no.
    bool refuseOtherAppIds = true;
};

struct AchievementState {
    std::string identifier;
    bool achieved = false;
    std::string name;
    std::string description;
};

// One line of achievements.txt: an achievement, or text (comment, blank) kept as it was; the
// text in UTF-8, whatever the file's encoding.
struct AchievementsLine {
    std::string text;
    std::optional<AchievementState> achievement;
};

// How a text file was written, so that rewriting it keeps it so.
struct TextStyle {
    TextEncoding encoding = TextEncoding::Utf8;
    bool byteOrderMark = false; // always so for UTF-16
    bool crlf = false;          // told by the first line's end
};
// The style of a file's bytes, as read from disk.
TextStyle textStyle(std::string_view bytes);

// Parsers of a file's bytes, in any of the encodings above. On a malformed line they return
// nothing and set `error` to "FILE:LINE: "LINE'S TEXT": expected ..., found '...'", the line's
// text and what was found quoted readably: control characters and bytes that are not UTF-8 as
// \xNN. On bytes that are not text in their encoding they set it as decodeText does.
// `fileName` is only used in these messages.
std::optional<Settings> parseSettings(std::string_view bytes, const std::string& fileName,
                                      std::string& error);
std::optional<std::vector<AchievementsLine>>
parseAchievements(std::string_view bytes, const std::string& fileName, std::string& error);

std::string formatSettings(const Settings& settings);
std::string formatAchievement(const AchievementState& achievement);
// The lines again as the bytes of a file in `style`, each achievement line rebuilt from its
// achievement, the others as their text.
std::string formatAchievements(const std::vector<AchievementsLine>& lines, TextStyle style = {});
// A new folder's achievements: the game's 36 identifiers, none achieved, placeholder texts.
std::string defaultAchievements();

} // namespace standin
