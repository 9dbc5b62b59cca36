#pragma once

// The game's side of a program: the entry point and the twelve gateway operations, each called
// with the step's arguments and checked against what the model says it must answer and call.
#include "expected_state.h"
#include "program_encoding.h"

namespace fuzz {

// Plays one game call (isGameCall(step)). Returns the debug line the call must have written, or
// null when it must write none.
const char* playGameStep(World& world, Step step, ProgramReader& in);

} // namespace fuzz
