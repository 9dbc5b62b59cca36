// pnx.dll's entry point, which the loader calls at load and unload. It reports success and
// nothing else: the library runs no code of its own until the game calls tarvo_steam_init.
#include <windows.h>

// The name the loader looks for.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD /*reason*/, LPVOID /*reserved*/) {
    return TRUE;
}
