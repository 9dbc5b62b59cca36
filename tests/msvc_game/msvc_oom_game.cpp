// A game built with the MSVC C++ ABI that runs the process out of memory and then asks pnx.dll
// for its gateway. Allocating the gateway fails, and what reaches the game must be the C++
// exception an MSVC-built library throws for std::bad_alloc: a vectored handler sees it first and
// checks the exception record, the thrown object and the type information a catch clause matches
// against; then the game's own catch (const std::bad_alloc&) must take it, through the C
// runtime's frame handler. Exit status 0 only when every check passed.
#include "game_gateway.h"
#include "kernel32.h"
#include "msvc_oom_catch.h"
#include "report.h"
#include "standin_by_name.h"

#include <stddef.h>
#include <stdint.h>

namespace {

// MSVC's x86 C++ exception structures, as the game's runtime reads them.
struct TypeDescriptor {
    const void* vftable;
    void* spare;
    char name[1]; // as long as the decorated name
};

struct MemberDisplacement {
    int32_t memberOffset;
    int32_t vbtableOffset;
    int32_t vbtableIndex;
};

using CopyFunction = void*(__thiscall*)(void* self, const void* other);
using DestroyFunction = void(__thiscall*)(void* self);
using WhatFunction = const char*(__thiscall*)(const void* self);

struct CatchableType {
    uint32_t properties;
    const TypeDescriptor* type;
    MemberDisplacement displacement;
    int32_t size;
    CopyFunction copy;
};
static_assert(sizeof(CatchableType) == 28);

struct CatchableTypeArray {
    int32_t count;
    const CatchableType* types[1]; // `count` of them
};

struct ThrowInfo {
    uint32_t attributes;
    DestroyFunction destroy;
    const void* forwardCompat;
    const CatchableTypeArray* catchableTypes;
};
static_assert(sizeof(ThrowInfo) == 16);

struct ClassHierarchyDescriptor;

struct BaseClassDescriptor {
    const TypeDescriptor* type;
    uint32_t containedBaseCount;
    MemberDisplacement displacement;
    uint32_t attributes;
    const ClassHierarchyDescriptor* hierarchy;
};

struct ClassHierarchyDescriptor {
    uint32_t signature;
    uint32_t attributes;
    uint32_t baseCount;
    const BaseClassDescriptor* const* bases;
};

struct CompleteObjectLocator {
    uint32_t signature;
    uint32_t offset;
    uint32_t constructorDisplacementOffset;
    const TypeDescriptor* type;
    const ClassHierarchyDescriptor* hierarchy;
};

// std::bad_alloc as MSVC lays it out on x86.
struct BadAllocObject {
    void* const* vftable; // the slots hold code and data addresses
    const char* message;
    bool ownsMessage;
};
static_assert(sizeof(BadAllocObject) == 12);

constexpr uint32_t kMsvcExceptionCode = 0xE06D7363;
constexpr uint32_t kMsvcMagic = 0x19930520;
constexpr const char* kBadAllocName = ".?AVbad_alloc@std@@";
constexpr const char* kExceptionName = ".?AVexception@std@@";

using MallocFunction = void*(__cdecl*)(size_t size);
using FreeFunction = void(__cdecl*)(void* memory);

StandinControl standin; // found by name in steam_api.dll
InitFunction init;
MallocFunction crtMalloc;
FreeFunction crtFree;

// tarvo_steam_init as the catching part calls it.
void* startThroughPnx() { return init(); }

// What was taken to run memory out, so the second start can have it back.
constexpr int32_t kMaxHeld = 16384;
void* reservations[kMaxHeld];
int32_t reservationCount = 0;
void* heapBlocks[kMaxHeld];
int32_t heapBlockCount = 0;
bool everythingHeld = true; // false when more was taken than these arrays record

bool findStandin(Module module) {
    return findStandinControl(standin, [module](const char* name, auto& function) {
               return findExport(module, name, function);
           }) == nullptr;
}

void printTrace() {
    for (int32_t i = 0; i < standin.traceCount(); ++i) {
        Line().text("    recorded: ").text(standin.traceEntry(i)).print();
    }
}

bool traced(const char* entry) {
    for (int32_t i = 0; i < standin.traceCount(); ++i) {
        if (sameText(standin.traceEntry(i), entry)) {
            return true;
        }
    }
    return false;
}

void hold(void** held, int32_t& count, void* memory) {
    if (count < kMaxHeld) {
        held[count++] = memory;
    } else {
        everythingHeld = false;
    }
}

// Every free range of the address space, reserved in ever smaller pieces down to the 64 KiB
// allocation granularity, so that no heap can grow any further.
void reserveAddressSpace() {
    for (uint32_t size = 1u << 30; size >= 0x10000u; size >>= 1) {
        while (void* range = VirtualAlloc(nullptr, size, kMemReserve, kPageNoAccess)) {
            hold(reservations, reservationCount, range);
        }
    }
}

// Then what the C runtime's heap still has, taken with its own malloc down to single bytes.
void exhaustHeap() {
    for (uint32_t size = 1u << 24; size >= 1u; size >>= 1) {
        while (void* block = crtMalloc(size)) {
            hold(heapBlocks, heapBlockCount, block);
        }
    }
}

void releaseMemory() {
    for (int32_t i = 0; i < heapBlockCount; ++i) {
        crtFree(heapBlocks[i]);
    }
    for (int32_t i = 0; i < reservationCount; ++i) {
        VirtualFree(reservations[i], 0, kMemRelease);
    }
    heapBlockCount = 0;
    reservationCount = 0;
}

void printRecord(const ExceptionRecord& record) {
    Line().text("  exception record as the game saw it:").print();
    Line().text("    ExceptionCode    ").hex(record.code).print();
    Line().text("    ExceptionFlags   ").hex(record.flags).print();
    Line().text("    ExceptionRecord  ").hex(reinterpret_cast<uintptr_t>(record.nested)).print();
    Line().text("    ExceptionAddress ").hex(reinterpret_cast<uintptr_t>(record.address)).print();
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

void checkTypeName(const char* check, const TypeDescriptor* type, const char* expected) {
    if (type == nullptr) {
        expectTrue(check, false, "no type descriptor");
    } else {
        expectText(check, type->name, expected);
    }
}

void checkDisplacement(const char* check, const MemberDisplacement& displacement) {
    expectTrue(check,
               displacement.memberOffset == 0 && displacement.vbtableOffset == -1 &&
                   displacement.vbtableIndex == 0,
               "not {0, -1, 0}");
}

// what() through the object's own table, slot 1, as the game's catch block would call it.
void checkWhat(const char* check, const BadAllocObject* object) {
    if (object->vftable[1] == nullptr) {
        expectTrue(check, false, "slot 1 is null");
        return;
    }
    auto what = reinterpret_cast<WhatFunction>(object->vftable[1]);
    expectText(check, what(object), "bad allocation");
}

// typeid and dynamic_cast start from the object locator in the slot before the table.
void checkObjectLocator(const BadAllocObject* object) {
    const auto* locator = static_cast<const CompleteObjectLocator*>(object->vftable[-1]);
    if (!expectQuietly("vftable[-1] holds an RTTI object locator", locator != nullptr)) {
        return;
    }
    expectTrue("the locator is for a complete object at offset 0",
               locator->signature == 0 && locator->offset == 0 &&
                   locator->constructorDisplacementOffset == 0,
               "signature, offset or cdOffset not 0");
    checkTypeName("the locator names bad_alloc", locator->type, kBadAllocName);
    const ClassHierarchyDescriptor* hierarchy = locator->hierarchy;
    if (!expectQuietly("the locator has a class hierarchy", hierarchy != nullptr)) {
        return;
    }
    expectInt("the hierarchy lists two classes", static_cast<int32_t>(hierarchy->baseCount), 2);
    if (hierarchy->baseCount != 2 || hierarchy->bases == nullptr) {
        return;
    }
    checkTypeName("the hierarchy's first class is bad_alloc", hierarchy->bases[0]->type,
                  kBadAllocName);
    checkTypeName("the hierarchy's second class is exception", hierarchy->bases[1]->type,
                  kExceptionName);
    checkDisplacement("exception sits at the start of bad_alloc",
                      hierarchy->bases[1]->displacement);
}

void checkObject(const BadAllocObject* object) {
    if (!expectQuietly("the thrown object's address is set", object != nullptr)) {
        return;
    }
    if (!expectQuietly("the thrown object has a vftable", object->vftable != nullptr)) {
        return;
    }
    expectTrue("vftable slot 0 (the deleting destructor) is set", object->vftable[0] != nullptr,
               "null");
    checkWhat("what() (vftable slot 1) answers \"bad allocation\"", object);
    expectInt("the object does not own its message",
              reinterpret_cast<const unsigned char&>(object->ownsMessage), 0);
    checkObjectLocator(object);
}

void checkCatchableType(const CatchableType* type, const char* expectedName,
                        const BadAllocObject* object) {
    Line().text("  catchable type ").text(expectedName).print();
    if (!expectQuietly("the catchable type is there", type != nullptr)) {
        return;
    }
    expectInt("its properties are 0", static_cast<int32_t>(type->properties), 0);
    checkTypeName("its type descriptor has that name", type->type, expectedName);
    checkDisplacement("it sits at offset 0, not a virtual base", type->displacement);
    expectInt("its size is the object's, 12", type->size, 12);
    if (!expectQuietly("it has a copy constructor", type->copy != nullptr) || object == nullptr) {
        return;
    }
    // A catch by value copies the object with this; the copy must work on its own.
    BadAllocObject copy{};
    void* copied = type->copy(&copy, object);
    expectPointer("the copy constructor answers the copy", copied, &copy);
    expectPointer("the copy has the object's vftable", copy.vftable, object->vftable);
    if (copy.vftable != nullptr) {
        checkWhat("what() on the copy answers \"bad allocation\"", &copy);
    }
}

void checkThrowInfo(const ThrowInfo* info, const BadAllocObject* object) {
    if (!expectQuietly("the throw information's address is set", info != nullptr)) {
        return;
    }
    expectInt("ThrowInfo attributes are 0", static_cast<int32_t>(info->attributes), 0);
    expectTrue("ThrowInfo names the object's destructor", info->destroy != nullptr, "null");
    expectPointer("ThrowInfo forward-compat handler is null", info->forwardCompat, nullptr);
    const CatchableTypeArray* types = info->catchableTypes;
    if (!expectQuietly("ThrowInfo lists catchable types", types != nullptr)) {
        return;
    }
    expectInt("two catchable types: bad_alloc, exception", types->count, 2);
    if (types->count == 2) {
        checkCatchableType(types->types[0], kBadAllocName, object);
        checkCatchableType(types->types[1], kExceptionName, object);
    }
    if (info->destroy != nullptr && object != nullptr) {
        // What the game's runtime does after the catch block, here on a copy; a fault in it
        // arrives as a second exception.
        BadAllocObject copy = *object;
        info->destroy(&copy);
    }
}

void checkRecord(const ExceptionRecord& record) {
    expectInt64("the exception code is MSVC's C++ exception", static_cast<int64_t>(record.code),
                kMsvcExceptionCode);
    expectInt("the exception is non-continuable", static_cast<int32_t>(record.flags),
              static_cast<int32_t>(kExceptionNoncontinuable));
    expectPointer("no nested exception record", record.nested, nullptr);
    expectInt("three parameters", static_cast<int32_t>(record.parameterCount), 3);
    if (record.parameterCount != 3) {
        return;
    }
    expectInt64("parameter 0 is the magic number 0x19930520",
                static_cast<int64_t>(record.parameters[0]), kMsvcMagic);
    const auto* object = reinterpret_cast<const BadAllocObject*>(record.parameters[1]);
    checkObject(object);
    checkThrowInfo(reinterpret_cast<const ThrowInfo*>(record.parameters[2]), object);
}

void checkSteamUntouched() {
    if (!expectQuietly("nothing reached Steam: the gateway failed before SteamAPI_Init",
                       standin.traceCount() == 0 && !traced("SteamAPI_Init"))) {
        printTrace();
    }
    expectInt("no callbacks registered", standin.registeredCount(), 0);
}

// The library kept nothing half-built: with memory back, the next start is a normal one.
void checkSecondStart() {
    releaseMemory();
    expectTrue("all memory taken was recorded and given back", everythingHeld,
               "some was not recorded");
    standin.traceClear();
    GameGateway* gateway = init();
    if (!expectQuietly("tarvo_steam_init with memory back answers a gateway", gateway != nullptr)) {
        printTrace();
        return;
    }
    expectInt("the gateway is started", reinterpret_cast<const unsigned char&>(gateway->started),
              1);
    expectTrue("the start reached SteamAPI_Init", traced("SteamAPI_Init"), "not traced");
    expectInt("the tracker registered its three callbacks", standin.registeredCount(), 3);
    gateway->Release();
    expectInt("Release unregistered them", standin.registeredCount(), 0);
    int32_t violations = standin.violationCount();
    expectInt("the stand-in saw no breach of the runtime contract", violations, 0);
    for (int32_t i = 0; i < violations; ++i) {
        Line().text("    violation: ").text(standin.violation(i)).print();
    }
}

bool isDebuggerMessage(uint32_t code) {
    return code == 0x40010006 || code == 0x4001000A || code == 0x406D1388;
}

[[noreturn]] void failWith(const char* what, const ExceptionRecord& record) {
    Line()
        .text("FAIL ")
        .text(what)
        .text(": code ")
        .hex(record.code)
        .text(" at ")
        .hex(reinterpret_cast<uintptr_t>(record.address))
        .print();
    printSummary("msvc_oom_game");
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

bool load() {
    Module pnx = LoadLibraryA("pnx.dll");
    Module steamApi = LoadLibraryA("steam_api.dll");
    Module crt = LoadLibraryA("msvcrt.dll");
    if (!expectQuietly("pnx.dll, steam_api.dll and msvcrt.dll load",
                       pnx != nullptr && steamApi != nullptr && crt != nullptr)) {
        return false;
    }
    return findExport(pnx, "tarvo_steam_init", init) && findStandin(steamApi) &&
           findExport(crt, "malloc", crtMalloc) && findExport(crt, "free", crtFree);
}

void runOutOfMemory() {
    if (!load()) {
        return;
    }
    standin.reset();
    standin.traceClear();
    reserveAddressSpace();
    exhaustHeap();
    Line()
        .text("  reserved ")
        .decimal(reservationCount)
        .text(" address ranges, took ")
        .decimal(heapBlockCount)
        .text(" heap blocks")
        .print();
    expectPointer("msvcrt's malloc(1) now fails", crtMalloc(1), nullptr);
    AddVectoredExceptionHandler(1, onException);
    SetUnhandledExceptionFilter(onUnhandledException);
    const char* what = nullptr;
    CaughtAs caught = catchFromStart(startThroughPnx, &what);
    if (!exceptionSeen) {
        expectTrue("tarvo_steam_init raised an exception", false, "it returned");
    }
    expectInt("the game's catch (const std::bad_alloc&) took it", static_cast<int32_t>(caught),
              static_cast<int32_t>(CaughtAs::badAlloc));
    if (caught != CaughtAs::nothingThrown) {
        expectText("what() on the caught exception answers \"bad allocation\"", what,
                   "bad allocation");
    }
    checkSteamUntouched();
    checkSecondStart();
}

} // namespace

extern "C" [[noreturn]] void gameStart() {
    runOutOfMemory();
    ExitProcess(printSummary("msvc_oom_game") ? 0 : 1);
}
