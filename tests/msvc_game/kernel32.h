// The few kernel32 functions the game uses, declared here: the build has no Windows headers.
#pragma once

#include <stdint.h>

using Handle = void*;
using Module = struct ModuleOpaque*;
using FarProc = intptr_t(__stdcall*)();

constexpr uint32_t kStdOutputHandle = static_cast<uint32_t>(-11);

extern "C" {
__declspec(dllimport) const char* __stdcall GetCommandLineA();
__declspec(dllimport) Module __stdcall LoadLibraryA(const char* fileName);
__declspec(dllimport) FarProc __stdcall GetProcAddress(Module module, const char* name);
__declspec(dllimport) Handle __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* data, uint32_t size,
                                              uint32_t* written, void* overlapped);
[[noreturn]] __declspec(dllimport) void __stdcall ExitProcess(uint32_t exitCode);
}
