#include "heap_census.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
// Per thread: a harness counts its own thread, whatever a runtime's helper threads allocate.
thread_local long liveCount = 0;
thread_local long allocationCount = 0;
thread_local long long byteCount = 0;
thread_local long successesBeforeFailure = -1;
} // namespace

namespace heap_census {
long liveBlocks() { return liveCount; }
long allocations() { return allocationCount; }
long long allocatedBytes() { return byteCount; }
void failAfter(long successes) { successesBeforeFailure = successes; }
} // namespace heap_census

void* operator new(std::size_t size) {
    if (successesBeforeFailure == 0) {
        successesBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (successesBeforeFailure > 0) {
        --successesBeforeFailure;
    }
    void* block = std::malloc(size != 0 ? size : 1); // NOLINT(*-no-malloc): operator new itself
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    ++liveCount;
    ++allocationCount;
    byteCount += static_cast<long long>(size);
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
// The no-throw forms too, so every block a program frees with this delete came from this new.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* block) noexcept {
    if (block != nullptr) {
        --liveCount;
        std::free(block); // NOLINT(*-no-malloc): operator delete itself
    }
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t& /*tag*/) noexcept {
    operator delete(block);
}
void operator delete[](void* block, const std::nothrow_t& /*tag*/) noexcept {
    operator delete(block);
}
