// The memory functions the compiler may emit calls to; the game links no C runtime to supply
// them. Built with -ffreestanding, so these loops are not turned back into calls to themselves.
#include <stddef.h>

extern "C" void* memset(void* destination, int value, size_t size) {
    auto* bytes = static_cast<unsigned char*>(destination);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(value);
    }
    return destination;
}

extern "C" void* memcpy(void* destination, const void* source, size_t size) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    for (size_t i = 0; i < size; ++i) {
        to[i] = from[i];
    }
    return destination;
}
