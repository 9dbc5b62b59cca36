// Calling tarvo_steam_init inside a C++ try block (built with exceptions, unlike the rest).
#pragma once

class GameGateway;
using InitFunction = GameGateway* (*)();

enum class CaughtAs { nothingThrown, badAlloc, exception };

// Which catch clause took what init threw, and that exception's what().
CaughtAs catchFromInit(InitFunction init, const char** what);
