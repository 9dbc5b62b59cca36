// operator new and delete over the C runtime's malloc and free; when memory runs out the game
// receives the std::bad_alloc its own compiler's runtime would throw.
#include "win32/bad_alloc_raise.h"

#include <cstddef>
#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
    void* memory = std::malloc(size != 0 ? size : 1);
    if (memory == nullptr) {
        raiseBadAlloc();
    }
    return memory;
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
