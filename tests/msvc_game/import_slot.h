// A test's view of what a DLL asks of another: the slot of its import address table that the
// loader filled with `function` of `library`, read from the DLL's mapped image (PE32 or PE32+).
// A game points the slot at a function of its own that calls on to the one the loader put there,
// and so sees every argument the DLL passes and every answer it gets, without changing either.
#pragma once

#include "kernel32_files.h"

#include <stdint.h>

namespace import_slot {

inline uint32_t read32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// Names equal with ASCII letters of either case, as Windows compares module names.
inline bool sameName(const char* left, const char* right) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    while (*left != '\0' && lower(*left) == lower(*right)) {
        ++left;
        ++right;
    }
    return *left == *right;
}

} // namespace import_slot

// The slot `module` calls `function` of `library` through, or null when it imports no such name.
inline void** importSlot(Module module, const char* library, const char* function) {
    using namespace import_slot;
    if (module == nullptr) {
        return nullptr;
    }
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const uint8_t* headers = base + read32(base + 0x3c);
    if (read32(headers) != 0x4550) { // "PE\0\0"
        return nullptr;
    }
    const uint8_t* optional = headers + 24;
    const bool wide = optional[0] == 0x0b && optional[1] == 0x02; // PE32+
    const uint32_t importRva = read32(optional + (wide ? 112 : 96) + 8);
    for (const uint8_t* entry = base + importRva; importRva != 0 && read32(entry + 12) != 0;
         entry += 20) {
        if (!sameName(reinterpret_cast<const char*>(base + read32(entry + 12)), library)) {
            continue;
        }
        const auto* names = reinterpret_cast<const uintptr_t*>(base + read32(entry));
        auto** slots = reinterpret_cast<void**>(const_cast<uint8_t*>(base) + read32(entry + 16));
        constexpr uintptr_t kByOrdinal = static_cast<uintptr_t>(1) << (sizeof(uintptr_t) * 8 - 1);
        for (int32_t i = 0; names[i] != 0; ++i) {
            const auto* byName = reinterpret_cast<const char*>(base + (names[i] & 0x7fffffffu) + 2);
            if ((names[i] & kByOrdinal) == 0 && sameName(byName, function)) {
                return &slots[i];
            }
        }
    }
    return nullptr;
}

// Puts `replacement` in the slot and answers what the loader had put there (null when the slot
// cannot be written).
inline void* replaceImport(void** slot, void* replacement) {
    constexpr uint32_t kPageReadWrite = 0x04;
    uint32_t oldProtect = 0;
    if (VirtualProtect(slot, sizeof(void*), kPageReadWrite, &oldProtect) == 0) {
        return nullptr;
    }
    void* const original = *slot;
    *slot = replacement;
    VirtualProtect(slot, sizeof(void*), oldProtect, &oldProtect);
    return original;
}
