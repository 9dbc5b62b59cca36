// The one part of the out-of-memory games built with C++ exceptions: a try block that catches
// what tarvo_steam_init throws as the game's own std::bad_alloc, through the C runtime's frame
// handler (__CxxFrameHandler3), the way an MSVC-built game would, on x86 and on x64.
#include "msvc_oom_catch.h"

// The game's own std::exception and std::bad_alloc, laid out as MSVC's: the table holds the
// scalar deleting destructor, then what(); the fields are the message and whether it is owned.
namespace std {
class exception {
public:
    virtual ~exception();
    virtual const char* what() const;

private:
    const char* message;
    bool ownsMessage;
};
class bad_alloc : public exception {};
} // namespace std
static_assert(sizeof(std::bad_alloc) == 3 * sizeof(void*));

// The type descriptors of the caught types point at type_info's vftable, which the C runtime
// supplies in a real game; nothing in matching a catch clause reads it, so an empty table does.
// (C names carry a leading underscore on x86 only.)
extern "C" const void* const gameTypeInfoTable[1] = {nullptr};
#if defined(_WIN64)
#pragma comment(linker, "/alternatename:??_7type_info@@6B@=gameTypeInfoTable")
#else
#pragma comment(linker, "/alternatename:??_7type_info@@6B@=_gameTypeInfoTable")
#endif

CaughtAs catchFromStart(StartFunction start, const char** what) {
    try {
        start();
    } catch (const std::bad_alloc& error) {
        *what = error.what();
        return CaughtAs::badAlloc;
    } catch (const std::exception& error) {
        *what = error.what();
        return CaughtAs::exception;
    }
    return CaughtAs::nothingThrown;
}
