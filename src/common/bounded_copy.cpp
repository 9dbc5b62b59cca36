// The bounded copy a machine word at a time.
#include "common/bounded_copy.h"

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

// Copies at most `limit` bytes of text and answers how many bytes of the field it wrote. A text
// that ends inside a word is stored with that word, its NUL and the bytes after it zeroed, so
// the count can run past the text's end by up to a word (never past `limit`).
std::size_t copyText(char* field, std::size_t limit, const char* source) {
    std::size_t at = 0;
    // A byte at a time up to the source's first aligned word.
    for (; at < limit && !isWordAligned(source + at); ++at) {
        if (source[at] == '\0') {
            return at;
        }
        field[at] = source[at];
    }
    for (; at + kWordSize <= limit; at += kWordSize) {
        const Word word = loadWord(source + at);
        const Word zeros = zeroBytes(word);
        if (zeros != 0) {
            const auto textBits = static_cast<unsigned>(std::countr_zero(zeros)) & ~7U;
            storeWord(field + at, word & ((Word{1} << textBits) - 1));
            return at + kWordSize;
        }
        storeWord(field + at, word);
    }
    // The last bytes before the limit, fewer than a word.
    for (; at < limit && source[at] != '\0'; ++at) {
        field[at] = source[at];
    }
    return at;
}

// Zeroes field[from, width). A field of a word or more ends with one word stored over its last
// bytes, overlapping zeros stored just before it. Fewer bytes than a word are zeroed by a store
// of each power of two they hold, not in a loop: GCC turns a loop of zero bytes of unknown count
// into a call of memset, which pnx.dll does not import.
void fillZeros(char* field, std::size_t from, std::size_t width) {
    const std::size_t count = width - from;
    if (count >= kWordSize) {
        // Four words a turn (two 16-byte stores where the compiler pairs them), then one.
        for (; from + 4 * kWordSize <= width; from += 4 * kWordSize) {
            storeWord(field + from, 0);
            storeWord(field + from + kWordSize, 0);
            storeWord(field + from + 2 * kWordSize, 0);
            storeWord(field + from + 3 * kWordSize, 0);
        }
        for (; from + kWordSize <= width; from += kWordSize) {
            storeWord(field + from, 0);
        }
        if (from < width) {
            storeWord(field + width - kWordSize, 0);
        }
        return;
    }
    if constexpr (kWordSize > 4) {
        if ((count & 4U) != 0) {
            const std::uint32_t zero = 0;
            std::memcpy(field + from, &zero, sizeof zero);
            from += sizeof zero;
        }
    }
    if ((count & 2U) != 0) {
        const std::uint16_t zero = 0;
        std::memcpy(field + from, &zero, sizeof zero);
        from += sizeof zero;
    }
    if ((count & 1U) != 0) {
        field[from] = '\0';
    }
}

} // namespace

void copyWords(char* field, std::size_t width, const char* source) {
    if (width == 0) {
        return;
    }
    fillZeros(field, source != nullptr ? copyText(field, width - 1, source) : 0, width);
}

} // namespace pnx::bounded_copy
