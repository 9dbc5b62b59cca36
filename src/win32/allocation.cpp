// The library's operator new and delete on Windows: the C runtime's heap (msvcrt.dll), with no
// C++ runtime behind them. An allocation that fails raises std::bad_alloc as the game's compiler
// raises it; none returns null.
#include "win32/bad_alloc_raise.h"

#include <cstddef>
#include <cstdlib>

void* operator new(std::size_t size) {
    void* memory = std::malloc(size != 0 ? size : 1);
    if (memory == nullptr) {
        pnx::raiseBadAlloc();
    }
    return memory;
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
