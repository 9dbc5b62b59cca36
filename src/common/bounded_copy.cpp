// The bounded copy a machine word at a time.
#include "common/bounded_copy.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pnx::bounded_copy {

namespace {

using Word = std::uintptr_t;
constexpr std::size_t kWordSize = sizeof(Word);
constexpr Word kLowBits = ~Word{0} / 0xFF;  // 0x01 in every byte
constexpr Word kHighBits = kLowBits * 0x80; // 0x80 in every byte
static_assert(std::endian::native == std::endian::little,
              "the first NUL of a word is found from its low end");

// Loads and stores of a whole word at any address; each compiles to one move on x86, which
// takes unaligned words at full speed.
Word loadWord(const char* at) {
    Word word = 0;
    std::memcpy(&word, at, kWordSize);
    return word;
}

void storeWord(char* at, Word word) { std::memcpy(at, &word, kWordSize); }

bool isWordAligned(const char* at) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): an address's alignment
    return reinterpret_cast<std::uintptr_t>(at) % kWordSize == 0;
}

// The top bit of each byte of `word` that is zero. A borrow can mark bytes above the first
// zero byte wrongly, never one below it, so the lowest mark is exact: only it is used.
Word zeroBytes(Word word) { return (word - kLowBits) & ~word & kHighBits; }

// How many bytes of `word` come before its first zero byte, or the word's size.
std::size_t textBytes(Word word) {
    const Word zeros = zeroBytes(word);
    return zeros != 0 ? static_cast<std::size_t>(std::countr_zero(zeros)) / 8 : kWordSize;
}

// `word` with every byte from the `count`th on zeroed (`count` under the word's size).
Word lowBytes(Word word, std::size_t count) { return word & ((Word{1} << (8 * count)) - 1); }

// Stores the low `count` bytes of `value` (at most a word) at `at` as one store of each power of
// two that `count` holds, not in a loop: GCC turns a loop of bytes of unknown count into a call of
// memset or memcpy, which pnx.dll does not import.
void storeLowBytes(Word value, char* at, std::size_t count) {
    if (count == kWordSize) {
        storeWord(at, value);
        return;
    }
    if constexpr (kWordSize > 4) {
        if ((count & 4U) != 0) {
            const auto piece = static_cast<std::uint32_t>(value);
            std::memcpy(at, &piece, sizeof piece);
            at += sizeof piece;
            value >>= 8 * sizeof piece;
        }
    }
    if ((count & 2U) != 0) {
        const auto piece = static_cast<std::uint16_t>(value);
        std::memcpy(at, &piece, sizeof piece);
        at += sizeof piece;
        value >>= 8 * sizeof piece;
    }
    if ((count & 1U) != 0) {
        *at = static_cast<char>(value);
    }
}

// Copies at most width - 1 bytes of text and answers how many bytes of the field it wrote. The
// word where the text ends is stored whole, its NUL and the bytes after it zeroed, so the count
// can run past the text's end by up to a word; a text the field cannot hold whole ends the field
// itself, with its NUL.
std::size_t copyText(char* field, std::size_t width, const char* source) {
    const std::size_t limit = width - 1;
    std::size_t at = 0;
    // A byte at a time up to the source's first aligned word.
    for (; !isWordAligned(source + at); ++at) {
        if (at == limit || source[at] == '\0') {
            return at;
        }
        field[at] = source[at];
    }
    for (; at + kWordSize <= limit; at += kWordSize) {
        const Word word = loadWord(source + at);
        const std::size_t text = textBytes(word);
        if (text < kWordSize) {
            storeWord(field + at, lowBytes(word, text));
            return at + kWordSize;
        }
        storeWord(field + at, word);
    }
    // Fewer than a word of the field's text left, and its NUL: the next aligned word (while a
    // byte of it is one the field takes), its text cut at the limit, stored over the rest.
    const std::size_t left = width - at;
    const Word word = at < limit ? loadWord(source + at) : 0;
    storeLowBytes(lowBytes(word, std::min(textBytes(word), left - 1)), field + at, left);
    return width;
}

// Zeroes field[from, width): four words a turn (two 16-byte stores where the compiler pairs
// them), then what is left, under four words, by two or one words from its start and as many
// ending at the field's end, overlapping each other or zeros stored before (never anything
// before `from`).
void fillZeros(char* field, std::size_t from, std::size_t width) {
    if (width - from < kWordSize) {
        storeLowBytes(0, field + from, width - from);
        return;
    }
    for (; from + 4 * kWordSize <= width; from += 4 * kWordSize) {
        storeWord(field + from, 0);
        storeWord(field + from + kWordSize, 0);
        storeWord(field + from + 2 * kWordSize, 0);
        storeWord(field + from + 3 * kWordSize, 0);
    }
    const std::size_t left = width - from;
    if (left >= 2 * kWordSize) {
        storeWord(field + from, 0);
        storeWord(field + from + kWordSize, 0);
        storeWord(field + width - 2 * kWordSize, 0);
        storeWord(field + width - kWordSize, 0);
    } else if (left >= kWordSize) {
        storeWord(field + from, 0);
        storeWord(field + width - kWordSize, 0);
    } else if (left > 0) {
        storeWord(field + width - kWordSize, 0);
    }
}

} // namespace

void copyWords(char* field, std::size_t width, const char* source) {
    if (width == 0) {
        return;
    }
    fillZeros(field, source != nullptr ? copyText(field, width, source) : 0, width);
}

} // namespace pnx::bounded_copy
