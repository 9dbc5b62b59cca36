// Calling tarvo_steam_init inside a C++ try block (built with exceptions, unlike the rest of the
// out-of-memory games, 32- and 64-bit).
#pragma once

// Starts the game's Steam: tarvo_steam_init, however the game reaches it.
using StartFunction = void* (*)();

enum class CaughtAs { nothingThrown, badAlloc, exception };

// Which catch clause took what `start` threw, and that exception's what().
CaughtAs catchFromStart(StartFunction start, const char** what);
