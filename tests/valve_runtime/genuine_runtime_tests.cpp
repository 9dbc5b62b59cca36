// The genuine runtime itself, as the other suites rely on it: its own module beside the
// stand-in, without the accessor exports that pnx.dll imports, not starting without Steam, and
// exporting a flat wrapper for every method pnx.dll calls.
#include "genuine_runtime.h"

#include <gtest/gtest.h>

namespace {

class GenuineRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        module = genuineRuntime();
        ASSERT_NE(module, nullptr) << genuineRuntimeError();
    }
    HMODULE module = nullptr;
};

TEST_F(GenuineRuntime, IsItsOwnModuleBesideTheStandin) {
    HMODULE standin = GetModuleHandleA("steam_api.dll");
    ASSERT_NE(standin, nullptr) << "the stand-in should be loaded as this program's import";
    EXPECT_NE(standin, module);
    EXPECT_NE(GetProcAddress(standin, "standin_reset"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "standin_reset"), nullptr);
    // An SDK 1.37 runtime: the contract's exports without the five plain accessors.
    for (const char* name : {"SteamAPI_Init", "SteamAPI_Shutdown", "SteamAPI_RunCallbacks",
                             "SteamAPI_RegisterCallback", "SteamAPI_UnregisterCallback"}) {
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    }
    for (const char* name :
         {"SteamUserStats", "SteamRemoteStorage", "SteamUser", "SteamUtils", "SteamApps"}) {
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    }
}

TEST_F(GenuineRuntime, DoesNotStartWithoutSteam) {
    auto init = exported<bool (*)()>(module, "SteamAPI_Init");
    ASSERT_NE(init, nullptr);
    standin_reset();
    EXPECT_FALSE(init());
    EXPECT_EQ(trace(), Trace{}) << "the genuine runtime reached the stand-in";
}

TEST_F(GenuineRuntime, ExportsAFlatWrapperForEachMethodPnxCalls) {
    for (const char* name : kWrappersPnxCalls) {
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    }
}

} // namespace
