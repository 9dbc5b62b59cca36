// hold_file PATH MILLISECONDS [READY_EVENT]
// Holds PATH as a virus scanner or a sync client does for a moment after a file changes: opened
// for reading with no sharing, so nobody else can open, replace or delete it. Once it holds the
// file it sets the named event READY_EVENT (or prints "holding" on standard output), sleeps
// MILLISECONDS, closes the file and exits 0. A file it cannot open, or an event it cannot set,
// is told on standard error and exits 1; a wrong command line exits 2.
#include "decimal_text.h"
#include "kernel32_files.h"

#include <stdint.h>

namespace {

constexpr int32_t kMaxArguments = 4;
constexpr int32_t kArgumentLength = 1024;
wchar_t arguments[kMaxArguments][kArgumentLength];

// Splits the command line at blanks outside double quotes; the quotes themselves are dropped.
int32_t splitCommandLine() {
    const wchar_t* at = GetCommandLineW();
    int32_t count = 0;
    while (*at != L'\0') {
        while (*at == L' ' || *at == L'\t') {
            ++at;
        }
        if (*at == L'\0') {
            break;
        }
        if (count == kMaxArguments) {
            return count + 1;
        }
        int32_t length = 0;
        bool quoted = false;
        while (*at != L'\0' && (quoted || (*at != L' ' && *at != L'\t'))) {
            if (*at == L'"') {
                quoted = !quoted;
            } else if (length < kArgumentLength - 1) {
                arguments[count][length++] = *at;
            }
            ++at;
        }
        arguments[count][length] = L'\0';
        ++count;
    }
    return count;
}

void writeTo(uint32_t stream, const char* text) {
    uint32_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    uint32_t written = 0;
    WriteFile(GetStdHandle(stream), text, length, &written, nullptr);
}

// "hold_file: WHAT PATH: error N" on standard error.
[[noreturn]] void failWith(const char* what, const wchar_t* path, uint32_t error, uint32_t status) {
    char utf8[kArgumentLength * 3] = {};
    WideCharToMultiByte(kCodePageUtf8, 0, path, -1, utf8, sizeof utf8 - 1, nullptr, nullptr);
    writeTo(kStdErrorHandle, "hold_file: ");
    writeTo(kStdErrorHandle, what);
    writeTo(kStdErrorHandle, " ");
    writeTo(kStdErrorHandle, utf8);
    writeTo(kStdErrorHandle, ": error ");
    writeTo(kStdErrorHandle, DecimalText(error).text());
    writeTo(kStdErrorHandle, "\n");
    ExitProcess(status);
}

bool parseMilliseconds(const wchar_t* text, uint32_t& value) {
    value = 0;
    if (*text == L'\0') {
        return false;
    }
    for (; *text != L'\0'; ++text) {
        if (*text < L'0' || *text > L'9' || value > 100000000u) {
            return false;
        }
        value = value * 10u + static_cast<uint32_t>(*text - L'0');
    }
    return true;
}

} // namespace

extern "C" [[noreturn]] void gameStart() {
    const int32_t count = splitCommandLine();
    uint32_t milliseconds = 0;
    if (count < 3 || count > 4 || !parseMilliseconds(arguments[2], milliseconds)) {
        writeTo(kStdErrorHandle, "usage: hold_file PATH MILLISECONDS [READY_EVENT]\n");
        ExitProcess(2);
    }
    const Handle file = CreateFileW(arguments[1], kGenericRead, 0, nullptr, kOpenExisting,
                                    kFileAttributeNormal, nullptr);
    if (file == invalidHandle()) {
        failWith("cannot open", arguments[1], GetLastError(), 1);
    }
    if (count == 4) {
        const Handle ready = OpenEventW(kEventModifyState, 0, arguments[3]);
        if (ready == nullptr || !SetEvent(ready)) {
            failWith("cannot set the event", arguments[3], GetLastError(), 1);
        }
        CloseHandle(ready);
    } else {
        writeTo(kStdOutputHandle, "holding\n");
    }
    Sleep(milliseconds);
    CloseHandle(file);
    ExitProcess(0);
}
