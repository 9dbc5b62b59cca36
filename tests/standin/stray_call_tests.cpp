// The stand-in as steam_api.dll, whose one caller is pnx.dll: a call into a slot that pnx.dll
// never makes stops the process with status 86 and a line naming the slot, rather than answering
// and leaving its caller on a stack laid out for another method. The slots are reached as a game
// reaches them, through the object's table, with the runtime's exports and the tables' slot
// numbers declared here from the runtime contract.
#include "standin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// The runtime's exports as the contract gives them (Steam's names): the start, and the client of
// runtimes of SDK 1.37 with its two handles, through which every interface is reached here.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" {
bool SteamAPI_Init();
void* SteamInternal_CreateInterface(const char* version);
int32_t SteamAPI_GetHSteamUser();
int32_t SteamAPI_GetHSteamPipe();
}
// NOLINTEND(readability-identifier-naming)

namespace {

// The slots called here: one that takes no argument (what it answers comes back in registers and
// is not read), and the client's getters (user, pipe, version; GetISteamUtils: pipe, version).
// On x86 the call is MSVC's member call, the runtime's own (the object in ECX); elsewhere a member
// call is a plain one with the object first.
#if defined(__i386__)
// g++ gives the pointer types the convention asked for, but warns that they are not a member's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
using NoArgumentSlot = void(__attribute__((thiscall)) *)(void* self);
using Getter = void*(__attribute__((thiscall)) *)(void* self, int32_t user, int32_t pipe,
                                                  const char* version);
using UtilsGetter = void*(__attribute__((thiscall)) *)(void* self, int32_t pipe,
                                                       const char* version);
#pragma GCC diagnostic pop
#else
using NoArgumentSlot = void (*)(void* self);
using Getter = void* (*)(void* self, int32_t user, int32_t pipe, const char* version);
using UtilsGetter = void* (*)(void* self, int32_t pipe, const char* version);
#endif

template <class Slot> Slot slotOf(void* object, int slot) {
    using AnySlot = void (*)();
    const AnySlot* table = *static_cast<const AnySlot* const*>(object);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the slot's own signature
    return reinterpret_cast<Slot>(table[slot]);
}

void* client() { return SteamInternal_CreateInterface("SteamClient017"); }

// An interface through the client's getter in `slot`, at the version of SDK 1.37.
template <int Slot> void* fetched(const char* version) {
    void* steamClient = client();
    return steamClient == nullptr
               ? nullptr
               : slotOf<Getter>(steamClient, Slot)(steamClient, SteamAPI_GetHSteamUser(),
                                                   SteamAPI_GetHSteamPipe(), version);
}
void* apps() { return fetched<15>("STEAMAPPS_INTERFACE_VERSION008"); }
void* user() { return fetched<5>("SteamUser019"); }
void* utils() {
    void* steamClient = client();
    return steamClient == nullptr ? nullptr
                                  : slotOf<UtilsGetter>(steamClient, 9)(
                                        steamClient, SteamAPI_GetHSteamPipe(), "SteamUtils008");
}

struct StraySlot {
    const char* interfaceName;
    void* (*object)(); // the interface, fetched in the process that makes the call
    int slot;
};

// Slots of the contract's tables that pnx.dll does not call: ones no caller of the runtime uses,
// and ones that only Valve's runtime calls on the steamclient.dll it loads (the client's pipe,
// its shutdown, the utilities' frame tick).
const StraySlot kStraySlots[] = {
    {"ISteamApps", apps, 0},      // BIsSubscribed
    {"ISteamApps", apps, 3},      // BIsVACBanned
    {"ISteamUser", user, 0},      // GetHSteamUser
    {"ISteamUtils", utils, 0},    // GetSecondsSinceAppActive
    {"ISteamUtils", utils, 14},   // the frame tick
    {"ISteamClient", client, 0},  // CreateSteamPipe
    {"ISteamClient", client, 22}, // BShutdownIfAllPipesClosed
};

// In the process that dies: a fresh start of the runtime, and the call.
void callIntoFreshRuntime(const StraySlot& stray) {
    standin_reset();
    ASSERT_TRUE(SteamAPI_Init());
    void* object = stray.object();
    ASSERT_TRUE(object != nullptr);
    slotOf<NoArgumentSlot>(object, stray.slot)(object);
    std::exit(0); // answered: the process would have gone on
}

TEST(StrayCallDeathTest, ACallIntoASlotPnxDllNeverUsesStopsTheProcessNamingTheSlot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const StraySlot& stray : kStraySlots) {
        const std::string where =
            std::string(stray.interfaceName) + " slot " + std::to_string(stray.slot);
        SCOPED_TRACE(where);
        EXPECT_EXIT(callIntoFreshRuntime(stray), ::testing::ExitedWithCode(86),
                    "steam_api \\(stand-in\\): contract violation: " + where + ", ");
    }
}

} // namespace
