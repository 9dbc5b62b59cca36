// Raises the C++ exception that a library built with MSVC raises for std::bad_alloc, so that a
// game built with MSVC sees the standard out-of-memory error leave tarvo_steam_init.
#pragma once

[[noreturn]] void raiseBadAlloc();
