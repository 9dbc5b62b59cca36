// The debugger output. On Windows it is kernel32's OutputDebugStringA; elsewhere a function of
// the same name and meaning is linked in (the stand-in runtime provides one that keeps the text).
#pragma once

// Windows' name, which the loader binds.
// NOLINTBEGIN(readability-identifier-naming)
#if defined(_WIN32)
extern "C" __declspec(dllimport) void __stdcall OutputDebugStringA(const char* text);
#else
extern "C" void OutputDebugStringA(const char* text);
#endif
// NOLINTEND(readability-identifier-naming)
