#include "report.h"

#include "decimal_text.h"
#include "kernel32.h"

namespace {
int32_t passedCount = 0;
int32_t failedCount = 0;

void count(bool passed) { (passed ? passedCount : failedCount) += 1; }

Line& verdict(Line& line, bool passed, const char* check) {
    return line.text(passed ? "PASS " : "FAIL ").text(check);
}
} // namespace

bool sameText(const char* left, const char* right) {
    if (left == nullptr || right == nullptr) {
        return left == right;
    }
    while (*left != '\0' && *left == *right) {
        ++left;
        ++right;
    }
    return *left == *right;
}

bool sameBytes(const void* left, const void* right, int32_t size) {
    const auto* a = static_cast<const unsigned char*>(left);
    const auto* b = static_cast<const unsigned char*>(right);
    for (int32_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

Line& Line::text(const char* value) {
    while (*value != '\0' && length < sizeof buffer) {
        buffer[length++] = *value++;
    }
    return *this;
}

Line& Line::decimal(int32_t value) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        text("-");
        magnitude = 0u - magnitude;
    }
    return text(DecimalText(magnitude).text());
}

Line& Line::hex(uint64_t value) {
    char digits[19] = {'0', 'x'};
    for (int32_t nibble = 0; nibble < 16; ++nibble) {
        uint32_t half = static_cast<uint32_t>(nibble < 8 ? value >> 32 : value);
        uint32_t digit = (half >> (28 - 4 * (nibble % 8))) & 0xFu;
        digits[2 + nibble] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    }
    digits[18] = '\0';
    return text(digits);
}

Line& Line::quoted(const char* value) {
    return value == nullptr ? text("<null>") : text("\"").text(value).text("\"");
}

void Line::print() {
    text("\n");
    uint32_t written = 0;
    WriteFile(GetStdHandle(kStdOutputHandle), buffer, length, &written, nullptr);
    length = 0;
}

void expectTrue(const char* check, bool passed, const char* whatDiffered) {
    count(passed);
    Line line;
    verdict(line, passed, check);
    if (!passed) {
        line.text(": ").text(whatDiffered);
    }
    line.print();
}

void expectInt(const char* check, int32_t actual, int32_t expected) {
    count(actual == expected);
    Line line;
    verdict(line, actual == expected, check);
    if (actual != expected) {
        line.text(": got ").decimal(actual).text(", expected ").decimal(expected);
    }
    line.print();
}

void expectInt64(const char* check, int64_t actual, int64_t expected) {
    count(actual == expected);
    Line line;
    verdict(line, actual == expected, check);
    if (actual != expected) {
        line.text(": got ").hex(static_cast<uint64_t>(actual));
        line.text(", expected ").hex(static_cast<uint64_t>(expected));
    }
    line.print();
}

void expectText(const char* check, const char* actual, const char* expected) {
    bool passed = sameText(actual, expected);
    count(passed);
    Line line;
    verdict(line, passed, check);
    if (!passed) {
        line.text(": got ").quoted(actual).text(", expected ").quoted(expected);
    }
    line.print();
}

void expectPointer(const char* check, const void* actual, const void* expected) {
    count(actual == expected);
    Line line;
    verdict(line, actual == expected, check);
    if (actual != expected) {
        line.text(": got ").hex(reinterpret_cast<uintptr_t>(actual));
        line.text(", expected ").hex(reinterpret_cast<uintptr_t>(expected));
    }
    line.print();
}

bool expectQuietly(const char* check, bool passed) {
    count(passed);
    Line line;
    verdict(line, passed, check).print();
    return passed;
}

bool printSummary(const char* program) {
    Line line;
    line.text(program).text(": ").decimal(passedCount).text(" passed, ");
    line.decimal(failedCount).text(" failed").print();
    return failedCount == 0 && passedCount > 0;
}
