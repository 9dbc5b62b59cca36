// Calling tarvo_steam_init inside a C++ try block (built with exceptions, unlike the rest of the
// x64 out-of-memory game).
#pragma once

using StartFunction = void* (*)();

enum class CaughtAs { nothingThrown, badAlloc, exception };

// Which catch clause took what `start` threw, and that exception's what().
CaughtAs catchFromStart(StartFunction start, const char** what);
