// One line per check on standard output, written with WriteFile: the game has no C runtime.
#pragma once

#include "kernel32.h"

#include <stdint.h>

// A line of text built in place; whatever does not fit is cut off.
class Line {
public:
    Line& text(const char* value);
    Line& decimal(int32_t value);
    Line& hex(uint64_t value);
    Line& quoted(const char* value); // "value", or <null>
    void print();                    // writes the line and a newline, then empties it

private:
    char buffer[400];
    uint32_t length = 0;
};

// Text equal byte for byte (two nulls are equal, a null and a text are not); `size` bytes equal.
bool sameText(const char* left, const char* right);
bool sameBytes(const void* left, const void* right, int32_t size);

// Each check prints PASS or FAIL with its name; a failure says what differed.
void expectTrue(const char* check, bool passed, const char* whatDiffered);
void expectInt(const char* check, int32_t actual, int32_t expected);
void expectInt64(const char* check, int64_t actual, int64_t expected);
void expectText(const char* check, const char* actual, const char* expected);
void expectPointer(const char* check, const void* actual, const void* expected);
// A check whose failure detail the caller prints on the lines after it.
bool expectQuietly(const char* check, bool passed);

// "program: N passed, N failed"; true when nothing failed.
bool printSummary(const char* program);

// Finds the export `name` of `module` into `function`; a missing export is a failed check that
// names it.
template <class Function> bool findExport(Module module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(GetProcAddress(module, name));
    if (function == nullptr) {
        expectTrue("the module exports the function", false, name);
    }
    return function != nullptr;
}
