#pragma once

// What must hold after every step, whatever the game and Steam did.
#include "expected_state.h"

#include <cstddef>

namespace fuzz {

// No contract breach; the current tracker's three callbacks registered, or none without one.
void checkRegistrations(const World& world);

// The gateway the game holds: the instance, with a tracker exactly when the model has one, the
// stats flag as the model has it, the language terminated inside its field with zeros after it.
void checkHeldGateway(const World& world);

// The library's achievement table is the model's, row by row.
void checkTable(const World& world);

// `field` (of `width` bytes) holds the runtime's text cut to width - 1 bytes, then zeros (all
// zeros for an absent text).
bool fieldHolds(const char* field, std::size_t width, const RuntimeText& text);

// The debug lines written since `before`: exactly `expected`, or none when it is null.
void checkDebugOutput(int before, const char* expected);

} // namespace fuzz
