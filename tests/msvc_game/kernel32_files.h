// The kernel32 calls for files, events and child processes that hold_file, the held-file game,
// the game on Valve's runtime and the shared-folder game use, beside those kernel32.h declares;
// the build has no Windows headers.
#pragma once

#include "kernel32.h"

#include <stdint.h>

// Values for CreateFileW's access, disposition and attribute arguments, as Windows defines them,
// since no Windows header supplies them.
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kFileAttributeNormal = 0x80;
// The access OpenEventW asks for so that SetEvent may be called on an event that another process
// created.
constexpr uint32_t kEventModifyState = 0x0002;
// WaitForMultipleObjects answers kWaitObject0 plus the index of the signalled handle, and both
// waits answer kWaitTimeout when the time runs out first.
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 0x102;
// Windows numbers the standard error handle -12; it is cast to unsigned so that it fits a 32-bit
// argument.
constexpr uint32_t kStdErrorHandle = static_cast<uint32_t>(-12);
// The code page WideCharToMultiByte is asked for to turn wide text into UTF-8.
constexpr uint32_t kCodePageUtf8 = 65001;
// Lets other handles keep reading, writing or deleting the file while this one is open.
constexpr uint32_t kFileShareAll = 0x7; // read, write and delete
// The bit in an attributes word that marks a folder rather than a file.
constexpr uint32_t kFileAttributeDirectory = 0x10;
// A CreateProcessW flag that starts a console child without a window.
constexpr uint32_t kCreateNoWindow = 0x08000000;
// All bits set, the value CreateFileW and FindFirstFileW answer on failure; callers must compare
// with this and not with nullptr.
inline Handle invalidHandle() { return reinterpret_cast<Handle>(static_cast<intptr_t>(-1)); }

// CreateProcessW reads this; cb must hold sizeof(StartupInfoW) before the call.
struct StartupInfoW {
    uint32_t cb;
    wchar_t* reserved;
    wchar_t* desktop;
    wchar_t* title;
    uint32_t x, y, xSize, ySize, xCountChars, yCountChars, fillAttribute, flags;
    uint16_t showWindow;
    uint16_t reserved2Size;
    uint8_t* reserved2;
    Handle stdInput;
    Handle stdOutput;
    Handle stdError;
};
// 32-bit: 4 + 3×4 + 8×4 + 2 + 2 + 4 + 3×4 = 68. 64-bit: 4, then 4 padding before the first
// pointer, 3×8, 8×4, 2 + 2, 4 padding, 8 + 3×8, giving 104.
static_assert(sizeof(StartupInfoW) == (sizeof(void*) == 4 ? 68 : 104));

// CreateProcessW fills this; both handles then belong to the caller and are closed with
// CloseHandle.
struct ProcessInformation {
    Handle process;
    Handle thread;
    uint32_t processId;
    uint32_t threadId;
};
// 32-bit: 4 + 4 + 4 + 4 = 16; 64-bit: 8 + 8 + 4 + 4 = 24.
static_assert(sizeof(ProcessInformation) == (sizeof(void*) == 4 ? 16 : 24));

// 100-nanosecond ticks since 1601, in two halves.
struct FileTime {
    // Two 32-bit halves keep the struct 4-aligned, so FileAttributeData packs to 36 bytes; a
    // 64-bit field would add padding.
    uint32_t low;
    uint32_t high;
};

// GetFileAttributesExW's answer (GetFileExInfoStandard, 0).
struct FileAttributeData {
    uint32_t attributes;
    FileTime created;
    FileTime accessed;
    FileTime written;
    // The full size is sizeHigh × 2^32 + sizeLow; the high half comes first.
    uint32_t sizeHigh;
    uint32_t sizeLow;
};
// 4 + 3×8 + 4 + 4 = 36.
static_assert(sizeof(FileAttributeData) == 36);

// FindFirstFileW's and FindNextFileW's answer: the same facts, then the name.
struct FindDataW {
    FileAttributeData file;
    // These two reserved words separate the shared facts from the name.
    uint32_t reserved[2];
    // The NUL-ended long name; 260 wide characters is Windows' MAX_PATH.
    wchar_t name[260];
    wchar_t shortName[14];
};
// 36 + 8 + 260×2 + 14×2 = 592.
static_assert(sizeof(FindDataW) == 592);

extern "C" {
// On failure this answers invalidHandle(), and GetLastError then says why.
__declspec(dllimport) Handle
    __stdcall CreateFileW(const wchar_t* name, uint32_t access, uint32_t share, void* security,
                          uint32_t disposition, uint32_t attributes, Handle templateFile);
__declspec(dllimport) int __stdcall CloseHandle(Handle handle);
// With overlapped null the read is synchronous; *read set to 0 on a nonzero answer means end of
// file.
__declspec(dllimport) int __stdcall ReadFile(Handle file, void* buffer, uint32_t size,
                                             uint32_t* read, void* overlapped);
__declspec(dllimport) int __stdcall GetFileAttributesExW(const wchar_t* name, int level,
                                                         FileAttributeData* data);
__declspec(dllimport) uint32_t __stdcall GetFileAttributesW(const wchar_t* name);
// On no match this answers invalidHandle(); FindNextFileW answers 0 once the listing ends; the
// search handle is closed by FindClose, not CloseHandle.
__declspec(dllimport) Handle __stdcall FindFirstFileW(const wchar_t* pattern, FindDataW* data);
__declspec(dllimport) int __stdcall FindNextFileW(Handle search, FindDataW* data);
__declspec(dllimport) int __stdcall FindClose(Handle search);
__declspec(dllimport) void __stdcall Sleep(uint32_t milliseconds);
__declspec(dllimport) uint32_t __stdcall GetLastError();
// Wraps after about 49.7 days; elapsed time taken as an unsigned difference still comes out right
// across the wrap.
__declspec(dllimport) uint32_t __stdcall GetTickCount();
__declspec(dllimport) uint32_t __stdcall GetCurrentProcessId();
__declspec(dllimport) const wchar_t* __stdcall GetCommandLineW();
__declspec(dllimport) Handle
    __stdcall CreateEventW(void* security, int manualReset, int initialState, const wchar_t* name);
__declspec(dllimport) Handle
    __stdcall OpenEventW(uint32_t access, int inherit, const wchar_t* name);
__declspec(dllimport) int __stdcall SetEvent(Handle event);
__declspec(dllimport) uint32_t __stdcall WaitForSingleObject(Handle handle, uint32_t milliseconds);
__declspec(dllimport) uint32_t
    __stdcall WaitForMultipleObjects(uint32_t count, const Handle* handles, int all,
                                     uint32_t milliseconds);
// commandLine is non-const because Windows may write into it, so it must point at a writable
// buffer.
__declspec(dllimport) int __stdcall CreateProcessW(const wchar_t* application, wchar_t* commandLine,
                                                   void* processSecurity, void* threadSecurity,
                                                   int inheritHandles, uint32_t flags,
                                                   void* environment, const wchar_t* directory,
                                                   StartupInfoW* startup,
                                                   ProcessInformation* information);
// While the process still runs, the exit code reads STILL_ACTIVE (259).
__declspec(dllimport) int __stdcall GetExitCodeProcess(Handle process, uint32_t* exitCode);
__declspec(dllimport) int __stdcall TerminateProcess(Handle process, uint32_t exitCode);
// size counts wide characters; a name that is too long is cut short.
__declspec(dllimport) uint32_t
    __stdcall GetModuleFileNameW(Module module, wchar_t* name, uint32_t size);
__declspec(dllimport) Module __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) Module __stdcall GetModuleHandleW(const wchar_t* name);
// A null value removes the variable.
__declspec(dllimport) int __stdcall SetEnvironmentVariableW(const wchar_t* name,
                                                            const wchar_t* value);
__declspec(dllimport) int __stdcall VirtualProtect(void* address, uintptr_t size, uint32_t protect,
                                                   uint32_t* oldProtect);
// Answers the length without the NUL, or the size needed with the NUL when the buffer is too
// small, or 0 when the variable is missing.
__declspec(dllimport) uint32_t
    __stdcall GetEnvironmentVariableW(const wchar_t* name, wchar_t* value, uint32_t size);
// A wideLength of -1 converts through the NUL; a narrowSize of 0 only answers the bytes needed.
__declspec(dllimport) int __stdcall WideCharToMultiByte(uint32_t codePage, uint32_t flags,
                                                        const wchar_t* wide, int wideLength,
                                                        char* narrow, int narrowSize,
                                                        const char* defaultChar, int* usedDefault);
}
