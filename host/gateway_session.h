// A game session through pnx.dll: pnx-host loads the DLL as a game does, starts the gateway,
// runs each command against its twelve operations, and releases it.
#pragma once

#include "command_line.h"

#include <vector>

// Loads the pnx.dll the invocation names, opens its state folder, starts the gateway and runs
// `commands` in order, showing what Steam was asked and answered; the gateway is released
// however the commands end. 0 when every command ran; throws a Failure otherwise (the first
// failing command's, after the release).
int runSession(const Invocation& invocation, const std::vector<Command>& commands);
