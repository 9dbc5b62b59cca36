#pragma once

// How an input reads as a program: front to back, one byte naming each step (its value modulo
// kStepCount, in the order of FUZZ_STEPS) and the step's arguments after it as the readers below
// take them, integers little-endian. An exhausted input reads as zeros. fuzz/make_seeds.py reads
// the step names from this file and writes its seeds with the same rules.
#include <array>
#include <cstddef>
#include <cstdint>

// The steps, in the order their byte values name them: first the game's calls (the entry point
// and the twelve gateway operations), then the changes to what the runtime answers. Zero, the
// byte mutations write most, names the cheapest call rather than a whole restart of Steam.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): one list gives the enum and the names
#define FUZZ_STEPS(X)                                                                              \
    X(GetLanguage)                                                                                 \
    X(Init)                                                                                        \
    X(Unlock)                                                                                      \
    X(IsCloudAvailable)                                                                            \
    X(RefreshCloudInfo)                                                                            \
    X(GetCloudFileCount)                                                                           \
    X(GetCloudFileNameAndSize)                                                                     \
    X(GetCloudFileTimestamp)                                                                       \
    X(CloudFileWrite)                                                                              \
    X(CloudFileRead)                                                                               \
    X(CloudFileDelete)                                                                             \
    X(RunCallbacks)                                                                                \
    X(Release)                                                                                     \
    X(SetInitResult)                                                                               \
    X(SetInterfacePresent)                                                                         \
    X(ForceResult)                                                                                 \
    X(ClearForcedResults)                                                                          \
    X(SetAppId)                                                                                    \
    X(SetLoggedOn)                                                                                 \
    X(SetAchievement)                                                                              \
    X(SetLanguage)                                                                                 \
    X(SetCloudEnabled)                                                                             \
    X(SetQuota)                                                                                    \
    X(QueueStatsReceived)                                                                          \
    X(QueueOtherPayload)                                                                           \
    X(SetRunForm)                                                                                  \
    X(SetSharedAttributeBuffer)

namespace fuzz {

// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): expands the list above
#define FUZZ_STEP_ENUMERATOR(name) k##name,
enum Step : uint8_t { FUZZ_STEPS(FUZZ_STEP_ENUMERATOR) kStepCount };
#undef FUZZ_STEP_ENUMERATOR

// The step's name as the list has it ("Init", "CloudFileWrite", ...).
const char* stepName(Step step);

constexpr bool isGameCall(Step step) { return step <= kRelease; }

class ProgramReader {
public:
    ProgramReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    [[nodiscard]] bool done() const { return offset_ >= size_; }
    uint8_t u8() { return offset_ < size_ ? data_[offset_++] : 0; }
    uint32_t u32() { return static_cast<uint32_t>(bytes(4)); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(bytes(8)); }
    uint64_t u64() { return bytes(8); }
    Step step() { return static_cast<Step>(u8() % kStepCount); }

private:
    uint64_t bytes(int count);
    const uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// An achievement number: a byte below 192 picks -1 .. 36 (mostly the table's rows), any other
// byte is followed by the number itself.
int32_t readNumber(ProgramReader& in);

// A cloud file index: a byte below 200 and a second byte pick -1 .. 6, any other byte is followed
// by the index itself.
int32_t readIndex(ProgramReader& in);

// A file name: null, "", "save.dat", "options.ini", or (modes 4 and 5) a length byte and that
// many bytes, none of them zero, written into `scratch`.
inline constexpr std::size_t kNameScratchSize = 96;
const char* readName(ProgramReader& in, std::array<char, kNameScratchSize>& scratch);

// A size that fits a game buffer of `capacity` bytes, or any size at all when the buffer is null.
int32_t readSize(ProgramReader& in, bool nullPointer, std::size_t capacity);

// A text of `count` copies of one letter, as the runtime steps make them: count and letter.
struct RepeatedText {
    std::size_t length;
    char letter;
};
// Achievement attribute text: length a + b / 2 from two bytes, then the letter.
RepeatedText readAttributeText(ProgramReader& in);

} // namespace fuzz
