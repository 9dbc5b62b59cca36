// Calling tarvo_steam_init inside a C++ try block (built with exceptions, unlike the rest).
#pragma once

#include "game_gateway.h"

enum class CaughtAs { nothingThrown, badAlloc, exception };

// Which catch clause took what init threw, and that exception's what().
CaughtAs catchFromInit(InitFunction init, const char** what);
