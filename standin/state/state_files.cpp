// settings.txt and achievements.txt: parsing, with the line that is wrong named, and writing
// them back in the file's own style (encoding, byte-order mark, line ends).
#include "state_files.h"

#include "game_achievements.h"
#include "utf8_sequence.h"

#include <map>

namespace standin {
namespace {

// --- Text ---

// `text` as it may be quoted in a message: a control character, or a byte that does not start
// a UTF-8 character, as \xNN, so that a NUL or a stray byte neither cuts nor garbles it.
std::string readable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = utf8SequenceAt(text, at, codePoint);
        if (length != 0 && codePoint >= 0x20 && codePoint != 0x7F) {
            shown.append(text.substr(at, length));
            at += length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xFU];
        ++at;
    }
    return shown;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char character) {
        return character == ' ' || character == '\t' || character == '\r';
    };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits decoded text into lines without their line ends ("\n" or "\r\n"). Only the one CR
// before a LF is the line end's: a line ending in CR CR LF keeps a CR at the end of its text, and
// formatAchievements writes it back so. A final line without a line end counts as a line, without
// the CRs at its end: they are what is left of a line end cut off, and a rewrite, which ends
// every line, could not keep them as text (in a file of one line, a kept CR would make the
// rewrite's first line end in CR LF).
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = end == std::string_view::npos ? text : text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        while (end == std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool isCommentOrBlank(std::string_view line) {
    const std::string_view content = trim(line);
    return content.empty() || content.front() == '#';
}

std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t maximum) {
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char character : text) {
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<uint64_t>(character - '0');
        if (value > (maximum - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<bool> parseYesNo(std::string_view text) {
    if (text == "yes") {
        return true;
    }
    if (text == "no") {
        return false;
    }
    return std::nullopt;
}

class LineError {
public:
    LineError(const std::string& fileName, size_t number, std::string_view line, std::string& out)
        : prefix_(fileName + ":" + std::to_string(number) + ": \"" + readable(trim(line)) + "\": "),
          out_(out) {}
    void operator()(const std::string& expected, std::string_view found) {
        out_ = prefix_ + "expected " + expected + ", found '" + readable(found) + "'";
    }
    void operator()(const std::string& what) { out_ = prefix_ + what; }

private:
    std::string prefix_;
    std::string& out_;
};

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// The yes-or-no setting named `key`, or null when no such setting is.
bool* flagSetting(Settings& settings, const std::string& key) {
    return key == "logged_on"                   ? &settings.loggedOn
           : key == "init_succeeds"             ? &settings.initSucceeds
           : key == "cloud_enabled_for_app"     ? &settings.cloudEnabledForApp
           : key == "cloud_enabled_for_account" ? &settings.cloudEnabledForAccount
           : key == "refuse_other_app_ids"      ? &settings.refuseOtherAppIds
                                                : nullptr;
}

// Sets `key` to `value`; false, with the line's error told to `fail`, for an unknown key or a
// value the key does not take.
bool setSetting(Settings& settings, const std::string& key, std::string_view value,
                LineError& fail) {
    if (key == "language") {
        settings.language = std::string(value);
        return true;
    }
    // A whole number from 0 to `maximum`; nothing, with the error told, for anything else.
    const auto wholeNumber = [&](uint64_t maximum) {
        std::optional<uint64_t> number = parseUnsigned(value, maximum);
        if (!number) {
            fail("a whole number from 0 to " + std::to_string(maximum) + " for " + key, value);
        }
        return number;
    };
    if (key == "app_id") {
        const std::optional<uint64_t> number = wholeNumber(UINT32_MAX);
        settings.appId = number ? static_cast<uint32_t>(*number) : settings.appId;
        return number.has_value();
    }
    if (key == "quota_bytes") {
        const std::optional<uint64_t> number = wholeNumber(INT32_MAX);
        settings.quotaBytes = number ? static_cast<int32_t>(*number) : settings.quotaBytes;
        return number.has_value();
    }
    bool* flag = flagSetting(settings, key);
    if (flag == nullptr) {
        fail("one of the keys language, app_id, logged_on, init_succeeds, "
             "cloud_enabled_for_app, cloud_enabled_for_account, quota_bytes, refuse_other_app_ids",
             key);
        return false;
    }
    auto answer = parseYesNo(value);
    if (!answer) {
        fail("yes or no for " + key, value);
        return false;
    }
    *flag = *answer;
    return true;
}

} // namespace

// --- Settings ---

std::optional<Settings> parseSettings(std::string_view bytes, const std::string& fileName,
                                      std::string& error) {
    const std::optional<std::string> text = decodeText(bytes, fileName, error);
    if (!text) {
        return std::nullopt;
    }
    Settings settings;
    settings.refuseOtherAppIds = false; // unless the file says so: see Settings
    std::map<std::string, size_t> seen;
    const std::vector<std::string_view> lines = splitLines(*text);
    for (size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        if (isCommentOrBlank(line)) {
            continue;
        }
        LineError fail(fileName, index + 1, line, error);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            fail("expected 'key = value'");
            return std::nullopt;
        }
        const std::string key(trim(line.substr(0, equals)));
        const std::string_view value = trim(line.substr(equals + 1));
        if (auto earlier = seen.find(key); earlier != seen.end()) {
            fail("'" + key + "' is already set on line " + std::to_string(earlier->second));
            return std::nullopt;
        }
        seen[key] = index + 1;

        if (!setSetting(settings, key, value, fail)) {
            return std::nullopt;
        }
    }
    return settings;
}

std::string formatSettings(const Settings& settings) {
    std::string text;
    text += "# The stand-in Steam runtime's settings, read when pnx-host starts.\n"
            "# One 'key = value' per line; lines starting with # are comments.\n"
            "\n"
            "# The game language Steam reports.\n"
            "language = " +
            settings.language +
            "\n"
            "# The app id Steam reports; the stats payloads carry it as their game id.\n"
            "app_id = " +
            std::to_string(settings.appId) +
            "\n"
            "# yes: the player is logged on (the game asks for the player's stats only then).\n"
            "logged_on = " +
            yesNo(settings.loggedOn) +
            "\n"
            "# yes: SteamAPI_Init succeeds; no: Steam is not running.\n"
            "init_succeeds = " +
            yesNo(settings.initSucceeds) +
            "\n"
            "# The two cloud switches: for this game, and for the player's account.\n"
            "cloud_enabled_for_app = " +
            yesNo(settings.cloudEnabledForApp) +
            "\n"
            "cloud_enabled_for_account = " +
            yesNo(settings.cloudEnabledForAccount) +
            "\n"
            "# Cloud quota in bytes; the files in files/ spend it.\n"
            "quota_bytes = " +
            std::to_string(settings.quotaBytes) +
            "\n"
            "# yes: this folder is app_id's alone; a game whose steam_appid.txt names another\n"
            "# app is refused it.\n"
            "refuse_other_app_ids = " +
            yesNo(settings.refuseOtherAppIds) + "\n";
    return text;
}

// --- Achievements ---

std::optional<std::vector<AchievementsLine>>
parseAchievements(std::string_view bytes, const std::string& fileName, std::string& error) {
    const std::optional<std::string> text = decodeText(bytes, fileName, error);
    if (!text) {
        return std::nullopt;
    }
    std::vector<AchievementsLine> parsed;
    std::map<std::string, size_t> seen;
    const std::vector<std::string_view> lines = splitLines(*text);
    for (size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        AchievementsLine entry;
        entry.text = std::string(line);
        if (isCommentOrBlank(line)) {
            parsed.push_back(std::move(entry));
            continue;
        }
        LineError fail(fileName, index + 1, line, error);
        std::string_view fields[4];
        std::string_view rest = line;
        for (int field = 0; field < 3; ++field) {
            const size_t bar = rest.find('|');
            if (bar == std::string_view::npos) {
                fail("expected 'IDENTIFIER | yes or no | display name | description'");
                return std::nullopt;
            }
            fields[field] = trim(rest.substr(0, bar));
            rest.remove_prefix(bar + 1);
        }
        fields[3] = trim(rest);

        AchievementState achievement;
        const std::string_view identifier = fields[0];
        if (identifier.empty() || identifier.size() > 127 ||
            identifier.find_first_of(" \t") != std::string_view::npos) {
            fail("an identifier of 1 to 127 characters without blanks", identifier);
            return std::nullopt;
        }
        achievement.identifier = std::string(identifier);
        if (auto earlier = seen.find(achievement.identifier); earlier != seen.end()) {
            fail("'" + achievement.identifier + "' is already listed on line " +
                 std::to_string(earlier->second));
            return std::nullopt;
        }
        seen[achievement.identifier] = index + 1;
        auto achieved = parseYesNo(fields[1]);
        if (!achieved) {
            fail("yes or no for achieved", fields[1]);
            return std::nullopt;
        }
        achievement.achieved = *achieved;
        achievement.name = std::string(fields[2]);
        achievement.description = std::string(fields[3]);
        entry.achievement = std::move(achievement);
        parsed.push_back(std::move(entry));
    }
    return parsed;
}

std::string formatAchievement(const AchievementState& achievement) {
    return achievement.identifier + " | " + yesNo(achievement.achieved) + " | " + achievement.name +
           " | " + achievement.description;
}

TextStyle textStyle(std::string_view bytes) {
    const TextForm form = textFormOf(bytes);
    TextStyle style;
    style.encoding = form.encoding;
    style.byteOrderMark = form.byteOrderMark;
    // Bytes that are not text have no lines; the parsers refuse them.
    std::string ignored;
    const std::string text = decodeText(bytes, "", ignored).value_or("");
    const size_t end = text.find('\n');
    style.crlf = end != std::string::npos && end > 0 && text[end - 1] == '\r';
    return style;
}

std::string formatAchievements(const std::vector<AchievementsLine>& lines, TextStyle style) {
    std::string text;
    for (const AchievementsLine& line : lines) {
        text += line.achievement ? formatAchievement(*line.achievement) : line.text;
        // A text ending in CR came from a line ending in CR CR LF (splitLines), which is written
        // back as it was, whatever the file's line ends: ended by LF alone, its CR would be read
        // as the line end's. Only a line after the first can be so in a file of LF line ends.
        const bool endsInCarriageReturn = !text.empty() && text.back() == '\r';
        text += style.crlf || endsInCarriageReturn ? "\r\n" : "\n";
    }
    // A file without a mark cannot start with bytes a reader takes for one. The player's own
    // file did not, but a rebuilt first line has lost the blanks in front of its identifier,
    // which may start with U+FEFF's bytes (EF BB BF), or with FF FE or FE FF: a blank in front
    // keeps the rewrite in its encoding, without a mark, and the identifier as it was. Such an
    // identifier is kept, not refused, as every identifier the game does not know is.
    const TextForm startsAs = textFormOf(text);
    if (style.encoding == TextEncoding::Utf8 && !style.byteOrderMark &&
        (startsAs.encoding != TextEncoding::Utf8 || startsAs.byteOrderMark)) {
        text.insert(0, 1, ' ');
    }
    return encodeText(text, {style.encoding, style.byteOrderMark});
}

std::string defaultAchievements() {
    std::string text =
        "# The player's achievements as the stand-in Steam runtime knows them.\n"
        "# One per line: IDENTIFIER | achieved (yes or no) | display name | "
        "description\n"
        "# StoreStats writes the achieved column back; the texts are yours to edit.\n";
    for (int32_t number = 0; number < kGameAchievementCount; ++number) {
        AchievementState achievement;
        achievement.identifier = gameAchievementIdentifier(number);
        achievement.name = "Achievement ";
        achievement.name.append(std::to_string(number));
        achievement.description = "Placeholder description of ";
        achievement.description.append(achievement.identifier).append(".");
        text.append(formatAchievement(achievement)).append("\n");
    }
    return text;
}

} // namespace standin
