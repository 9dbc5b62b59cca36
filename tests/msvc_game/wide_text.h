// A UTF-16 path or command line built in place, for the games' wide kernel32 calls; whatever
// does not fit is cut off. The games have no C runtime, so the text lives in the object.
#pragma once

#include "decimal_text.h"
#include "kernel32_files.h"

#include <stdint.h>

constexpr int32_t kPathLength = 2048;

struct WideText {
    wchar_t text[kPathLength] = {};
    int32_t length = 0;

    WideText& clear() {
        length = 0;
        text[0] = L'\0';
        return *this;
    }
    WideText& add(const wchar_t* more) {
        while (*more != L'\0' && length < kPathLength - 1) {
            text[length++] = *more++;
        }
        text[length] = L'\0';
        return *this;
    }
    WideText& add(const char* ascii) {
        while (*ascii != '\0' && length < kPathLength - 1) {
            text[length++] = static_cast<wchar_t>(*ascii++);
        }
        text[length] = L'\0';
        return *this;
    }
    WideText& add(uint32_t number) { return add(DecimalText(number).text()); }
};

// The environment variable `name` into `value`; false when it is unset, empty or too long.
inline bool readEnvironment(const wchar_t* name, WideText& value) {
    const uint32_t length = GetEnvironmentVariableW(name, value.text, kPathLength);
    if (length == 0 || length >= kPathLength) {
        value.clear();
        return false;
    }
    value.length = static_cast<int32_t>(length);
    return true;
}
