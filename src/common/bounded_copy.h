#pragma once

#include <cstddef>

namespace pnx {

// Copies `source` into a fixed character field of `width` bytes: at most width - 1 bytes of
// text, always a terminating zero, and zero bytes to the end of the field, so nothing of an
// earlier, longer text survives. A null source is stored as the empty string.
inline void copyBounded(char* field, std::size_t width, const char* source) {
    std::size_t length = 0;
    if (source != nullptr) {
        while (length + 1 < width && source[length] != '\0') {
            field[length] = source[length];
            ++length;
        }
    }
    for (std::size_t i = length; i < width; ++i) {
        field[i] = '\0';
    }
}

} // namespace pnx
