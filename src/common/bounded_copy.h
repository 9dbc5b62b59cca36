#pragma once

#include <cstddef>

namespace pnx {

namespace bounded_copy {

// A byte at a time: the plain form, and what builds under AddressSanitizer use (below).
inline void copyBytes(char* field, std::size_t width, const char* source) {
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

// A machine word at a time (bounded_copy.cpp), to the same result. Each word it reads is
// aligned and holds a byte that the byte-at-a-time copy reads too (one of the first width - 1,
// up to the NUL): an aligned word never crosses a page, so where that byte can be read the word
// can, and the word path faults nowhere the byte path would not. Its last word's bytes past the
// NUL are read all the same. One copy, out of line, serves every caller.
void copyWords(char* field, std::size_t width, const char* source);

// Whether this build checks every load under AddressSanitizer (GCC says so with a macro, clang
// through __has_feature).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
inline constexpr bool kAddressSanitized = __has_feature(address_sanitizer);
#else
inline constexpr bool kAddressSanitized = false;
#endif

} // namespace bounded_copy

// Copies `source` into a fixed character field of `width` bytes: at most width - 1 bytes of
// text, always a terminating zero, and zero bytes to the end of the field, so nothing of an
// earlier, longer text survives. A null source is stored as the empty string.
//
// The word path's read of the last word goes past the NUL, outside the string as
// AddressSanitizer sees it, so builds under the sanitizer copy a byte at a time; the word path's
// own tests run it there on memory the sanitizer does not guard.
inline void copyBounded(char* field, std::size_t width, const char* source) {
    if constexpr (bounded_copy::kAddressSanitized) {
        bounded_copy::copyBytes(field, width, source);
    } else {
        bounded_copy::copyWords(field, width, source);
    }
}

} // namespace pnx
