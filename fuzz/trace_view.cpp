#include "trace_view.h"

#include "harness_check.h"
#include "standin.h"

#include <array>
#include <charconv>
#include <iterator>

namespace fuzz {
namespace {

// Matches `entry` from its start against one part; on success moves it past the part.
bool matchPart(const char*& entry, const TracePart& part) {
    if (part.text != nullptr) {
        for (const char* expected = part.text; *expected != '\0'; ++expected, ++entry) {
            if (*entry != *expected) {
                return false; // the entry's NUL ends it before a longer part does
            }
        }
        return true;
    }
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.begin(), digits.end(), part.number);
    for (const char* digit = digits.data(); digit != written.ptr; ++digit, ++entry) {
        if (*entry != *digit) {
            return false;
        }
    }
    return true;
}

// The expected entry as text, for a breach message.
void describe(std::initializer_list<TracePart> parts, char* out, std::size_t capacity) {
    std::size_t used = 0;
    for (const TracePart& part : parts) {
        char digits[24] = {};
        const char* text = part.text;
        if (text == nullptr) {
            *std::to_chars(std::begin(digits), std::end(digits) - 1, part.number).ptr = '\0';
            text = digits;
        }
        for (; *text != '\0' && used + 1 < capacity; ++text) {
            out[used++] = *text;
        }
    }
    out[used] = '\0';
}

} // namespace

TraceCursor& TraceCursor::expect(std::initializer_list<TracePart> parts) {
    const char* entry = standin_trace_entry(next_);
    bool matches = entry != nullptr;
    for (const TracePart& part : parts) {
        matches = matches && matchPart(entry, part);
    }
    matches = matches && *entry == '\0';
    if (!matches) {
        char expected[512];
        describe(parts, expected, sizeof expected);
        const char* actual = standin_trace_entry(next_);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the harness's printf-style report
        breach("%s: call %d was '%s', expected '%s'", step_, next_ + 1,
               actual != nullptr ? actual : "(no call)", expected);
    }
    ++next_;
    return *this;
}

void TraceCursor::end() const {
    if (standin_trace_count() != next_) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the harness's printf-style report
        breach("%s: %d calls, expected %d; call %d was '%s'", step_, standin_trace_count(), next_,
               next_ + 1, standin_trace_entry(next_));
    }
}

void expectNoCalls(const char* step) { TraceCursor(step).end(); }

} // namespace fuzz
