// Many processes on one state folder, simulated: the input's bytes choose, step by step, which
// of two to four processes acts and what it does (start a session, write, delete, read, list,
// ask the quota, unlock, clear, StoreStats, RequestCurrentStats, release; reset and settings as
// pnx-host runs them), where inside a step another process runs, and where a process dies. Each
// process has its own StateFolder, stores, claim and locks over one in-memory disk; a model
// (folder_model.h) says after every step what must hold, and a step that breaks it aborts the
// run, printing the steps that led there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace folder_simulator {

struct Outcome {
    std::size_t steps = 0;
    std::size_t kills = 0; // processes killed, in a step or between steps
};

// Runs the simulation the input describes; aborts, with the steps taken, when a check fails.
Outcome simulate(const uint8_t* data, std::size_t size);

} // namespace folder_simulator
