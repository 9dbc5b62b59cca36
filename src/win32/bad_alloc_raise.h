// Out of memory, reported to the game in its own compiler's terms.
#pragma once

namespace pnx {

// Raises the C++ exception an MSVC-built library raises for std::bad_alloc, so a game built with
// MSVC catches it as std::bad_alloc (or std::exception). Uses no heap: safe to call when the heap
// is exhausted. Never returns.
[[noreturn]] void raiseBadAlloc();

} // namespace pnx
