// Reads its input as a program for a game and a Steam that changes its answers between steps
// (program_encoding.h): every step is either one call a game can make (the entry point or one of
// the twelve gateway operations, with any arguments; game_steps.cpp) or one change to what the
// stand-in runtime answers (runtime_steps.cpp). A model of what the library must hold
// (expected_state.h) predicts each step's whole call trace and answers; after each step the
// invariants (invariants.cpp) must hold, and after the session nothing may be left on the heap.
// A breach aborts with a message; the sanitizers report the rest.
#include "expected_state.h"
#include "game_steps.h"
#include "harness_check.h"
#include "invariants.h"
#include "runtime_steps.h"
#include "support/heap_census.h"
#include "trace_view.h"

#include "achievements/achievement_table.h"
#include "gateway/gateway_instance.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {
namespace {

constexpr int kMaxSteps = 256;

std::array<pnx::AchievementRecord, pnx::kAchievementCount> pristineTable;

// PNX_FUZZ_ECHO=1 prints each step and the calls it made, to read what an input does.
bool echo = false;

void echoStep(Step step) {
    static_cast<void>(std::fputs(stepName(step), stderr));
    static_cast<void>(std::fputc('\n', stderr));
    for (int i = 0; i < standin_trace_count(); ++i) {
        static_cast<void>(std::fputs("    ", stderr));
        static_cast<void>(std::fputs(standin_trace_entry(i), stderr));
        static_cast<void>(std::fputc('\n', stderr));
    }
}

void runProgram(ProgramReader& in) {
    World world;
    for (int steps = 0; steps < kMaxSteps && !in.done(); ++steps) {
        const Step step = in.step();
        if (isGameCall(step) && step != kInit && world.held == nullptr) {
            continue; // the game holds no gateway to call
        }
        const int debugBefore = standin_debug_output_count();
        standin_trace_clear();
        const char* debugLine = nullptr;
        if (isGameCall(step)) {
            debugLine = playGameStep(world, step, in);
        } else {
            playRuntimeStep(world, step, in);
            expectNoCalls("a change to the runtime"); // the library calls Steam only when asked
        }
        if (echo) {
            echoStep(step);
        }
        checkDebugOutput(debugBefore, debugLine);
        checkRegistrations(world);
        checkHeldGateway(world);
        // The table is compared after each walk and at the end: only a walk may change it.
        if (world.tableWalked) {
            checkTable(world);
            world.tableWalked = false;
        }
    }

    // The game ends its session: a gateway left from a failed start is started and released.
    if (world.instance) {
        standin_set_init_result(1);
        world.mirror.initResult = true;
        standin_trace_clear();
        playGameStep(world, kInit, in);
        standin_trace_clear();
        playGameStep(world, kRelease, in);
    }
    REQUIRE(pnx::gatewayInstance == nullptr && standin_registered_count() == 0,
            "the session ended with a gateway or a registration");
    checkTable(world);
}

} // namespace
} // namespace fuzz

// The sanitizer runtime's and libFuzzer's own names for what they call.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)

// A smaller quarantine than AddressSanitizer's 256 MB: a freed block still waits behind 16 MB of
// later frees (thousands of sessions) before it is reused, and memory stays warm instead of every
// allocation touching a fresh page. ASAN_OPTIONS still overrides it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    fuzz::pristineTable = pnx::achievementTable;
    const char* echo = std::getenv("PNX_FUZZ_ECHO");
    fuzz::echo = echo != nullptr && *echo == '1';
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Each input starts from the state the library has when it is loaded.
    pnx::achievementTable = fuzz::pristineTable;
    standin_reset();
    const long liveBefore = heap_census::liveBlocks();
    {
        fuzz::ProgramReader in(data, size);
        fuzz::runProgram(in);
    }
    standin_reset();
    REQUIRE(heap_census::liveBlocks() == liveBefore,
            "%ld heap blocks still alive after the session",
            heap_census::liveBlocks() - liveBefore);
    return 0;
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
