// The few kernel32 functions the games use, declared here: the build has no Windows headers.
#pragma once

#include <stdint.h>

using Handle = void*;
using Module = struct ModuleOpaque*;
using FarProc = intptr_t(__stdcall*)();

// GetStdHandle takes this code for standard output. The cast keeps the bit pattern of -11 in an
// unsigned parameter.
constexpr uint32_t kStdOutputHandle = static_cast<uint32_t>(-11);

// Flags for VirtualAlloc and VirtualFree: reserve address space, release it, and a page protection
// that faults on any access.
constexpr uint32_t kMemReserve = 0x2000;
constexpr uint32_t kMemRelease = 0x8000;
constexpr uint32_t kPageNoAccess = 0x01;

// An exception as the system hands it to a handler.
struct ExceptionRecord {
    // flags may carry kExceptionNoncontinuable, and parameters holds parameterCount meaningful
    // entries.
    uint32_t code;
    uint32_t flags;
    ExceptionRecord* nested;
    void* address;
    uint32_t parameterCount;
    uintptr_t parameters[15];
};
// This pins the layout to the system's. On 32-bit builds it is five 4-byte fields plus 15 × 4 =
// 80. On 64-bit builds it is 4+4+8+8+4, padded to 32, plus 15 × 8 = 152.
static_assert(sizeof(ExceptionRecord) == (sizeof(void*) == 4 ? 80 : 152));

struct ExceptionPointers {
    ExceptionRecord* record;
    // The context stays an opaque pointer, so the layout of the register context is never
    // declared.
    void* context;
};

constexpr uint32_t kExceptionNoncontinuable = 0x1;
// A handler returning this passes the exception on to the next handler.
constexpr int32_t kExceptionContinueSearch = 0;

// A vectored handler, and the unhandled-exception filter alike.
using VectoredHandler = int32_t(__stdcall*)(ExceptionPointers* pointers);

extern "C" {
__declspec(dllimport) const char* __stdcall GetCommandLineA();
__declspec(dllimport) Module __stdcall LoadLibraryA(const char* fileName);
__declspec(dllimport) FarProc __stdcall GetProcAddress(Module module, const char* name);
__declspec(dllimport) Handle __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* data, uint32_t size,
                                              uint32_t* written, void* overlapped);
// Marked [[noreturn]], so that callers such as failWith can end with it and be [[noreturn]]
// themselves.
[[noreturn]] __declspec(dllimport) void __stdcall ExitProcess(uint32_t exitCode);
__declspec(dllimport) void* __stdcall VirtualAlloc(void* address, uintptr_t size, uint32_t type,
                                                   uint32_t protect);
__declspec(dllimport) int __stdcall VirtualFree(void* address, uintptr_t size, uint32_t type);
__declspec(dllimport) void* __stdcall AddVectoredExceptionHandler(uint32_t first,
                                                                  VectoredHandler handler);
// Answers the filter it replaces, which has the same signature as a vectored handler.
__declspec(dllimport) VectoredHandler __stdcall SetUnhandledExceptionFilter(VectoredHandler filter);
}
