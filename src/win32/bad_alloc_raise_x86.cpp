// Throws std::bad_alloc the way MSVC's runtime does on x86, without a C++ runtime: the exception
// object and the type information an MSVC catch clause matches against are laid out here by hand
// and handed to RaiseException, as _CxxThrowException would.
#include "win32/bad_alloc_raise.h"

#include <cstddef>
#include <cstdint>
#include <windows.h>

namespace {

static_assert(sizeof(void*) == 4, "the layouts below are MSVC's for 32-bit x86");

// The object MSVC's std::bad_alloc is on x86: exception's vftable pointer and its
// message, and whether the exception owns (must free) that message.
struct BadAllocObject;

// Member functions of the object, called by the game's runtime with `this` in ECX. The
// attribute on these pointer types draws g++'s "thiscall attribute used for non-class method"
// warning, yet it does make the calls __thiscall, which is what the game's runtime expects.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
using DeletingDestructor = void*(__attribute__((thiscall)) *)(BadAllocObject* self, unsigned flags);
using WhatFunction = const char*(__attribute__((thiscall)) *)(const BadAllocObject* self);
using Destructor = void(__attribute__((thiscall)) *)(BadAllocObject* self);
using CopyConstructor = BadAllocObject*(__attribute__((thiscall)) *)(BadAllocObject* self,
                                                                     const BadAllocObject* other);
#pragma GCC diagnostic pop

struct BadAllocObject {
    const void* vftable;
    const char* message;
    bool ownsMessage;
};
static_assert(sizeof(BadAllocObject) == 12);
static_assert(offsetof(BadAllocObject, message) == 4 && offsetof(BadAllocObject, ownsMessage) == 8);

// A type's identity as MSVC's runtime sees it: matching a catch clause and typeid compare the
// decorated names. The vftable pointer would be type_info's; pnx has no type_info, and nothing
// that matches, compares or names types reads it (only deleting a type_info would), so it is
// null. MSVC's runtime caches the undecorated name in `spare` the first time typeid(...).name()
// is asked, so the descriptors stay writable, as MSVC's own are.
struct TypeDescriptor {
    const void* vftable;
    void* spare;
    char name[20]; // both names below are 19 characters
};
static_assert(sizeof(TypeDescriptor) == 28 && offsetof(TypeDescriptor, name) == 8);

// Where a base class sits within the thrown object.
struct MemberDisplacement {
    int32_t memberOffset;
    int32_t vbtableOffset; // -1: not a virtual base
    int32_t vbtableIndex;
};
static_assert(sizeof(MemberDisplacement) == 12);

// One type a catch clause may name to catch the object.
struct CatchableType {
    uint32_t properties;
    TypeDescriptor* type;
    MemberDisplacement displacement;
    int32_t size;
    CopyConstructor copy;
};
static_assert(sizeof(CatchableType) == 28 && offsetof(CatchableType, size) == 20);

struct CatchableTypeArray {
    int32_t count;
    const CatchableType* types[2];
};
static_assert(sizeof(CatchableTypeArray) == 12);

struct ThrowInfo {
    uint32_t attributes;
    Destructor destroy;
    const void* forwardCompat;
    const CatchableTypeArray* catchableTypes;
};
static_assert(sizeof(ThrowInfo) == 16 && offsetof(ThrowInfo, catchableTypes) == 12);

// RTTI reached through vftable[-1], so typeid and dynamic_cast work on the caught object.
struct ClassHierarchyDescriptor;

struct BaseClassDescriptor {
    TypeDescriptor* type;
    uint32_t containedBaseCount;
    MemberDisplacement displacement;
    uint32_t attributes;
    const ClassHierarchyDescriptor* hierarchy;
};
static_assert(sizeof(BaseClassDescriptor) == 28);

struct ClassHierarchyDescriptor {
    uint32_t signature;
    uint32_t attributes; // 0: single, non-virtual inheritance
    uint32_t baseCount;  // the class itself and all its bases
    const BaseClassDescriptor* const* bases;
};
static_assert(sizeof(ClassHierarchyDescriptor) == 16);

struct CompleteObjectLocator {
    uint32_t signature; // 0 on x86: the pointers below are absolute
    uint32_t offset;
    uint32_t constructorDisplacementOffset;
    TypeDescriptor* type;
    const ClassHierarchyDescriptor* hierarchy;
};
static_assert(sizeof(CompleteObjectLocator) == 20);

// The object locator sits in the slot before the first virtual function.
struct BadAllocVftable {
    const CompleteObjectLocator* locator;
    DeletingDestructor deletingDestructor;
    WhatFunction what;
};

constexpr MemberDisplacement kAtStart{0, -1, 0};
constexpr uint32_t kBaseHasHierarchy = 0x40; // the base descriptor carries `hierarchy`

TypeDescriptor badAllocType{nullptr, nullptr, ".?AVbad_alloc@std@@"};
TypeDescriptor exceptionType{nullptr, nullptr, ".?AVexception@std@@"};

extern const ClassHierarchyDescriptor kBadAllocHierarchy;
extern const ClassHierarchyDescriptor kExceptionHierarchy;

constexpr BaseClassDescriptor kBadAllocBase{&badAllocType, 1, kAtStart, kBaseHasHierarchy,
                                            &kBadAllocHierarchy};
constexpr BaseClassDescriptor kExceptionBase{&exceptionType, 0, kAtStart, kBaseHasHierarchy,
                                             &kExceptionHierarchy};
constexpr const BaseClassDescriptor* kBadAllocBases[] = {&kBadAllocBase, &kExceptionBase};
constexpr const BaseClassDescriptor* kExceptionBases[] = {&kExceptionBase};
constexpr ClassHierarchyDescriptor kBadAllocHierarchy{0, 0, 2, kBadAllocBases};
constexpr ClassHierarchyDescriptor kExceptionHierarchy{0, 0, 1, kExceptionBases};
constexpr CompleteObjectLocator kBadAllocLocator{0, 0, 0, &badAllocType, &kBadAllocHierarchy};

// The message is not owned (never freed), so destroying the object has nothing to do. The object
// never sits in memory this library allocated: the deleting destructor frees nothing either.
// g++ gives the same warning as above for thiscall on these free functions, and applies it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
__attribute__((thiscall)) void destroyBadAlloc(BadAllocObject*) {}

__attribute__((thiscall)) void* deleteBadAlloc(BadAllocObject* self, unsigned) { return self; }

__attribute__((thiscall)) const char* badAllocWhat(const BadAllocObject* self) {
    return self->message;
}

__attribute__((thiscall)) BadAllocObject* copyBadAlloc(BadAllocObject* self,
                                                       const BadAllocObject* other) {
    self->vftable = other->vftable;
    self->message = other->message;
    self->ownsMessage = false;
    return self;
}
#pragma GCC diagnostic pop

constexpr BadAllocVftable kBadAllocVftable{&kBadAllocLocator, deleteBadAlloc, badAllocWhat};

constexpr CatchableType kAsBadAlloc{0, &badAllocType, kAtStart, sizeof(BadAllocObject),
                                    copyBadAlloc};
constexpr CatchableType kAsException{0, &exceptionType, kAtStart, sizeof(BadAllocObject),
                                     copyBadAlloc};
constexpr CatchableTypeArray kCatchableTypes{2, {&kAsBadAlloc, &kAsException}};
constexpr ThrowInfo kThrowInfo{0, destroyBadAlloc, nullptr, &kCatchableTypes};

constexpr DWORD kMsvcExceptionCode = 0xE06D7363; // 'msc' | 0xE0000000
constexpr ULONG_PTR kMsvcMagic = 0x19930520;

} // namespace

namespace pnx {

void raiseBadAlloc() {
    // The object lives in this frame: the game's handlers and catch blocks all run before the
    // stack is unwound past it, and only then does the game destroy it.
    BadAllocObject object{&kBadAllocVftable.deletingDestructor, "bad allocation", false};
    const ULONG_PTR parameters[3] = {kMsvcMagic, reinterpret_cast<ULONG_PTR>(&object),
                                     reinterpret_cast<ULONG_PTR>(&kThrowInfo)};
    RaiseException(kMsvcExceptionCode, EXCEPTION_NONCONTINUABLE, 3, parameters);
    // A non-continuable exception does not come back; stop hard should it ever.
    __builtin_trap();
}

} // namespace pnx
