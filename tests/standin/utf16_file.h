// State files as Notepad saves them in "Unicode" (UTF-16, either byte order, with its mark),
// built here unit by unit so that the tests do not rely on the runtime's own encoder.
#pragma once

#include <string>
#include <string_view>

// `text` as the bytes of a UTF-16 file with its byte-order mark.
inline std::string utf16File(std::u16string_view text, bool little) {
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
inline constexpr ByteOrder kByteOrders[] = {{"little endian", true}, {"big endian", false}};
