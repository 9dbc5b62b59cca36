// A call through one slot of an interface's table as MSVC's code makes it on x86, checked: the
// runtime's __thiscall (the object in ECX, the arguments pushed last to first, the callee to pop
// them), with what the callee left in registers and on the stack. i686 only.
#pragma once

#include <cstdint>
#include <cstring>

using AnySlot = void (*)();

inline AnySlot slotOf(void* object, int slot) {
    const AnySlot* table = *static_cast<const AnySlot* const*>(object);
    return table[slot];
}

// What a call through one slot left: EDX:EAX, and how many of the bytes pushed for its arguments
// the callee left on the stack (0 when it popped exactly those, negative when it popped more).
struct SlotCall {
    uint32_t eax;
    uint32_t edx;
    int32_t bytesLeft;
};

// Calls `function` as MSVC's __thiscall: `self` in ECX, the `count` words pushed last to first,
// the callee to pop them. EAX and EDX hold a pattern going in, so that a method that sets neither
// does not pass for one that answers zero; the stack is put back whatever the callee popped.
extern "C" void callThroughSlot(void* self, AnySlot function, const uint32_t* words, int32_t count,
                                SlotCall* result) asm("pnx_call_through_slot");

inline uint32_t word(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
template <class Value> uint32_t wordOf(Value value, int index) {
    uint32_t words[sizeof(Value) / 4] = {};
    std::memcpy(words, &value, sizeof value);
    return words[index];
}
