// An x64 game built with the MSVC C++ ABI that makes the 64-bit pnx.dll's allocations fail and
// then asks it for its gateway. Running a 64-bit process out of memory would take the whole 47-bit
// address space, and the heap behind it, from the machine; instead the game points the slot of
// pnx.dll's import table that holds msvcrt's malloc at a function of its own that answers null
// (import_slot.h), as malloc does when memory is out. Allocating the gateway fails, and what
// reaches the game must be
// the C++ exception an MSVC-built x64 library throws for std::bad_alloc: a vectored handler sees
// it first and checks the exception record (on x64 its fourth parameter is the image base the
// throw information's offsets are taken from, pnx.dll's own); then the game's own
// catch (const std::bad_alloc&) must take it, through the C runtime's frame handler. With memory
// given back, the next start works: on Valve's runtime beside the game (bin/valve-1.60/) and the
// stand-in steamclient64.dll, which the game names in SteamClientDll64 (put back as launched).
// Exit status 0 only when every check passed.
#include "client_value.h"
#include "import_slot.h"
#include "kernel32.h"
#include "msvc_oom_catch.h"
#include "report.h"

#include <pnx/steam_gateway.h>
#include <stddef.h>
#include <stdint.h>

namespace {

constexpr uint32_t kMsvcExceptionCode = 0xE06D7363;
constexpr uint32_t kMsvcMagic = 0x19930520;

using MallocFunction = void* (*)(size_t size);
using FreeFunction = void (*)(void* memory);
using InitFunction = decltype(&tarvo_steam_init);

InitFunction init;
Module pnx;
MallocFunction crtMalloc;
FreeFunction crtFree;
ClientValue clientValue;

// pnx.dll's malloc while memory is "out": every call fails, and is counted.
void** mallocSlot = nullptr;
int32_t failedAllocations = 0;

void* failingMalloc(size_t /*size*/) {
    ++failedAllocations;
    return nullptr;
}

void printRecord(const ExceptionRecord& record) {
    Line().text("  exception record as the game saw it:").print();
    Line().text("    ExceptionCode    ").hex(record.code).print();
    Line().text("    ExceptionFlags   ").hex(record.flags).print();
    Line().text("    NumberParameters ").hex(record.parameterCount).print();
    for (uint32_t i = 0; i < record.parameterCount && i < 15; ++i) {
        Line()
            .text("    ExceptionInformation[")
            .decimal(static_cast<int32_t>(i))
            .text("] ")
            .hex(record.parameters[i])
            .print();
    }
}

// On x64 the record's fourth parameter is the image base that the throw information's
// image-relative offsets are taken from: the throwing module's, pnx.dll.
void checkRecord(const ExceptionRecord& record) {
    expectInt64("the exception code is MSVC's C++ exception", static_cast<int64_t>(record.code),
                kMsvcExceptionCode);
    expectInt("the exception is non-continuable", static_cast<int32_t>(record.flags),
              static_cast<int32_t>(kExceptionNoncontinuable));
    expectPointer("no nested exception record", record.nested, nullptr);
    expectInt("four parameters", static_cast<int32_t>(record.parameterCount), 4);
    if (record.parameterCount != 4) {
        return;
    }
    expectInt64("parameter 0 is the magic number 0x19930520",
                static_cast<int64_t>(record.parameters[0]), kMsvcMagic);
    expectTrue("parameter 1 is the thrown object", record.parameters[1] != 0, "null");
    expectPointer("parameter 3 is pnx.dll's image base",
                  reinterpret_cast<const void*>(record.parameters[3]), pnx);
    const uintptr_t base = reinterpret_cast<uintptr_t>(pnx);
    if (!expectQuietly("parameter 2, the throw information, lies in pnx.dll's image",
                       record.parameters[2] > base && record.parameters[2] - base < 0x1000000u)) {
        return;
    }
    // ThrowInfo: attributes, destroy, forward-compat, catchable types; then the array's count and
    // its types; each type's descriptor at 4, its name 16 bytes into the descriptor. Every
    // reference an offset from the image base.
    const auto at = [base](uint32_t rva) { return reinterpret_cast<const uint8_t*>(base + rva); };
    const auto* info = reinterpret_cast<const uint8_t*>(record.parameters[2]);
    const uint8_t* types = at(import_slot::read32(info + 12));
    expectInt("the throw information lists two catchable types",
              static_cast<int32_t>(import_slot::read32(types)), 2);
    const char* const kNames[] = {".?AVbad_alloc@std@@", ".?AVexception@std@@"};
    for (int32_t i = 0; i < 2 && import_slot::read32(types) == 2; ++i) {
        const uint8_t* type = at(import_slot::read32(types + 4 + 4 * i));
        const auto* name = reinterpret_cast<const char*>(at(import_slot::read32(type + 4)) + 16);
        expectText("a catchable type, through image-relative offsets, names", name, kNames[i]);
    }
}

bool isDebuggerMessage(uint32_t code) {
    return code == 0x40010006 || code == 0x4001000A || code == 0x406D1388;
}

[[noreturn]] void failWith(const char* what, const ExceptionRecord& record) {
    clientValue.restore();
    Line()
        .text("FAIL ")
        .text(what)
        .text(": code ")
        .hex(record.code)
        .text(" at ")
        .hex(reinterpret_cast<uintptr_t>(record.address))
        .print();
    printSummary("msvc_oom_x64_game");
    ExitProcess(1);
}

bool exceptionSeen = false;

// Sees the exception before any frame does. The first one is checked and passed on to the
// game's catch clauses; any other means the checks or the catch faulted.
int32_t __stdcall onException(ExceptionPointers* pointers) {
    const ExceptionRecord& record = *pointers->record;
    if (isDebuggerMessage(record.code)) {
        return kExceptionContinueSearch;
    }
    if (exceptionSeen) {
        failWith("a second exception after the first", record);
    }
    exceptionSeen = true;
    expectTrue("tarvo_steam_init raised an exception", true, "");
    printRecord(record);
    checkRecord(record);
    return kExceptionContinueSearch;
}

int32_t __stdcall onUnhandledException(ExceptionPointers* pointers) {
    failWith("no catch clause of the game took the exception", *pointers->record);
}

void* startThroughPnx() { return init(); }

bool load() {
    pnx = LoadLibraryA("pnx.dll");
    Module crt = LoadLibraryA("msvcrt.dll");
    return expectQuietly("pnx.dll (with Valve's steam_api64.dll) and msvcrt.dll load",
                         pnx != nullptr && crt != nullptr) &&
           findExport(pnx, "tarvo_steam_init", init) && findExport(crt, "malloc", crtMalloc) &&
           findExport(crt, "free", crtFree);
}

// The library kept nothing half-built: with memory back, the next start is a normal one.
void checkSecondStart() {
    replaceImport(mallocSlot, reinterpret_cast<void*>(crtMalloc));
    if (!clientValue.open() || !clientValue.pointAtStandin()) {
        return;
    }
    SteamGateway* gateway = init();
    expectTrue("tarvo_steam_init with memory back answers a gateway", gateway != nullptr, "null");
    if (gateway != nullptr) {
        expectText("its language is the state folder's", gateway->GetLanguage(), "english");
        gateway->Release();
    }
    clientValue.restore();
    expectTrue("SteamClientDll64 is as the game was launched with it", clientValue.asLaunched(),
               "it differs");
}

void runOutOfMemory() {
    if (!load()) {
        return;
    }
    mallocSlot = importSlot(pnx, "msvcrt.dll", "malloc");
    if (!expectQuietly("pnx.dll imports malloc from msvcrt.dll", mallocSlot != nullptr) ||
        !expectQuietly("its slot holds msvcrt's malloc",
                       *mallocSlot == reinterpret_cast<void*>(crtMalloc)) ||
        !expectQuietly("its slot now holds a malloc that fails",
                       replaceImport(mallocSlot, reinterpret_cast<void*>(failingMalloc)) ==
                           reinterpret_cast<void*>(crtMalloc))) {
        return;
    }
    AddVectoredExceptionHandler(1, onException);
    SetUnhandledExceptionFilter(onUnhandledException);
    const char* what = nullptr;
    const CaughtAs caught = catchFromStart(startThroughPnx, &what);
    if (!exceptionSeen) {
        expectTrue("tarvo_steam_init raised an exception", false, "it returned");
    }
    expectTrue("pnx.dll's allocation reached the failing malloc", failedAllocations > 0,
               "never called");
    expectInt("the game's catch (const std::bad_alloc&) took it", static_cast<int32_t>(caught),
              static_cast<int32_t>(CaughtAs::badAlloc));
    if (caught != CaughtAs::nothingThrown) {
        expectText("what() on the caught exception answers \"bad allocation\"", what,
                   "bad allocation");
    }
    checkSecondStart();
}

} // namespace

extern "C" [[noreturn]] void gameStart() {
    runOutOfMemory();
    ExitProcess(printSummary("msvc_oom_x64_game") ? 0 : 1);
}
