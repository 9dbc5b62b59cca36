#pragma once

#include <pnx/steam_gateway.h>

namespace pnx {

// The one gateway of the process: null at load, set by construction when empty, cleared by
// Release.
extern SteamGateway* gatewayInstance;

} // namespace pnx
