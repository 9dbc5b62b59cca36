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

// A machine word at a time (bounded_copy.cpp): the same result as copyBytes. It reads the
// source only in aligned words once it reaches one, so it reads the word holding the terminating
// NUL whole, bytes after the NUL included: never a fault, since an aligned word never crosses a
// page, but it never reads a word past the one holding the NUL nor past the field's last byte
// of text. One copy of it, out of line, serves every caller.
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
