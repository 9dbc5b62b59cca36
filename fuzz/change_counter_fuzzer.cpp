// The change counter at the start of folder.lock, as any earlier release, a crash or a player may
// leave it. The input is the file's old content; its first 16 bytes, when it has them, are also
// two counter values. Any content reads as a number; every value written reads back as itself;
// and a value written over any old content (as a writer writes it, at the file's start, without
// truncating) is what the next reader reads, whatever the old content was.
#include "change_counter.h"
#include "harness_check.h"

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

uint64_t valueAt(const uint8_t* data, std::size_t size, std::size_t offset) {
    uint64_t value = 0;
    for (std::size_t index = offset; index < offset + 8 && index < size; ++index) {
        value = (value << 8U) | data[index];
    }
    return value;
}

// What a reader of the lock file finds after `text` is written at the start of a file holding
// `file`: folder_lock.cpp reads the first kCounterWidth bytes.
std::string readAfterWrite(std::string file, const std::string& text) {
    file.replace(0, text.size(), text);
    return file.substr(0, standin::kCounterWidth);
}

void checkValue(uint64_t value, const std::string& old) {
    const std::string text = standin::formatCounter(value);
    REQUIRE(text.size() == standin::kCounterWidth + 1,
            "counter %" PRIu64 " is written in %zu bytes, not %zu", value, text.size(),
            standin::kCounterWidth + 1);
    REQUIRE(standin::parseCounter(text) == value, "counter %" PRIu64 " reads back as %" PRIu64,
            value, standin::parseCounter(text));
    const uint64_t read = standin::parseCounter(readAfterWrite(old, text));
    REQUIRE(read == value,
            "counter %" PRIu64 " written over the old content reads as %" PRIu64
            " (old: %zu bytes)",
            value, read, old.size());
}

} // namespace

// libFuzzer's name for what it calls, and its bytes read as the characters of a file.
// NOLINTBEGIN(readability-identifier-naming,cppcoreguidelines-pro-type-reinterpret-cast)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string old(reinterpret_cast<const char*>(data), size);
    // Any content reads as some number, without a crash; it need not be one ever written.
    static_cast<void>(standin::parseCounter(old));
    static_cast<void>(standin::parseCounter(old.substr(0, standin::kCounterWidth)));

    const uint64_t first = valueAt(data, size, 0);
    const uint64_t second = valueAt(data, size, 8);
    checkValue(first, old);
    checkValue(second, old);
    // The next writer bumps what it read; the bumped value covers the one before it whole.
    const std::string last = standin::formatCounter(first);
    checkValue(first + 1, last);
    checkValue(second, last);
    return 0;
}
// NOLINTEND(readability-identifier-naming,cppcoreguidelines-pro-type-reinterpret-cast)
