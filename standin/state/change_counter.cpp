#include "change_counter.h"

#include <algorithm>

namespace standin {

uint64_t parseCounter(const std::string& text) {
    uint64_t value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            break;
        }
        value = value * 10 + static_cast<uint64_t>(digit - '0');
    }
    return value;
}

// Always as wide, so a new number covers the last one whole.
std::string formatCounter(uint64_t value) {
    std::string digits = std::to_string(value);
    return std::string(kCounterWidth - std::min(kCounterWidth, digits.size()), '0') + digits + "\n";
}

} // namespace standin
