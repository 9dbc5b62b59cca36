// Throws std::bad_alloc the way MSVC's runtime does on x64, without a C++ runtime: the exception
// object and the type information an MSVC catch clause matches against are laid out here by hand
// and handed to RaiseException, as _CxxThrowException would.
//
// On x64 the throw information and the RTTI refer to each other and to functions by 32-bit
// offsets from the image base of the module that holds them (RVAs), not by pointers: the
// exception record carries that image base as its fourth parameter, and an object locator
// carries its own offset so the base can be found from it. A C++ initializer cannot express an
// image-relative offset, so those tables are assembled below with `.rva`, which the linker turns
// into the offsets, and read-only like MSVC's. The structures declared in C++ pin the layout the
// assembly follows; the exception object, the type descriptors and the functions are C++.
#include "win32/bad_alloc_raise.h"

#include <cstddef>
#include <cstdint>
#include <windows.h>

namespace {

static_assert(sizeof(void*) == 8, "the layouts below are MSVC's for x64");

// An image-relative offset: the address is the image base plus this.
using Rva = int32_t;

// The object MSVC's std::bad_alloc is on x64: exception's vftable pointer and its message, and
// whether the exception owns (must free) that message.
struct BadAllocObject {
    const void* vftable;
    const char* message;
    bool ownsMessage;
};
static_assert(sizeof(BadAllocObject) == 24);
static_assert(offsetof(BadAllocObject, message) == 8 &&
              offsetof(BadAllocObject, ownsMessage) == 16);

// Member functions of the object as the game's runtime calls them: x64 has one convention,
// `this` first.
using DeletingDestructor = void* (*)(BadAllocObject* self, unsigned flags);
using WhatFunction = const char* (*)(const BadAllocObject* self);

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
static_assert(sizeof(TypeDescriptor) == 40 && offsetof(TypeDescriptor, name) == 16);

// Where a base class sits within the thrown object.
struct MemberDisplacement {
    int32_t memberOffset;
    int32_t vbtableOffset; // -1: not a virtual base
    int32_t vbtableIndex;
};
static_assert(sizeof(MemberDisplacement) == 12);

// The layouts of the assembled tables below; nothing in C++ builds one of these.
// One type a catch clause may name to catch the object.
struct CatchableType {
    uint32_t properties;
    Rva type; // TypeDescriptor
    MemberDisplacement displacement;
    int32_t size;
    Rva copy; // copy constructor, `this` then the source
};
static_assert(sizeof(CatchableType) == 28 && offsetof(CatchableType, displacement) == 8 &&
              offsetof(CatchableType, size) == 20 && offsetof(CatchableType, copy) == 24);

struct CatchableTypeArray {
    int32_t count;
    Rva types[2]; // CatchableType
};
static_assert(sizeof(CatchableTypeArray) == 12);

struct ThrowInfo {
    uint32_t attributes;
    Rva destroy; // destructor, `this`
    Rva forwardCompat;
    Rva catchableTypes; // CatchableTypeArray
};
static_assert(sizeof(ThrowInfo) == 16 && offsetof(ThrowInfo, catchableTypes) == 12);

// RTTI reached through vftable[-1], so typeid and dynamic_cast work on the caught object.
struct BaseClassDescriptor {
    Rva type; // TypeDescriptor
    uint32_t containedBaseCount;
    MemberDisplacement displacement;
    uint32_t attributes;
    Rva hierarchy; // ClassHierarchyDescriptor
};
static_assert(sizeof(BaseClassDescriptor) == 28 && offsetof(BaseClassDescriptor, attributes) == 20);

struct ClassHierarchyDescriptor {
    uint32_t signature;
    uint32_t attributes; // 0: single, non-virtual inheritance
    uint32_t baseCount;  // the class itself and all its bases
    Rva bases;           // an array of Rva, one per BaseClassDescriptor
};
static_assert(sizeof(ClassHierarchyDescriptor) == 16);

struct CompleteObjectLocator {
    uint32_t signature; // 1 on x64: the references below are image-relative
    uint32_t offset;
    uint32_t constructorDisplacementOffset;
    Rva type;      // TypeDescriptor
    Rva hierarchy; // ClassHierarchyDescriptor
    Rva self;      // this locator: its address less this is the image base
};
static_assert(sizeof(CompleteObjectLocator) == 24);

// The object locator sits in the slot before the first virtual function; that slot holds its
// address, as on x86.
struct BadAllocVftable {
    const CompleteObjectLocator* locator;
    DeletingDestructor deletingDestructor;
    WhatFunction what;
};

// The assembly names these by the labels given here; `used`, since only the assembly refers to
// them.
[[gnu::used]] TypeDescriptor badAllocType asm("pnx_bad_alloc_type"){nullptr, nullptr,
                                                                    ".?AVbad_alloc@std@@"};
[[gnu::used]] TypeDescriptor exceptionType asm("pnx_exception_type"){nullptr, nullptr,
                                                                     ".?AVexception@std@@"};

// The message is not owned (never freed), so destroying the object has nothing to do. The object
// never sits in memory this library allocated: the deleting destructor frees nothing either.
[[gnu::used]] void destroyBadAlloc(BadAllocObject* /*self*/) asm("pnx_bad_alloc_destroy");
void destroyBadAlloc(BadAllocObject* /*self*/) {}

void* deleteBadAlloc(BadAllocObject* self, unsigned /*flags*/) { return self; }

const char* badAllocWhat(const BadAllocObject* self) { return self->message; }

[[gnu::used]] BadAllocObject* copyBadAlloc(BadAllocObject* self,
                                           const BadAllocObject* other) asm("pnx_bad_alloc_copy");
BadAllocObject* copyBadAlloc(BadAllocObject* self, const BadAllocObject* other) {
    self->vftable = other->vftable;
    self->message = other->message;
    self->ownsMessage = false;
    return self;
}

} // namespace

// The assembled tables, laid out field for field as the structures above. Both catchable types
// take the whole object (24 bytes) at displacement 0 (-1: not a virtual base).
// NOLINTBEGIN(readability-identifier-naming): the assembly's labels
extern "C" const ThrowInfo pnx_bad_alloc_throw_info;
extern "C" const CompleteObjectLocator pnx_bad_alloc_locator;
// NOLINTEND(readability-identifier-naming)

asm(R"(
    .section .rdata,"dr"
    .p2align 2
pnx_bad_alloc_throw_info:
    .long 0
    .rva pnx_bad_alloc_destroy
    .long 0
    .rva pnx_bad_alloc_catchable_types
pnx_bad_alloc_catchable_types:
    .long 2
    .rva pnx_as_bad_alloc
    .rva pnx_as_exception
pnx_as_bad_alloc:
    .long 0
    .rva pnx_bad_alloc_type
    .long 0, -1, 0
    .long 24
    .rva pnx_bad_alloc_copy
pnx_as_exception:
    .long 0
    .rva pnx_exception_type
    .long 0, -1, 0
    .long 24
    .rva pnx_bad_alloc_copy
pnx_bad_alloc_locator:
    .long 1, 0, 0
    .rva pnx_bad_alloc_type
    .rva pnx_bad_alloc_hierarchy
    .rva pnx_bad_alloc_locator
pnx_bad_alloc_hierarchy:
    .long 0, 0, 2
    .rva pnx_bad_alloc_bases
pnx_exception_hierarchy:
    .long 0, 0, 1
    .rva pnx_exception_bases
pnx_bad_alloc_bases:
    .rva pnx_bad_alloc_base
    .rva pnx_exception_base
pnx_exception_bases:
    .rva pnx_exception_base
pnx_bad_alloc_base:
    .rva pnx_bad_alloc_type
    .long 1
    .long 0, -1, 0
    .long 0x40
    .rva pnx_bad_alloc_hierarchy
pnx_exception_base:
    .rva pnx_exception_type
    .long 0
    .long 0, -1, 0
    .long 0x40
    .rva pnx_exception_hierarchy
    .text
)");
// 0x40 in a base descriptor's attributes: it carries `hierarchy`.

namespace {

constexpr BadAllocVftable kBadAllocVftable{&pnx_bad_alloc_locator, deleteBadAlloc, badAllocWhat};

constexpr DWORD kMsvcExceptionCode = 0xE06D7363; // 'msc' | 0xE0000000
constexpr ULONG_PTR kMsvcMagic = 0x19930520;

} // namespace

// The base the assembled offsets count from: the linker's name for this DLL's image.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace pnx {

void raiseBadAlloc() {
    // The object lives in this frame: the game's handlers and catch blocks all run before the
    // stack is unwound past it, and only then does the game destroy it.
    BadAllocObject object{&kBadAllocVftable.deletingDestructor, "bad allocation", false};
    const ULONG_PTR parameters[4] = {kMsvcMagic, reinterpret_cast<ULONG_PTR>(&object),
                                     reinterpret_cast<ULONG_PTR>(&pnx_bad_alloc_throw_info),
                                     reinterpret_cast<ULONG_PTR>(&__ImageBase)};
    RaiseException(kMsvcExceptionCode, EXCEPTION_NONCONTINUABLE, 4, parameters);
    // A non-continuable exception does not come back; stop hard should it ever.
    __builtin_trap();
}

} // namespace pnx
