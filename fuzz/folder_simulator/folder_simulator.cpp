// The folder simulation as a libFuzzer target: each input is one run (folder_simulation.h).
#include "folder_simulation.h"

#include <cstddef>
#include <cstdint>

// libFuzzer's name for what it calls.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    folder_simulator::simulate(data, size);
    return 0;
}
