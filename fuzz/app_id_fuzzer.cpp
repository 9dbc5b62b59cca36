// steam_appid.txt as a game ships it or a player edits it: any bytes. The app id read must be the
// number the first line starts with (after a UTF-8 mark and blanks), the whole of its digits, or
// nothing when there is no such number or it is 0 or above 4294967295: a reading of part of the
// digits would tie the game to another app's state folder.
#include "harness_check.h"
#include "steam_app_id.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

// The number the text starts with, worked out digit run first, without any bound on its length.
std::optional<uint32_t> expectedAppId(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t")));
    const std::string_view digits = text.substr(0, text.find_first_not_of("0123456789"));
    const std::string_view significant =
        digits.substr(std::min(digits.size(), digits.find_first_not_of('0')));
    if (digits.empty() || significant.empty() || significant.size() > 10) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char digit : significant) {
        value = value * 10 + static_cast<uint64_t>(digit - '0');
    }
    if (value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

} // namespace

// libFuzzer's name for what it calls, and its bytes read as the characters of a file.
// NOLINTBEGIN(readability-identifier-naming,cppcoreguidelines-pro-type-reinterpret-cast)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<uint32_t> read = standin::appIdOfText(text);
    const std::optional<uint32_t> expected = expectedAppId(text);
    REQUIRE(read == expected, "steam_appid.txt read as app %ld where its number is %ld",
            read ? static_cast<long>(*read) : -1L, expected ? static_cast<long>(*expected) : -1L);
    return 0;
}
// NOLINTEND(readability-identifier-naming,cppcoreguidelines-pro-type-reinterpret-cast)
