// A number's decimal digits for the games, which have no C runtime to format it: the text lives
// in the object. Unsigned 32-bit division only: 64-bit division would need the MSVC runtime's
// helpers.
#pragma once

#include <stdint.h>

class DecimalText {
public:
    explicit DecimalText(uint32_t number) {
        do {
            digits_[--start_] = static_cast<char>('0' + number % 10u);
            number /= 10u;
        } while (number != 0u);
    }
    const char* text() const { return digits_ + start_; }

private:
    char digits_[11] = {}; // ten digits at the most, and the terminating zero
    int32_t start_ = sizeof digits_ - 1;
};
