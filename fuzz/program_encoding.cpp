/*
 * Turns input bytes into step names and the argument values each step takes. The values lean
 * toward small achievement numbers and indices, known file names, and sizes that fit the game's
 * buffers.
 */
#include "program_encoding.h"

namespace fuzz {

const char* stepName(Step step) {
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): expands the step list
#define FUZZ_STEP_NAME(name) #name,
    static constexpr const char* kNames[] = {FUZZ_STEPS(FUZZ_STEP_NAME)};
#undef FUZZ_STEP_NAME
    return step < kStepCount ? kNames[step] : "?";
}

uint64_t ProgramReader::bytes(int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        // Little-endian: byte i lands at bit 8*i, and any byte past the end of the input reads as
        // zero.
        value |= static_cast<uint64_t>(u8()) << (8 * i);
    }
    return value;
}

int32_t readNumber(ProgramReader& in) {
    const uint8_t mode = in.u8();
    if (mode < 192) {
        // For example, mode 40 gives 40 % 38 - 1 = 1.
        return mode % 38 - 1;
    }
    return in.i32();
}

int32_t readIndex(ProgramReader& in) {
    return in.u8() < 200 ? static_cast<int32_t>(in.u8() % 8) - 1 : in.i32();
}

const char* readName(ProgramReader& in, std::array<char, kNameScratchSize>& scratch) {
    switch (in.u8() % 6) {
    case 0:
        return nullptr;
    case 1:
        return "";
    case 2:
        return "save.dat";
    case 3:
        return "options.ini";
    default: {
        // The length stays below 96, so scratch[length] always has room for the terminator.
        const std::size_t length = in.u8() % scratch.size();
        for (std::size_t i = 0; i < length; ++i) {
            scratch[i] = static_cast<char>(in.u8() | 1); // never an early NUL
        }
        scratch[length] = '\0';
        return scratch.data();
    }
    }
}

int32_t readSize(ProgramReader& in, bool nullPointer, std::size_t capacity) {
    const int32_t raw = in.i32();
    if (nullPointer || raw < 0) {
        return raw;
    }
    // The size is reduced to 0 .. capacity, so capacity 64 and raw 130 give 130 % 65 = 0.
    return static_cast<int32_t>(static_cast<uint32_t>(raw) % (capacity + 1));
}

RepeatedText readAttributeText(ProgramReader& in) {
    const std::size_t first = in.u8();
    const std::size_t second = in.u8();
    return {first + second / 2, static_cast<char>('a' + in.u8() % 26)};
}

} // namespace fuzz
