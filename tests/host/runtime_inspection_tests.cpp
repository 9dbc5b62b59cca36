// pnx-host inspect's file reader over PE images laid out here, byte by byte: the format checks,
// the export names, the version strings and the layout they lead to, and damaged or hostile
// files (truncated, tables pointing outside), which must be reported, never over-read.
#include "runtime_inspection.h"
#include "support/remote_storage_regions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A PE image with one section, .rdata, holding an export directory, its name table, the names
// and then any bytes a test adds. Only what the inspection reads is filled in.
struct ImageBuilder {
    uint16_t machine = kMachineI386;
    bool pe32Plus = false;
    bool dll = true;
    bool exportDirectory = true;
    std::vector<std::string> exports;
    std::string sectionTail;       // bytes after the names
    uint32_t virtualSizeExtra = 0; // mapped beyond the section's file data (zero-filled)

    static constexpr uint32_t kSectionRva = 0x1000;
    static constexpr std::size_t kSectionFileOffset = 0x200;
    // The export directory's entry in a PE32 image's optional header.
    static constexpr std::size_t kExportDirectoryField = 0x44 + 20 + 96;

    // Where the pieces landed, for tests that damage them.
    std::size_t sectionHeader = 0;
    std::size_t nameTable = 0;
    std::size_t sectionSize = 0;

    std::vector<unsigned char> build() {
        std::vector<unsigned char> image(kSectionFileOffset, 0);
        image[0] = 'M';
        image[1] = 'Z';
        const std::size_t peHeader = 0x40;
        put32(image, 0x3c, peHeader);
        std::memcpy(&image[peHeader], "PE\0\0", 4);
        const std::size_t coff = peHeader + 4;
        const uint16_t optionalSize = pe32Plus ? 240 : 224;
        put16(image, coff, machine);
        put16(image, coff + 2, 1);
        put16(image, coff + 16, optionalSize);
        put16(image, coff + 18, 0x0102 | (dll ? 0x2000 : 0));
        const std::size_t optional = coff + 20;
        put16(image, optional, pe32Plus ? 0x20b : 0x10b);
        const std::size_t directories = optional + (pe32Plus ? 112 : 96);
        put32(image, directories - 4, 16);
        sectionHeader = optional + optionalSize;

        // The section: directory (40 bytes), name table, names, the tail.
        std::vector<unsigned char> section(40, 0);
        nameTable = kSectionFileOffset + section.size();
        section.resize(section.size() + 4 * exports.size());
        std::size_t tableEntry = 40;
        for (const std::string& name : exports) {
            put32(section, tableEntry, kSectionRva + section.size());
            tableEntry += 4;
            section.insert(section.end(), name.begin(), name.end());
            section.push_back(0);
        }
        put32(section, 24, exports.size());
        put32(section, 32, kSectionRva + 40);
        section.insert(section.end(), sectionTail.begin(), sectionTail.end());
        sectionSize = section.size();

        if (exportDirectory) {
            put32(image, directories, kSectionRva);
            put32(image, directories + 4, 40);
        }
        std::memcpy(&image[sectionHeader], ".rdata", 6);
        put32(image, sectionHeader + 8, sectionSize + virtualSizeExtra);
        put32(image, sectionHeader + 12, kSectionRva);
        put32(image, sectionHeader + 16, sectionSize);
        put32(image, sectionHeader + 20, kSectionFileOffset);
        image.insert(image.end(), section.begin(), section.end());
        return image;
    }

    static void put16(std::vector<unsigned char>& bytes, std::size_t at, uint32_t value) {
        bytes.at(at) = static_cast<unsigned char>(value);
        bytes.at(at + 1) = static_cast<unsigned char>(value >> 8);
    }
    static void put32(std::vector<unsigned char>& bytes, std::size_t at, std::size_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
        }
    }
};

// The ten names pnx.dll imports, and the five plain accessors among them.
std::vector<std::string> allTen() { return {kImportedNames, kImportedNames + kImportedNameCount}; }
std::vector<std::string> accessors() {
    return {kImportedNames + kFirstAccessor, kImportedNames + kImportedNameCount};
}

// Inspects a copy in a buffer of exactly the image's size, so that reading one byte past the
// end is an AddressSanitizer error.
RuntimeInspection inspect(const std::vector<unsigned char>& image) {
    std::unique_ptr<unsigned char[]> exact(new unsigned char[image.size()]);
    if (!image.empty()) {
        std::memcpy(exact.get(), image.data(), image.size());
    }
    return inspectRuntime(exact.get(), image.size());
}

ImageBuilder runtimeExporting(std::vector<std::string> names) {
    ImageBuilder builder;
    builder.exports = std::move(names);
    return builder;
}

std::vector<std::string> with(std::vector<std::string> names,
                              const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

// --- Exports and format ---

// What a flat runtime exports of what the builds import: no SteamAPI_Init, no accessors.
// Spelled out here, not taken from kFlatNames, so that a name missing there shows.
std::vector<std::string> flatRuntime() {
    return {"SteamInternal_SteamAPI_Init",
            "SteamAPI_Shutdown",
            "SteamAPI_RunCallbacks",
            "SteamAPI_RegisterCallback",
            "SteamAPI_UnregisterCallback",
            "SteamAPI_GetHSteamUser",
            "SteamInternal_FindOrCreateUserInterface"};
}

TEST(RuntimeExports, TheTenAmongOthersCanHost) {
    auto image = runtimeExporting(with({"standin_reset", "SteamAPI_InitSafe"}, allTen())).build();
    const RuntimeInspection result = inspect(image);
    ASSERT_TRUE(result.readable()) << result.damage;
    EXPECT_FALSE(result.pe32Plus);
    EXPECT_TRUE(result.dll);
    EXPECT_EQ(result.machine, kMachineI386);
    EXPECT_TRUE(result.missingExports.empty());
    EXPECT_EQ(hostingProblem(result), "");
}

TEST(RuntimeExports, MissingNamesAreListedInTheContractsOrder) {
    struct Case {
        std::vector<std::string> exported;
        std::vector<std::string> missing;
        const char* problem;
    };
    const Case cases[] = {
        // A runtime of SDK 1.37 or later: the accessors moved into the game's code.
        {{"SteamAPI_Init", "SteamAPI_Shutdown", "SteamAPI_RunCallbacks",
          "SteamAPI_RegisterCallback", "SteamAPI_UnregisterCallback",
          "SteamAPI_ISteamUser_BLoggedOn"},
         accessors(),
         "no plain accessors (SteamUserStats, SteamRemoteStorage, SteamUser, SteamUtils, SteamApps "
         "not exported)"},
        // Names that only resemble the imported ones (case, prefix, suffix) do not count.
        {{"steamapps", "SteamApps2", "SteamAPI_Init", "SteamAPI_Shutdown", "SteamAPI_RunCallbacks",
          "SteamAPI_RegisterCallback", "SteamAPI_UnregisterCallback", "SteamUserStats",
          "SteamRemoteStorage", "SteamUser", "SteamUtils", "_SteamApps"},
         {"SteamApps"},
         "missing exports SteamApps"},
        {{"SteamApps", "SteamUtils", "SteamUser", "SteamRemoteStorage", "SteamAPI_Shutdown",
          "SteamAPI_RunCallbacks", "SteamAPI_RegisterCallback", "SteamAPI_UnregisterCallback"},
         {"SteamAPI_Init", "SteamUserStats"},
         "missing exports SteamAPI_Init, SteamUserStats"},
        // Five missing, but not the five accessors: one of them is left.
        {{"SteamAPI_Shutdown", "SteamAPI_RunCallbacks", "SteamAPI_RegisterCallback",
          "SteamAPI_UnregisterCallback", "SteamApps"},
         {"SteamAPI_Init", "SteamUserStats", "SteamRemoteStorage", "SteamUser", "SteamUtils"},
         "missing exports SteamAPI_Init, SteamUserStats, SteamRemoteStorage, SteamUser, "
         "SteamUtils"},
        {{},
         allTen(),
         "missing exports SteamAPI_Init, SteamAPI_Shutdown, SteamAPI_RunCallbacks, "
         "SteamAPI_RegisterCallback, SteamAPI_UnregisterCallback, SteamUserStats, "
         "SteamRemoteStorage, SteamUser, SteamUtils, SteamApps"},
    };
    for (const Case& testCase : cases) {
        const RuntimeInspection result = inspect(runtimeExporting(testCase.exported).build());
        ASSERT_TRUE(result.readable()) << result.damage;
        EXPECT_EQ(result.missingExports, testCase.missing) << testCase.problem;
        EXPECT_EQ(hostingProblem(result), testCase.problem);
    }
}

// Which build of pnx.dll a runtime hosts: the ten names, pnx.dll; the five SteamAPI_ functions and
// the three that reach the client without the accessors, sdk-1.37/pnx.dll; the flat start and
// getter without SteamAPI_Init, sdk-1.6x/pnx.dll (or its 64-bit twin); else none.
TEST(RuntimeExports, TheBuildThatFitsFollowsTheExports) {
    const std::vector<std::string> steamApi = {"SteamAPI_Init", "SteamAPI_Shutdown",
                                               "SteamAPI_RunCallbacks", "SteamAPI_RegisterCallback",
                                               "SteamAPI_UnregisterCallback"};
    const std::vector<std::string> client = {"SteamInternal_CreateInterface",
                                             "SteamAPI_GetHSteamUser", "SteamAPI_GetHSteamPipe"};
    struct Case {
        const char* what;
        std::vector<std::string> exported;
        const char* build;
    };
    const Case cases[] = {
        {"an accessor-era runtime", allTen(), "pnx.dll"},
        {"an accessor-era runtime that also has the client's", with(client, allTen()), "pnx.dll"},
        {"a runtime of SDK 1.37", with(client, steamApi), "sdk-1.37/pnx.dll"},
        {"no accessors, one of the three missing",
         with({"SteamInternal_CreateInterface", "SteamAPI_GetHSteamUser"}, steamApi), ""},
        {"the three, but a SteamAPI_ function missing",
         with(client, {"SteamAPI_Init", "SteamAPI_Shutdown", "SteamAPI_RunCallbacks",
                       "SteamAPI_RegisterCallback"}),
         ""},
        {"nothing", {}, ""},
        {"a flat runtime", with(flatRuntime(), client), "sdk-1.6x/pnx.dll"},
        {"the flat names without the getter",
         with({"SteamInternal_SteamAPI_Init", "SteamAPI_GetHSteamUser"},
              {"SteamAPI_Shutdown", "SteamAPI_RunCallbacks", "SteamAPI_RegisterCallback",
               "SteamAPI_UnregisterCallback"}),
         ""},
    };
    for (const Case& testCase : cases) {
        const RuntimeInspection result = inspect(runtimeExporting(testCase.exported).build());
        ASSERT_TRUE(result.readable()) << result.damage;
        EXPECT_EQ(fittingBuild(result), testCase.build) << testCase.what;
    }
}

// Only flat runtimes come in 64 bits here: the 64-bit flat build fits a 64-bit flat runtime,
// and nothing fits a 64-bit runtime of an earlier generation.
TEST(RuntimeExports, A64BitRuntimeFitsOnlyTheFlatBuild) {
    struct Case {
        const char* what;
        std::vector<std::string> exported;
        uint16_t machine;
        const char* build;
    };
    const Case cases[] = {
        {"a flat steam_api64.dll", flatRuntime(), 0x8664, "sdk-1.6x-x64/pnx.dll"},
        {"an earlier steam_api64.dll", allTen(), 0x8664, ""},
        {"the flat names on a PE32+ image marked i386", flatRuntime(), kMachineI386, ""},
    };
    for (const Case& testCase : cases) {
        ImageBuilder builder = runtimeExporting(testCase.exported);
        builder.pe32Plus = true;
        builder.machine = testCase.machine;
        const RuntimeInspection result = inspect(builder.build());
        ASSERT_TRUE(result.readable()) << result.damage;
        EXPECT_EQ(fittingBuild(result), testCase.build) << testCase.what;
    }
}

TEST(RuntimeExports, AnImageWithoutAnExportDirectoryExportsNothing) {
    ImageBuilder builder = runtimeExporting(allTen());
    builder.exportDirectory = false;
    const RuntimeInspection result = inspect(builder.build());
    ASSERT_TRUE(result.readable()) << result.damage;
    EXPECT_EQ(result.missingExports, allTen());
}

TEST(RuntimeFormat, OnlyA32BitI386DllCanHost) {
    struct Case {
        const char* what;
        bool pe32Plus;
        uint16_t machine;
        bool dll;
        const char* problem;
    };
    const Case cases[] = {
        {"steam_api64.dll", true, 0x8664, true,
         "a 64-bit (PE32+) image; pnx.dll is 32-bit and needs a 32-bit steam_api.dll"},
        // The PE32+ format alone decides, whatever the machine field says.
        {"PE32+ marked i386", true, kMachineI386, true,
         "a 64-bit (PE32+) image; pnx.dll is 32-bit and needs a 32-bit steam_api.dll"},
        {"ARM", false, 0x01c0, true, "built for machine 0x1c0, not i386 (0x14c)"},
        {"an EXE", false, kMachineI386, false, "an executable, not a DLL"},
    };
    for (const Case& testCase : cases) {
        ImageBuilder builder = runtimeExporting(allTen());
        builder.pe32Plus = testCase.pe32Plus;
        builder.machine = testCase.machine;
        builder.dll = testCase.dll;
        const RuntimeInspection result = inspect(builder.build());
        ASSERT_TRUE(result.readable()) << testCase.what << ": " << result.damage;
        EXPECT_EQ(result.pe32Plus, testCase.pe32Plus) << testCase.what;
        EXPECT_EQ(result.machine, testCase.machine) << testCase.what;
        // The 64-bit header's directories sit 16 bytes further on; they are read there.
        EXPECT_TRUE(result.missingExports.empty()) << testCase.what;
        EXPECT_EQ(hostingProblem(result), testCase.problem) << testCase.what;
    }
}

// --- Version strings and the layout ---

std::string nul(const std::string& text) { return text + std::string(1, '\0'); }

TEST(RuntimeVersions, TheRemoteStorageVersionPicksTheLayoutByTheLibrarysRule) {
    const std::string storage = "STEAMREMOTESTORAGE_INTERFACE_VERSION";
    struct Case {
        const char* what;
        std::string tail;
        std::vector<std::string> versions;
        char layout;
        LayoutChoice choice;
        const char* reason;
    };
    const Case cases[] = {
        {"one",
         "junk" + nul(storage + "013") + "more",
         {storage + "013"},
         'D',
         LayoutChoice::Told,
         "told by version 013"},
        {"repeated",
         nul(storage + "003") + "x" + nul(storage + "003"),
         {storage + "003"},
         'A',
         LayoutChoice::Told,
         "told by version 003"},
        {"B",
         nul(storage + "007"),
         {storage + "007"},
         'B',
         LayoutChoice::Told,
         "told by version 007"},
        {"two different",
         nul(storage + "012") + nul(storage + "007"),
         {storage + "007", storage + "012"},
         'C',
         LayoutChoice::Conflicting,
         "by default: the runtime holds different remote-storage versions (007, 012)"},
        {"none",
         nul("SteamUser018"),
         {"SteamUser018"},
         'C',
         LayoutChoice::NoneFound,
         "by default: the runtime holds no remote-storage version"},
        {"above the range",
         nul(storage + "014"),
         {storage + "014"},
         'C',
         LayoutChoice::OutOfRange,
         "by default: version 014 is outside 003-013"},
        {"below the range",
         nul(storage + "002"),
         {storage + "002"},
         'C',
         LayoutChoice::OutOfRange,
         "by default: version 002 is outside 003-013"},
        // Not version strings: no NUL after the digits, four digits, two digits.
        {"no NUL",
         storage + "013X" + nul(storage + "0130") + nul(storage + "13"),
         {},
         'C',
         LayoutChoice::NoneFound,
         "by default: the runtime holds no remote-storage version"},
    };
    for (const Case& testCase : cases) {
        ImageBuilder builder = runtimeExporting(allTen());
        builder.sectionTail = testCase.tail;
        const RuntimeInspection result = inspect(builder.build());
        ASSERT_TRUE(result.readable()) << testCase.what << ": " << result.damage;
        EXPECT_EQ(result.interfaceVersions, testCase.versions) << testCase.what;
        EXPECT_EQ(pnx::chooseRemoteStorageLayout(result.remoteStorage).name, testCase.layout)
            << testCase.what;
        EXPECT_EQ(howLayoutIsChosen(result.remoteStorage), testCase.choice) << testCase.what;
        EXPECT_EQ(layoutReason(result), testCase.reason) << testCase.what;
    }
}

// The library's table of regions, each the last bytes of the runtime's one section: inspect
// must tell the layout pnx.dll will use.
TEST(RuntimeVersions, EachRegionOfTheLibrarysTableGivesItsLayout) {
    for (const RemoteStorageRegion& region : remoteStorageRegions()) {
        SCOPED_TRACE(region.what);
        ImageBuilder builder = runtimeExporting(allTen());
        builder.sectionTail = region.bytes;
        const RuntimeInspection result = inspect(builder.build());
        ASSERT_TRUE(result.readable()) << result.damage;
        EXPECT_EQ(result.remoteStorage.onlyVersion(), region.version);
        EXPECT_EQ(pnx::chooseRemoteStorageLayout(result.remoteStorage).name, region.layout);
    }
}

TEST(RuntimeVersions, EveryInterfacesStringsAreListedOnceAndSorted) {
    ImageBuilder builder = runtimeExporting(allTen());
    builder.sectionTail = nul("SteamUtils007") + nul("STEAMUSERSTATS_INTERFACE_VERSION011") +
                          nul("SteamUser018") + nul("STEAMAPPS_INTERFACE_VERSION007") +
                          nul("STEAMREMOTESTORAGE_INTERFACE_VERSION013") + nul("SteamUser018") +
                          nul("SteamUser017") + nul("SteamUserStats") + nul("SteamUtils") +
                          nul("STEAMAPPS_INTERFACE_VERSION") + nul("SteamFriends015");
    const RuntimeInspection result = inspect(builder.build());
    ASSERT_TRUE(result.readable()) << result.damage;
    const std::vector<std::string> expected = {"STEAMAPPS_INTERFACE_VERSION007",
                                               "STEAMREMOTESTORAGE_INTERFACE_VERSION013",
                                               "STEAMUSERSTATS_INTERFACE_VERSION011",
                                               "SteamUser017",
                                               "SteamUser018",
                                               "SteamUtils007"};
    EXPECT_EQ(result.interfaceVersions, expected);
}

TEST(RuntimeVersions, AStringEndingTheFileDataIsEndedByTheZerosTheLoaderMapsAfterIt) {
    const std::string version = "STEAMREMOTESTORAGE_INTERFACE_VERSION013";
    for (const uint32_t extra : {0U, 1U, 0x1000U}) {
        ImageBuilder builder = runtimeExporting(allTen());
        builder.sectionTail = version; // the last bytes of the file, no NUL
        builder.virtualSizeExtra = extra;
        const RuntimeInspection result = inspect(builder.build());
        ASSERT_TRUE(result.readable()) << result.damage;
        EXPECT_EQ(result.remoteStorage.found(), extra > 0) << "mapped " << extra << " bytes more";
        EXPECT_EQ(result.interfaceVersions.size(), extra > 0 ? 1U : 0U);
    }
}

// --- Damaged and hostile files ---

TEST(RuntimeDamage, EveryTruncationIsReportedWithoutReadingPastTheEnd) {
    const std::vector<unsigned char> image = runtimeExporting(allTen()).build();
    ASSERT_TRUE(inspect(image).readable());
    for (std::size_t length = 0; length < image.size(); ++length) {
        const std::vector<unsigned char> cut(image.begin(),
                                             image.begin() + static_cast<std::ptrdiff_t>(length));
        const RuntimeInspection result = inspect(cut);
        EXPECT_FALSE(result.readable()) << "cut at " << length;
    }
}

TEST(RuntimeDamage, TruncationsNameWhatTheyCut) {
    ImageBuilder builder = runtimeExporting(allTen());
    const std::vector<unsigned char> image = builder.build();
    struct Case {
        std::size_t length;
        std::string damage;
    };
    const Case cases[] = {
        {0, "not a PE file (no MZ header)"},
        {63, "not a PE file (no MZ header)"},
        {66, "not a PE file (no PE signature at byte 64)"},
        {80, "truncated: the file header runs past the end of the file (80 bytes)"},
        {200, "truncated: the optional header runs past the end of the file (200 bytes)"},
        {builder.sectionHeader + 39,
         "truncated: the section table runs past the end of the file (" +
             std::to_string(builder.sectionHeader + 39) + " bytes)"},
        {image.size() - 1, "truncated: section 1 (.rdata)'s data runs past the end of the file (" +
                               std::to_string(image.size() - 1) + " bytes)"},
    };
    for (const Case& testCase : cases) {
        const std::vector<unsigned char> cut(
            image.begin(), image.begin() + static_cast<std::ptrdiff_t>(testCase.length));
        EXPECT_EQ(inspect(cut).damage, testCase.damage) << "cut at " << testCase.length;
    }
}

// What play reads of a game: its headers alone, from the first bytes of the file. A cut right
// after the optional header tells the format (though the file as a runtime is cut short); any
// shorter cut tells nothing and reads no byte past the buffer.
TEST(ImageHeaders, TheHeadersAloneTellTheFormat) {
    struct Case {
        const char* what;
        uint16_t machine;
        bool pe32Plus;
        bool dll;
    };
    const Case cases[] = {
        {"a 32-bit program", kMachineI386, false, false},
        {"a 64-bit program", kMachineAmd64, true, false},
        {"a 64-bit DLL", kMachineAmd64, true, true},
        {"a 32-bit DLL", kMachineI386, false, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ImageBuilder builder = runtimeExporting(allTen());
        builder.machine = testCase.machine;
        builder.pe32Plus = testCase.pe32Plus;
        builder.dll = testCase.dll;
        const std::vector<unsigned char> image = builder.build();
        for (std::size_t length = 0; length <= builder.sectionHeader; ++length) {
            std::unique_ptr<unsigned char[]> exact(new unsigned char[length]);
            std::memcpy(exact.get(), image.data(), length);
            const ImageHeaders headers = readImageHeaders(exact.get(), length);
            if (length < builder.sectionHeader) {
                EXPECT_FALSE(headers.readable()) << "cut at " << length;
                continue;
            }
            ASSERT_TRUE(headers.readable()) << headers.damage;
            EXPECT_EQ(headers.machine, testCase.machine);
            EXPECT_EQ(headers.pe32Plus, testCase.pe32Plus);
            EXPECT_EQ(headers.dll, testCase.dll);
            const std::vector<unsigned char> cut(
                image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_FALSE(inspect(cut).readable()) << "as a runtime, the cut file is whole";
        }
    }
}

TEST(RuntimeDamage, NotAPeFile) {
    const std::string text = "this is not a DLL\n" + std::string(100, ' ');
    EXPECT_EQ(inspect(std::vector<unsigned char>(text.begin(), text.end())).damage,
              "not a PE file (no MZ header)");
    // An MZ header whose PE header offset points past the end of the file.
    std::vector<unsigned char> image = runtimeExporting(allTen()).build();
    ImageBuilder::put32(image, 0x3c, 0xfffffffe);
    EXPECT_EQ(inspect(image).damage, "not a PE file (no PE signature at byte 4294967294)");
    image = runtimeExporting(allTen()).build();
    image[0x44 + 20] = 0x07; // optional header magic
    EXPECT_EQ(inspect(image).damage, "not a PE image (optional header magic 0x107)");
}

TEST(RuntimeDamage, ExportTablesPointingOutsideTheSectionDataAreReported) {
    // The ten names' image: its section spans RVA 0x1000 to 0x10fd (exclusive).
    ImageBuilder builder = runtimeExporting(allTen());
    const std::vector<unsigned char> image = builder.build();
    ASSERT_EQ(builder.sectionSize, 0xfdU);
    const std::size_t directoryField = ImageBuilder::kExportDirectoryField;
    const std::size_t sectionData = ImageBuilder::kSectionFileOffset;
    struct Case {
        const char* what;
        std::size_t field; // file offset of the 32-bit field changed
        uint32_t value;
        const char* damage;
    };
    const Case cases[] = {
        {"directory past the section", directoryField, 0x9000,
         "the export directory (RVA 0x9000) lies outside the file's section data"},
        {"directory before the section", directoryField, 0x10,
         "the export directory (RVA 0x10) lies outside the file's section data"},
        // Its 40 bytes start inside the section and end one byte past it.
        {"directory straddling the end", directoryField, 0x10fd - 39,
         "the export directory (RVA 0x10d6) lies outside the file's section data"},
        {"name table past the section", sectionData + 32, 0x7fff0000,
         "the export name table (10 names at RVA 0x7fff0000) lies outside the file's section data"},
        // Its ten entries (40 bytes) end one byte past the section.
        {"name table straddling the end", sectionData + 32, 0x10fd - 39,
         "the export name table (10 names at RVA 0x10d6) lies outside the file's section data"},
        {"a count no table holds", sectionData + 24, 0x40000000,
         "the export name table (1073741824 names at RVA 0x1028) lies outside the file's "
         "section data"},
        {"a name past the section", sectionData + 40 + std::size_t{4} * 3, 0xfffffff0,
         "export name 3 (RVA 0xfffffff0) does not end within the file's section data"},
        {"a name at the section's end", sectionData + 40 + std::size_t{4} * 9, 0x10fd,
         "export name 9 (RVA 0x10fd) does not end within the file's section data"},
    };
    for (const Case& testCase : cases) {
        std::vector<unsigned char> damaged = image;
        ImageBuilder::put32(damaged, testCase.field, testCase.value);
        EXPECT_EQ(inspect(damaged).damage, testCase.damage) << testCase.what;
    }
}

TEST(RuntimeDamage, AnExportNameRunningToTheEndOfTheFileIsReported) {
    // The last name is the last thing in the file; without its NUL it never ends.
    std::vector<unsigned char> image = runtimeExporting(allTen()).build();
    ASSERT_EQ(image.back(), 0);
    image.back() = 's';
    EXPECT_EQ(inspect(image).damage,
              "export name 9 (RVA 0x10f3) does not end within the file's section data");
}

TEST(RuntimeDamage, TablesEndingExactlyAtTheSectionsEndAreRead) {
    ImageBuilder builder = runtimeExporting({"SteamAPI_Init"});
    const std::vector<unsigned char> plain = builder.build();
    const std::size_t sectionData = ImageBuilder::kSectionFileOffset;
    const std::size_t tailRva = ImageBuilder::kSectionRva + builder.sectionSize;

    // The export directory, copied to the section's last 40 bytes and pointed at there.
    ImageBuilder directoryLast = builder;
    directoryLast.sectionTail.assign(plain.begin() + sectionData, plain.begin() + sectionData + 40);
    std::vector<unsigned char> image = directoryLast.build();
    ImageBuilder::put32(image, ImageBuilder::kExportDirectoryField, tailRva);
    RuntimeInspection result = inspect(image);
    ASSERT_TRUE(result.readable()) << result.damage;
    EXPECT_EQ(result.missingExports.size(), 9U);

    // The name table's one entry as the section's last four bytes.
    ImageBuilder tableLast = builder;
    tableLast.sectionTail.assign(plain.begin() + sectionData + 40,
                                 plain.begin() + sectionData + 44);
    image = tableLast.build();
    ImageBuilder::put32(image, sectionData + 32, tailRva);
    result = inspect(image);
    ASSERT_TRUE(result.readable()) << result.damage;
    EXPECT_EQ(result.missingExports.size(), 9U);
}

} // namespace
