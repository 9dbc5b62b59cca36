// pnx.dll's callback objects registered and unregistered by Valve's own code: the stand-in hands
// each object that pnx.dll gives it to the genuine runtime's SteamAPI_RegisterCallback /
// SteamAPI_UnregisterCallback and notes the flags byte (offset 4) and id (offset 8) that Valve's
// code left in it. pnx.dll unregisters an object only when the registered bit is set where
// Valve sets it, so the unregistrations show that the library reads the byte Valve writes.
#include "genuine_runtime.h"

#include <gtest/gtest.h>
#include <pnx/steam_gateway.h>

namespace {

// The stand-in's forwarding controls, looked up at run time.
using ForwardCallbacks = void (*)(void* registerFunction, void* unregisterFunction);
using ForwardedCount = int32_t (*)();
using ForwardedEntry = const char* (*)(int32_t index);

class CallbacksThroughGenuineRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(genuineRuntime(), nullptr) << genuineRuntimeError();
        HMODULE standin = GetModuleHandleA("steam_api.dll");
        forward = exported<ForwardCallbacks>(standin, "standin_forward_callbacks");
        count = exported<ForwardedCount>(standin, "standin_forwarded_count");
        entry = exported<ForwardedEntry>(standin, "standin_forwarded_entry");
        ASSERT_TRUE(forward != nullptr && count != nullptr && entry != nullptr)
            << "the stand-in lacks standin_forward_callbacks / _forwarded_count / _forwarded_entry";
        standin_reset();
        forward(
            reinterpret_cast<void*>(GetProcAddress(genuineRuntime(), "SteamAPI_RegisterCallback")),
            reinterpret_cast<void*>(
                GetProcAddress(genuineRuntime(), "SteamAPI_UnregisterCallback")));
    }
    void TearDown() override {
        if (forward != nullptr) {
            forward(nullptr, nullptr);
        }
        standin_reset();
    }

    Trace forwarded() const {
        Trace all;
        for (int32_t i = 0; i < count(); ++i) {
            all.emplace_back(entry(i));
        }
        return all;
    }

    ForwardCallbacks forward = nullptr;
    ForwardedCount count = nullptr;
    ForwardedEntry entry = nullptr;
};

TEST_F(CallbacksThroughGenuineRuntime, RegisteredBitIsTheOneValveSetsAndClears) {
    SteamGateway* gateway = tarvo_steam_init();
    ASSERT_NE(gateway, nullptr);
    EXPECT_EQ(forwarded(),
              (Trace{"register 1101: flags 0x01, id 1101", "register 1102: flags 0x01, id 1102",
                     "register 1103: flags 0x01, id 1103"}));

    gateway->Release();
    EXPECT_EQ(
        forwarded(),
        (Trace{"register 1101: flags 0x01, id 1101", "register 1102: flags 0x01, id 1102",
               "register 1103: flags 0x01, id 1103", "unregister 1103: flags 0x00, id 1103",
               "unregister 1102: flags 0x00, id 1102", "unregister 1101: flags 0x00, id 1101"}))
        << "pnx.dll unregisters exactly the objects whose registered bit Valve set";
    EXPECT_EQ(violations(), Trace{});
}

} // namespace
