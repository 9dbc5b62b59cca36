// The bounded copy into the gateway's and the table's fixed text fields. Each way of copying (a
// byte at a time, a word at a time, and copyBounded, whichever of the two this build uses) is
// held to a plain reference over one table of field widths, text lengths and alignments, and the
// word path is run with its text against unreadable pages.
#include "common/bounded_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using pnx::copyBounded;

namespace {

using Copy = void (*)(char* field, std::size_t width, const char* source);

struct Way {
    const char* name;
    Copy copy;
};

const Way kWays[] = {{"bytes", pnx::bounded_copy::copyBytes},
                     {"words", pnx::bounded_copy::copyWords},
                     {"copyBounded", copyBounded}};

constexpr std::size_t kWord = sizeof(std::uintptr_t);
constexpr std::size_t kWidestField = 256; // the table's description
constexpr char kEarlierText = 'E';        // what the field held before: a text filling it
constexpr char kGuard = '#';              // the bytes just outside the field
constexpr char kAfterNul = 'T';           // the source's bytes after its NUL

// The field widths: none, a single byte, around one and two words, the gateway's and table's.
const std::size_t kWidths[] = {
    0, 1, 2, kWord - 1, kWord, kWord + 1, 2 * kWord, 2 * kWord + 3, 128, kWidestField};

// Text lengths around the word size and around what the field takes.
std::vector<std::size_t> lengthsFor(std::size_t width) {
    std::vector<std::size_t> lengths = {0,         1,         kWord - 1,    kWord,
                                        kWord + 1, 2 * kWord, 3 * kWord + 5};
    for (const std::size_t nearWidth :
         {width - 2, width - 1, width, width + 1, width + kWord + 1}) {
        if (nearWidth <= width + kWord + 1) { // not wrapped below zero
            lengths.push_back(nearWidth);
        }
    }
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    return lengths;
}

// The text of `length` bytes the table copies: a different byte at each position.
std::string textOf(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

// What a field of `width` bytes must hold after `source` (null for none) is copied into it.
std::string expectedField(std::size_t width, const char* source) {
    if (width == 0) {
        return {};
    }
    std::string field = source != nullptr ? std::string(source) : std::string();
    field.resize(std::min(field.size(), width - 1));
    field.resize(width, '\0');
    return field;
}

std::string shown(const std::string& bytes) {
    std::string text;
    for (const char byte : bytes) {
        text += byte == '\0' ? std::string("\\0") : std::string(1, byte);
    }
    return text;
}

// One case of the table: a text of `length` bytes (or a null source) at `sourceOffset` from a
// word boundary, copied into a field of `width` bytes at `fieldOffset` from one.
struct CopyCase {
    std::size_t width;
    bool nullSource;
    std::size_t length;
    std::size_t sourceOffset;
    std::size_t fieldOffset;
};

std::string described(const CopyCase& testCase) {
    return "width " + std::to_string(testCase.width) + ", " +
           (testCase.nullSource
                ? std::string("null source")
                : "text of " + std::to_string(testCase.length) + " bytes at source offset " +
                      std::to_string(testCase.sourceOffset)) +
           ", field offset " + std::to_string(testCase.fieldOffset);
}

// Every width, text length (and no text at all), source alignment and field alignment.
std::vector<CopyCase> tableOfCases() {
    std::vector<CopyCase> cases;
    for (const std::size_t width : kWidths) {
        for (std::size_t fieldOffset = 0; fieldOffset < kWord; ++fieldOffset) {
            cases.push_back({width, true, 0, 0, fieldOffset});
            for (const std::size_t length : lengthsFor(width)) {
                for (std::size_t sourceOffset = 0; sourceOffset < kWord; ++sourceOffset) {
                    cases.push_back({width, false, length, sourceOffset, fieldOffset});
                }
            }
        }
    }
    return cases;
}

// One case copied one way: the field, in a buffer that starts word-aligned, holds an earlier
// text and is guarded on both sides; the source's bytes after its NUL are not zero, so a word
// stored whole past the text shows. Answers what differs from the reference, or nothing.
std::string copyAndCompare(const Way& way, const CopyCase& testCase) {
    alignas(16) char source[kWord + kWidestField + 4 * kWord];
    std::memset(source, kAfterNul, sizeof source);
    const std::string text = textOf(testCase.length);
    std::memcpy(source + testCase.sourceOffset, text.c_str(), text.size() + 1);
    const char* const from = testCase.nullSource ? nullptr : source + testCase.sourceOffset;

    alignas(16) char buffer[kWord + kWidestField + 2 * kWord];
    std::memset(buffer, kGuard, sizeof buffer);
    char* const field = buffer + kWord + testCase.fieldOffset;
    std::memset(field, kEarlierText, testCase.width);
    way.copy(field, testCase.width, from);

    std::string problem;
    const std::string got(field, testCase.width);
    const std::string expected = expectedField(testCase.width, from);
    if (got != expected) {
        problem += " field \"" + shown(got) + "\", expected \"" + shown(expected) + "\";";
    }
    for (const char* at = buffer; at < buffer + sizeof buffer; ++at) {
        if ((at < field || at >= field + testCase.width) && *at != kGuard) {
            problem += " wrote outside the field at " + std::to_string(at - field) + ";";
            break;
        }
    }
    return problem;
}

TEST(BoundedCopy, FillsTheFieldAndAlwaysTerminates) {
    struct Case {
        const char* source;
        std::string stored;
    };
    const std::string seven(7, 'x');
    const std::string eight(8, 'y');
    for (const Case& testCase : {Case{"", ""}, Case{"ab", "ab"}, Case{seven.c_str(), seven},
                                 Case{eight.c_str(), std::string(7, 'y')}, Case{nullptr, ""}}) {
        char field[8];
        std::memset(field, '#', sizeof field);
        copyBounded(field, sizeof field, testCase.source);
        EXPECT_EQ(std::string(field), testCase.stored);
        for (std::size_t i = testCase.stored.size(); i < sizeof field; ++i) {
            EXPECT_EQ(field[i], '\0') << "byte " << i;
        }
    }
}

// The table, each way, over an earlier text that filled the field; the first few differences
// are shown, and how many there were.
TEST(BoundedCopy, EachWayMatchesThePlainCopyAcrossWidthsLengthsAndAlignments) {
    const std::vector<CopyCase> cases = tableOfCases();
    for (const Way& way : kWays) {
        int failures = 0;
        for (const CopyCase& testCase : cases) {
            const std::string problem = copyAndCompare(way, testCase);
            if (!problem.empty() && ++failures <= 5) {
                ADD_FAILURE() << way.name << ": " << described(testCase) << ":" << problem;
            }
        }
        EXPECT_EQ(failures, 0) << way.name << ": copies that differ from the plain copy, of "
                               << cases.size();
    }
}

// Three pages, the outer two unreadable: a text at the very start of the middle page, and one
// whose NUL is its very last byte. Each width copies them without a fault: no read before the
// text, none past the word holding its NUL. A text of exactly what the field takes, with no NUL
// at all, ends at the page's end too: nothing is read beyond the bytes the field takes. (The
// sanitizer does not guard these pages, so the word path runs here in every build.)
TEST(BoundedCopy, ReadsNothingBeforeTheTextNorPastItsNulWord) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapping =
        mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    char* const first = static_cast<char*>(mapping) + page;
    char* const end = first + page;
    ASSERT_EQ(mprotect(mapping, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);

    for (const Way& way : kWays) {
        for (const std::size_t width : kWidths) {
            for (const std::size_t length : lengthsFor(width)) {
                SCOPED_TRACE(std::string(way.name) + ": width " + std::to_string(width) +
                             ", text of " + std::to_string(length) + " bytes");
                const std::string text = textOf(length);
                alignas(16) char field[kWidestField];

                std::memcpy(first, text.c_str(), length + 1);
                way.copy(field, width, first);
                EXPECT_EQ(std::string(field, width), expectedField(width, first)) << "at the start";

                char* const atEnd = end - (length + 1);
                std::memcpy(atEnd, text.c_str(), length + 1);
                way.copy(field, width, atEnd);
                EXPECT_EQ(std::string(field, width), expectedField(width, atEnd)) << "at the end";

                if (width > 0 && length == width - 1) {
                    std::memcpy(end - length, text.data(), length);
                    way.copy(field, width, end - length);
                    EXPECT_EQ(std::string(field, width), expectedField(width, text.c_str()))
                        << "without a NUL";
                }
            }
        }
    }
    munmap(mapping, 3 * page);
}

} // namespace
