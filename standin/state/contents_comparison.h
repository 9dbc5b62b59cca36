// Comparing a file, read chunk by chunk by an OS's file layer, with the bytes that should be in
// it: each OS reads, this says whether what it read still matches.
#pragma once

#include "platform_files.h"

#include <cstddef>
#include <cstring>

namespace standin::files {

class ContentsComparison {
public:
    ContentsComparison(const void* expected, std::size_t size)
        : expected_(static_cast<const unsigned char*>(expected)), size_(size) {}

    // Whether the next `length` bytes of the file, at `chunk`, are the expected ones.
    bool matches(const unsigned char* chunk, std::size_t length) {
        if (length > size_ - done_ || std::memcmp(chunk, expected_ + done_, length) != 0) {
            return false;
        }
        done_ += length;
        return true;
    }
    // The verdict at the end of the file: the same only when every expected byte was read.
    [[nodiscard]] Comparison atEnd() const {
        return done_ == size_ ? Comparison::Same : Comparison::Different;
    }

private:
    const unsigned char* expected_;
    std::size_t size_;
    std::size_t done_ = 0;
};

} // namespace standin::files
