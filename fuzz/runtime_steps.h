#pragma once

// Steam's side of a program: one change to what the stand-in runtime answers, told to the mirror
// as well.
#include "expected_state.h"
#include "program_encoding.h"

namespace fuzz {

// Plays one runtime change (!isGameCall(step)).
void playRuntimeStep(World& world, Step step, ProgramReader& in);

} // namespace fuzz
