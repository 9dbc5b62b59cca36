// achievements.txt as a player may leave it: any bytes, as UTF-8 with or without its mark or as
// UTF-16 of either byte order with its mark, with any line ends. Every input is either read, or
// refused with a message naming the file. What is read, rewritten as the runtime rewrites it
// after an unlock (in the file's own style), reads back as the same lines, in the same encoding,
// with the same mark and line ends; and a second rewrite changes nothing.
#include "harness_check.h"
#include "state_files.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kFileName = "achievements.txt";

bool sameStyle(const standin::TextStyle& left, const standin::TextStyle& right) {
    return left.encoding == right.encoding && left.byteOrderMark == right.byteOrderMark &&
           left.crlf == right.crlf;
}

// One line as the runtime keeps it: an achievement by its fields, other lines by their text.
bool sameLine(const standin::AchievementsLine& left, const standin::AchievementsLine& right) {
    if (left.achievement.has_value() != right.achievement.has_value()) {
        return false;
    }
    if (!left.achievement) {
        return left.text == right.text;
    }
    const standin::AchievementState& one = *left.achievement;
    const standin::AchievementState& other = *right.achievement;
    return one.identifier == other.identifier && one.achieved == other.achieved &&
           one.name == other.name && one.description == other.description;
}

} // namespace

// libFuzzer's name for what it calls, and its bytes read as the characters of a file.
// NOLINTBEGIN(readability-identifier-naming,cppcoreguidelines-pro-type-reinterpret-cast)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::optional<std::vector<standin::AchievementsLine>> lines =
        standin::parseAchievements(bytes, kFileName, error);
    if (!lines) {
        REQUIRE(error.rfind(std::string(kFileName) + ":", 0) == 0,
                "a refused achievements.txt without a message naming it: '%s'", error.c_str());
        return 0;
    }

    // An unlock flips one achievement's state and rewrites the file: flip the first one, so the
    // rebuilt line differs from the player's, as it does after a real unlock.
    for (standin::AchievementsLine& line : *lines) {
        if (line.achievement) {
            line.achievement->achieved = !line.achievement->achieved;
            break;
        }
    }
    const standin::TextStyle style = standin::textStyle(bytes);
    const std::string rewritten = standin::formatAchievements(*lines, style);

    const standin::TextStyle rewrittenStyle = standin::textStyle(rewritten);
    REQUIRE(sameStyle(style, rewrittenStyle),
            "the rewrite changed the file's style: encoding %d mark %d crlf %d became encoding %d "
            "mark %d crlf %d",
            static_cast<int>(style.encoding), static_cast<int>(style.byteOrderMark),
            static_cast<int>(style.crlf), static_cast<int>(rewrittenStyle.encoding),
            static_cast<int>(rewrittenStyle.byteOrderMark), static_cast<int>(rewrittenStyle.crlf));

    std::string again;
    const std::optional<std::vector<standin::AchievementsLine>> reread =
        standin::parseAchievements(rewritten, kFileName, again);
    REQUIRE(reread.has_value(), "the rewritten file is refused: %s", again.c_str());
    REQUIRE(reread->size() == lines->size(), "the rewrite has %zu lines where %zu were written",
            reread->size(), lines->size());
    for (std::size_t index = 0; index < lines->size(); ++index) {
        REQUIRE(sameLine((*lines)[index], (*reread)[index]),
                "line %zu reads back otherwise after the rewrite: '%s' became '%s'", index + 1,
                (*lines)[index].text.c_str(), (*reread)[index].text.c_str());
    }
    REQUIRE(standin::formatAchievements(*reread, rewrittenStyle) == rewritten,
            "a second rewrite of unchanged lines changed the file");
    return 0;
}
// NOLINTEND(readability-identifier-naming,cppcoreguidelines-pro-type-reinterpret-cast)
