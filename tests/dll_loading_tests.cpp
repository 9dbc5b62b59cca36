// pnx.dll as a game meets it: loaded by file name, its export found by name and by ordinal,
// its gateway driven through the raw twelve-slot table with __thiscall, its version resource
// read back. This program does not link pnx.dll: everything goes through LoadLibrary.
#include "msvc_game/game_gateway.h"
#include "standin.h"
#include "support/recorded_calls.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using Trace = std::vector<std::string>;

namespace {

template <class Function> Function exported(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class DllLoading : public ::testing::Test {
protected:
    void SetUp() override {
        standin_reset();
        module = LoadLibraryA("pnx.dll");
        ASSERT_NE(module, nullptr) << "LoadLibrary(pnx.dll) failed: " << GetLastError();
    }
    void TearDown() override {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    HMODULE module = nullptr;
};

TEST_F(DllLoading, ExportIsFoundByNameAndByOrdinalOneWithoutCallingSteam) {
    FARPROC byName = GetProcAddress(module, "tarvo_steam_init");
    FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(1));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(2)), nullptr);
    // Loading and finding the export call nothing in Steam. That loading runs none of the
    // library's own code is shown elsewhere: pnx_dll_binary checks that the entry point only
    // returns TRUE, and DllLoadCycles that loads and unloads leave every heap as it was.
    EXPECT_EQ(trace(), Trace{}) << "loading called Steam";
}

TEST_F(DllLoading, EveryOperationIsInItsSlot) {
    auto init = exported<InitFunction>(module, "tarvo_steam_init");
    ASSERT_NE(init, nullptr);
    standin_set_language("japanese");
    standin_put_file("a.sav", "abc", 3, 0x1'2345'6789LL);
    GameGateway* gateway = init();
    ASSERT_NE(gateway, nullptr);

    standin_trace_clear();
    EXPECT_STREQ(gateway->GetLanguage(), "japanese");
    EXPECT_TRUE(gateway->UnlockAchievement(0));
    EXPECT_FALSE(gateway->UnlockAchievement(7)) << "stats not yet received";
    EXPECT_EQ(trace(), Trace{});

    EXPECT_TRUE(gateway->IsCloudAvailable());
    EXPECT_EQ(gateway->GetCloudFileCount(), 1);
    int32_t size = -1;
    EXPECT_STREQ(gateway->GetCloudFileNameAndSize(0, &size), "a.sav");
    EXPECT_EQ(size, 3);
    EXPECT_EQ(gateway->GetCloudFileTimestamp("a.sav"), 0x1'2345'6789LL);
    EXPECT_TRUE(gateway->CloudFileWrite("b.sav", "xy", 2));
    char buffer[8] = {};
    EXPECT_EQ(gateway->CloudFileRead("b.sav", buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "xy");
    EXPECT_TRUE(gateway->CloudFileDelete("b.sav"));
    gateway->RefreshCloudInfo();
    gateway->RunCallbacks();
    EXPECT_EQ(
        trace(),
        (Trace{"SteamRemoteStorage", "IsCloudEnabledForApp", "IsCloudEnabledForAccount",
               "SteamRemoteStorage", "GetFileNameAndSize(0)", "SteamRemoteStorage",
               "GetFileTimestamp(a.sav)", "SteamRemoteStorage", "FileWrite(b.sav,2)",
               "SteamRemoteStorage", "FileRead(b.sav,8)", "SteamRemoteStorage", "FileDelete(b.sav)",
               "SteamRemoteStorage", "GetQuota", "GetFileCount", "SteamAPI_RunCallbacks"}));

    standin_trace_clear();
    gateway->Release();
    EXPECT_EQ(trace(),
              (Trace{"SteamAPI_Shutdown", "SteamAPI_UnregisterCallback(1103)",
                     "SteamAPI_UnregisterCallback(1102)", "SteamAPI_UnregisterCallback(1101)"}));
}

std::vector<unsigned char> versionInfo() {
    char path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(GetModuleHandleA("pnx.dll"), path, MAX_PATH);
    EXPECT_GT(length, 0u);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    EXPECT_GT(size, 0u) << "no version resource in " << path;
    std::vector<unsigned char> data(size);
    EXPECT_TRUE(GetFileVersionInfoA(path, 0, size, data.data()));
    return data;
}

std::string versionString(std::vector<unsigned char>& data, const char* key) {
    void* value = nullptr;
    UINT length = 0;
    std::string query = std::string("\\StringFileInfo\\000003a4\\") + key;
    if (!VerQueryValueA(data.data(), query.c_str(), &value, &length) || value == nullptr) {
        return "<missing>";
    }
    return static_cast<const char*>(value);
}

TEST_F(DllLoading, VersionResourceIsOnePointZero) {
    std::vector<unsigned char> data = versionInfo();
    ASSERT_FALSE(data.empty());

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);

    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(length, sizeof(Translation));
    EXPECT_EQ(translation->language, 0);
    EXPECT_EQ(translation->codePage, 932);

    EXPECT_EQ(versionString(data, "FileVersion"), "1,0,0,0");
    EXPECT_EQ(versionString(data, "ProductVersion"), "1,0,0,0");
    EXPECT_EQ(versionString(data, "OriginalFilename"), "pnx.dll");
}

// Every busy block of every heap of the process, counted and summed.
struct HeapCensus {
    std::size_t blocks = 0;
    std::size_t bytes = 0;
    bool operator==(const HeapCensus&) const = default;
};

std::ostream& operator<<(std::ostream& out, const HeapCensus& census) {
    return out << census.blocks << " blocks, " << census.bytes << " bytes";
}

HeapCensus takeHeapCensus() {
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    HeapCensus census;
    for (DWORD i = 0; i < count && i < 256; ++i) {
        HeapLock(heaps[i]);
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                ++census.blocks;
                census.bytes += entry.cbData;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return census;
}

// Loading and unloading pnx.dll runs nothing of the library's own and of no runtime linked
// into it: a thousand cycles leave every heap exactly as it was and call nothing in Steam.
TEST(DllLoadCycles, AThousandLoadsAndUnloadsLeaveEveryHeapAsItWas) {
    ASSERT_EQ(GetModuleHandleA("pnx.dll"), nullptr) << "another test left pnx.dll loaded";
    standin_reset();
    // One cycle first, for whatever the loader keeps the first time it sees a module.
    HMODULE module = LoadLibraryA("pnx.dll");
    ASSERT_NE(module, nullptr);
    FreeLibrary(module);

    const HeapCensus before = takeHeapCensus();
    for (int cycle = 0; cycle < 1000; ++cycle) {
        module = LoadLibraryA("pnx.dll");
        ASSERT_NE(module, nullptr) << "cycle " << cycle;
        FreeLibrary(module);
    }
    const HeapCensus after = takeHeapCensus();
    EXPECT_EQ(after, before);
    EXPECT_EQ(GetModuleHandleA("pnx.dll"), nullptr);
    EXPECT_EQ(trace(), Trace{});
}

// Release gives back everything a start took: a hundred sessions through the real pnx.dll, each
// a start with the stats and cloud requests and a pump, then Release, leave every heap of the
// process (msvcrt's, where pnx.dll's operator new and delete allocate, among them) with the
// same blocks and bytes as before. The stand-in records nothing meanwhile, so what it keeps
// between sessions does not grow.
TEST(DllSessions, AHundredStartsAndReleasesLeaveEveryHeapAsItWas) {
    standin_reset();
    standin_set_recording(0);
    standin_set_auto_stats_reply(1);
    HMODULE module = LoadLibraryA("pnx.dll");
    ASSERT_NE(module, nullptr);
    auto init = exported<InitFunction>(module, "tarvo_steam_init");
    ASSERT_NE(init, nullptr);
    auto session = [init] {
        GameGateway* gateway = init();
        if (gateway == nullptr) {
            return false;
        }
        gateway->RunCallbacks();
        gateway->Release();
        return true;
    };
    // One session first, for what the runtime and the C runtime keep once they are used.
    ASSERT_TRUE(session());

    const HeapCensus before = takeHeapCensus();
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_TRUE(session()) << "session " << cycle;
    }
    const HeapCensus after = takeHeapCensus();
    EXPECT_EQ(after, before);
    EXPECT_EQ(standin_registered_count(), 0);
    FreeLibrary(module);
    standin_reset();
}

} // namespace
