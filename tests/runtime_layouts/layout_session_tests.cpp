// pnx.dll on every layout of ISteamRemoteStorage: the same game session against each build of
// the stand-in runtime (layouts A to D, each holding its interface version, and one holding none),
// loaded one after the other into this process. Each build calls a slot that pnx.dll must never
// reach a contract violation and stops the process, so a session that reaches the end with the
// right answers and the same recorded calls on all five proves that pnx.dll found each runtime's
// layout and called every method at its slot.
//
// This program links neither pnx.dll nor a runtime: both are loaded by path, the runtime first,
// so that pnx.dll's import of steam_api.dll binds to the build under test.
#include "support/achievement_identifiers.h"
#include "support/recorded_calls.h"
#include "support/remote_storage_regions.h"
#include "support/start_trace.h"

#include <gtest/gtest.h>
#include <pnx/steam_gateway.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string binFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

template <class Function> Function exported(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The stand-in's control exports that the session uses, from one loaded build.
struct Controls {
    void (*reset)();
    void (*setLanguage)(const char*);
    void (*setAchievement)(const char*, int, int, const char*, const char*);
    void (*setAutoStatsReply)(int);
    void (*putFile)(const char*, const void*, int32_t, int64_t);
    int32_t (*traceCount)();
    const char* (*traceEntry)(int32_t);
    int32_t (*violationCount)();
    const char* (*remoteStorageVersion)();

    explicit Controls(HMODULE runtime)
        : reset(exported<decltype(reset)>(runtime, "standin_reset")),
          setLanguage(exported<decltype(setLanguage)>(runtime, "standin_set_language")),
          setAchievement(exported<decltype(setAchievement)>(runtime, "standin_set_achievement")),
          setAutoStatsReply(
              exported<decltype(setAutoStatsReply)>(runtime, "standin_set_auto_stats_reply")),
          putFile(exported<decltype(putFile)>(runtime, "standin_put_file")),
          traceCount(exported<decltype(traceCount)>(runtime, "standin_trace_count")),
          traceEntry(exported<decltype(traceEntry)>(runtime, "standin_trace_entry")),
          violationCount(exported<decltype(violationCount)>(runtime, "standin_violation_count")),
          remoteStorageVersion(
              exported<decltype(remoteStorageVersion)>(runtime, "standin_remote_storage_version")) {
    }

    bool complete() const {
        return reset && setLanguage && setAchievement && setAutoStatsReply && putFile &&
               traceCount && traceEntry && violationCount && remoteStorageVersion;
    }
    Trace trace() const { return recorded(traceCount, traceEntry); }
};

struct Flavour {
    const char* folder;
    const char* version; // the interface version string the build holds, or null
};

constexpr std::array<Flavour, 5> kFlavours = {{
    {"layout-a", "STEAMREMOTESTORAGE_INTERFACE_VERSION003"},
    {"layout-b", "STEAMREMOTESTORAGE_INTERFACE_VERSION006"},
    {"layout-c", "STEAMREMOTESTORAGE_INTERFACE_VERSION010"},
    {"layout-d", "STEAMREMOTESTORAGE_INTERFACE_VERSION013"},
    {"unversioned", nullptr},
}};

constexpr int64_t kOldTimestamp = 0x1'0000'0002LL; // high half set: EDX:EAX must both arrive

// Every call the session makes, in order: a start that reaches the stats request and the cloud
// refresh, a pump that walks the 36 rows (only ACV_EVENT_06 is known to Steam), an unlock and
// each cloud operation, then the release.
Trace expectedSessionTrace() {
    Trace calls = fullStartTrace();
    calls.emplace_back("SteamAPI_RunCallbacks");
    for (const char* identifier : kAchievementIdentifiers) {
        calls.emplace_back("SteamUserStats");
        calls.push_back(std::string("GetAchievement(") + identifier + ")");
        if (std::strcmp(identifier, "ACV_EVENT_06") == 0) {
            calls.emplace_back("GetAchievementDisplayAttribute(ACV_EVENT_06,name)");
            calls.emplace_back("GetAchievementDisplayAttribute(ACV_EVENT_06,desc)");
        }
    }
    const Trace rest = {"SteamUserStats",
                        "SetAchievement(ACV_EVENT_06)",
                        "SteamUserStats",
                        "StoreStats",
                        "SteamRemoteStorage",
                        "IsCloudEnabledForApp",
                        "IsCloudEnabledForAccount",
                        "SteamRemoteStorage",
                        "GetFileNameAndSize(0)",
                        "SteamRemoteStorage",
                        "GetFileTimestamp(old.sav)",
                        "SteamRemoteStorage",
                        "FileWrite(new.sav,9)",
                        "SteamRemoteStorage",
                        "FileRead(new.sav,64)",
                        "SteamRemoteStorage",
                        "FileDelete(old.sav)",
                        "SteamRemoteStorage",
                        "GetQuota",
                        "GetFileCount",
                        "SteamAPI_Shutdown",
                        "SteamAPI_UnregisterCallback(1103)",
                        "SteamAPI_UnregisterCallback(1102)",
                        "SteamAPI_UnregisterCallback(1101)"};
    calls.insert(calls.end(), rest.begin(), rest.end());
    return calls;
}

// Loads one build of the runtime and pnx.dll over it; unloads both at the end.
class LoadedPair {
public:
    explicit LoadedPair(const std::string& runtimePath) {
        runtime = LoadLibraryA(runtimePath.c_str());
        if (runtime == nullptr) {
            error = "cannot load " + runtimePath + ": " + std::to_string(GetLastError());
            return;
        }
        pnx = LoadLibraryA((binFolder() + "pnx.dll").c_str());
        if (pnx == nullptr) {
            error = "cannot load pnx.dll: " + std::to_string(GetLastError());
        }
    }
    ~LoadedPair() {
        if (pnx != nullptr) {
            FreeLibrary(pnx);
        }
        if (runtime != nullptr) {
            FreeLibrary(runtime);
        }
    }
    LoadedPair(const LoadedPair&) = delete;
    LoadedPair& operator=(const LoadedPair&) = delete;

    HMODULE runtime = nullptr;
    HMODULE pnx = nullptr;
    std::string error;
};

struct SessionResult {
    Trace trace;
    std::string failure; // empty when every answer was right
};

void check(std::string& failure, bool ok, const std::string& what) {
    if (!ok && failure.empty()) {
        failure = what;
    }
}

SessionResult playSession(const Controls& steam, SteamGateway* (*init)()) {
    SessionResult result;
    std::string& failure = result.failure;
    steam.reset();
    steam.setLanguage("german");
    steam.setAchievement("ACV_EVENT_06", 1, 0, "Sixth event", "Reach the sixth event");
    steam.setAutoStatsReply(1);
    steam.putFile("old.sav", "12345", 5, kOldTimestamp);

    SteamGateway* gateway = init();
    if (gateway == nullptr) {
        result.failure = "tarvo_steam_init returned null";
        return result;
    }
    check(failure, std::strcmp(gateway->GetLanguage(), "german") == 0, "language");
    gateway->RunCallbacks();
    check(failure, gateway->UnlockAchievement(7), "UnlockAchievement(7) after the stats");
    check(failure, gateway->IsCloudAvailable(), "IsCloudAvailable");
    int32_t size = -1;
    const char* name = gateway->GetCloudFileNameAndSize(0, &size);
    check(failure, name != nullptr && std::strcmp(name, "old.sav") == 0 && size == 5,
          "GetCloudFileNameAndSize(0)");
    check(failure, gateway->GetCloudFileTimestamp("old.sav") == kOldTimestamp,
          "GetCloudFileTimestamp, all 64 bits");
    check(failure, gateway->CloudFileWrite("new.sav", "new bytes", 9), "CloudFileWrite");
    char buffer[64] = {};
    check(failure,
          gateway->CloudFileRead("new.sav", buffer, sizeof buffer) == 9 &&
              std::memcmp(buffer, "new bytes", 9) == 0,
          "CloudFileRead");
    check(failure, gateway->CloudFileDelete("old.sav"), "CloudFileDelete");
    gateway->RefreshCloudInfo();
    check(failure,
          gateway->GetCloudFileCount() == 1 && gateway->cloudTotalBytes == 1 << 20 &&
              gateway->cloudAvailableBytes == (1 << 20) - 9,
          "RefreshCloudInfo: one file of 9 bytes in 1 MiB");
    gateway->Release();
    result.trace = steam.trace();
    return result;
}

// Plays the session through the loaded pnx.dll: every answer right, the calls `expected`, and
// no call into a slot pnx.dll never uses.
void expectTheSession(const LoadedPair& loaded, const Controls& steam, const Trace& expected) {
    auto init = exported<SteamGateway* (*)()>(loaded.pnx, "tarvo_steam_init");
    ASSERT_NE(init, nullptr);
    const SessionResult result = playSession(steam, init);
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.trace, expected);
    EXPECT_EQ(steam.violationCount(), 0);
}

TEST(RuntimeLayouts, EveryLayoutRunsTheSameSession) {
    const Trace expected = expectedSessionTrace();
    for (const Flavour& flavour : kFlavours) {
        SCOPED_TRACE(flavour.folder);
        LoadedPair loaded(binFolder() + "runtimes\\" + flavour.folder + "\\steam_api.dll");
        ASSERT_EQ(loaded.error, "");
        ASSERT_EQ(GetModuleHandleA("steam_api.dll"), loaded.runtime)
            << "pnx.dll is bound to another steam_api.dll than the build under test";
        const Controls steam(loaded.runtime);
        ASSERT_TRUE(steam.complete());
        const char* version = steam.remoteStorageVersion();
        EXPECT_STREQ(version, flavour.version);
        expectTheSession(loaded, steam, expected);
    }
}

// --- The remote-storage version search through pnx.dll ---

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

uint32_t alignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// A copy of a stand-in's image that holds no version string of its own (each one's first letter
// is lowered) and `region` as a readable section of its own, exactly `region.size()` bytes long,
// after the others. Empty when the headers have no room for another section.
std::string withRegionSection(std::string image, const std::string& region) {
    const std::string prefix = remoteStorageVersionText("");
    for (std::size_t at = image.find(prefix); at != std::string::npos;
         at = image.find(prefix, at + 1)) {
        image[at] = 's';
    }
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, image.data(), sizeof dos);
    const auto ntOffset = static_cast<std::size_t>(dos.e_lfanew);
    IMAGE_NT_HEADERS32 nt;
    std::memcpy(&nt, image.data() + ntOffset, sizeof nt);
    const std::size_t tableOffset = ntOffset + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                    nt.FileHeader.SizeOfOptionalHeader;
    const WORD count = nt.FileHeader.NumberOfSections;
    const std::size_t newOffset = tableOffset + count * sizeof(IMAGE_SECTION_HEADER);
    if (newOffset + sizeof(IMAGE_SECTION_HEADER) > nt.OptionalHeader.SizeOfHeaders) {
        return {};
    }
    const uint32_t sectionAlignment = nt.OptionalHeader.SectionAlignment;
    const uint32_t fileAlignment = nt.OptionalHeader.FileAlignment;
    uint32_t end = nt.OptionalHeader.SizeOfHeaders;
    for (WORD i = 0; i < count; ++i) {
        IMAGE_SECTION_HEADER section;
        std::memcpy(&section, image.data() + tableOffset + i * sizeof section, sizeof section);
        end = std::max<uint32_t>(
            end, section.VirtualAddress +
                     alignUp(std::max<uint32_t>(section.Misc.VirtualSize, 1), sectionAlignment));
    }
    const auto regionSize = static_cast<uint32_t>(region.size());
    IMAGE_SECTION_HEADER added{};
    std::memcpy(added.Name, ".region", 8);
    added.Misc.VirtualSize = regionSize;
    added.VirtualAddress = alignUp(end, sectionAlignment);
    added.SizeOfRawData = alignUp(regionSize, fileAlignment);
    added.PointerToRawData = alignUp(static_cast<uint32_t>(image.size()), fileAlignment);
    added.Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;
    std::memcpy(&image[newOffset], &added, sizeof added);
    nt.FileHeader.NumberOfSections = static_cast<WORD>(count + 1);
    nt.OptionalHeader.SizeOfImage =
        added.VirtualAddress + alignUp(std::max<uint32_t>(regionSize, 1), sectionAlignment);
    nt.OptionalHeader.CheckSum = 0;
    std::memcpy(&image[ntOffset], &nt, sizeof nt);
    image.resize(added.PointerToRawData, '\0');
    image += region;
    image.resize(added.PointerToRawData + added.SizeOfRawData, '\0');
    return image;
}

// A wrong layout can call past the end of the stand-in's table and fault. The process then
// ends at once with exit status 3 and a line naming the region, rather than through the
// debugger Wine starts, whose exit status is not the test's to choose.
const char* regionPlayed = nullptr;

LONG WINAPI endOnFault(EXCEPTION_POINTERS* info) {
    std::printf("fault 0x%08lx while playing region \"%s\": pnx.dll chose another layout\n",
                static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                regionPlayed != nullptr ? regionPlayed : "?");
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

// pnx.dll finds the layout each region of the table gives when that region is a section of the
// runtime it was loaded with. Each region goes into the build of the stand-in laid out as that
// layout says (its own version string removed): a wrong choice sends a call to another method's
// slot, which the stand-in reports as a contract violation and stops the process on, or gives
// wrong answers and another trace.
TEST(RuntimeLayouts, EachRegionOfTheVersionTableGivesItsLayoutThroughPnxDll) {
    SetUnhandledExceptionFilter(endOnFault);
    const Trace expected = expectedSessionTrace();
    const std::string work = binFolder() + "regions";
    CreateDirectoryA(work.c_str(), nullptr);
    int row = 0;
    for (const RemoteStorageRegion& region : remoteStorageRegions()) {
        SCOPED_TRACE(region.what);
        const std::string folder =
            std::string("layout-") + static_cast<char>(region.layout - 'A' + 'a');
        const std::string image = readFile(binFolder() + "runtimes\\" + folder + "\\steam_api.dll");
        ASSERT_FALSE(image.empty()) << folder;
        const std::string patched = withRegionSection(image, region.bytes);
        ASSERT_FALSE(patched.empty()) << "no room for another section header";
        const std::string rowFolder = work + "\\row-" + std::to_string(row++);
        CreateDirectoryA(rowFolder.c_str(), nullptr);
        const std::string runtimePath = rowFolder + "\\steam_api.dll";
        ASSERT_TRUE(writeFile(runtimePath, patched)) << runtimePath;

        // A wrong layout may stop the process (a contract violation, or a slot past the end of
        // the table): the row is named first.
        std::printf("region %d: %s (layout %c)\n", row - 1, region.what, region.layout);
        std::fflush(stdout);
        regionPlayed = region.what;
        LoadedPair loaded(runtimePath);
        ASSERT_EQ(loaded.error, "");
        ASSERT_EQ(GetModuleHandleA("steam_api.dll"), loaded.runtime);
        const Controls steam(loaded.runtime);
        ASSERT_TRUE(steam.complete());
        expectTheSession(loaded, steam, expected);
    }
    SetUnhandledExceptionFilter(nullptr);
}

} // namespace
