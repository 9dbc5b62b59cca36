// What reached the debugger output. Natively the stand-in runtime provides OutputDebugStringA
// and keeps each text. On Windows kernel32's OutputDebugStringA raises exception 0x40010006
// with the text's length and address; a vectored handler collects them for the test.
#pragma once

#include "standin.h"
#include "support/recorded_calls.h"

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

class DebugOutputCapture {
public:
    DebugOutputCapture() {
        handler_ = AddVectoredExceptionHandler(1, &DebugOutputCapture::onException);
    }
    ~DebugOutputCapture() { RemoveVectoredExceptionHandler(handler_); }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    static std::vector<std::string>& lines() {
        static std::vector<std::string> captured;
        return captured;
    }

private:
    static LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
        const EXCEPTION_RECORD* record = info->ExceptionRecord;
        if (record->ExceptionCode == 0x40010006 && record->NumberParameters >= 2) {
            // The length counts the terminating zero.
            const auto length = static_cast<std::size_t>(record->ExceptionInformation[0]);
            const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
            lines().emplace_back(text, length > 0 ? length - 1 : 0);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }
    void* handler_;
};

inline std::vector<std::string> debugOutput() { return DebugOutputCapture::lines(); }
inline void clearDebugOutput() { DebugOutputCapture::lines().clear(); }
#else
class DebugOutputCapture {};

inline std::vector<std::string> debugOutput() {
    return recorded(standin_debug_output_count, standin_debug_output);
}
inline void clearDebugOutput() { standin_debug_output_clear(); }
#endif
