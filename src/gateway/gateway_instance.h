#pragma once

#include <pnx/steam_gateway.h>

namespace pnx {

// The one gateway of the process: null at load, set by construction when empty, cleared by
// Release. Three operations look at this instance rather than at `this`, because the game's
// contract has them reach the gateway through this process-wide pointer: RunCallbacks pumps only
// while the instance has started, IsCloudAvailable reads the instance's cached quota, and
// RefreshCloudInfo asks Steam only while the instance has started (it still clears its own
// cache first). Every other operation uses `this`.
extern SteamGateway* gatewayInstance;

} // namespace pnx
