// TEMPORARY placeholder while the MSVC exception is written elsewhere.
#include "win32/bad_alloc_raise.h"
#include <windows.h>
void raiseBadAlloc() {
    RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    for (;;) {
    }
}
