// Cloud storage as the game and Steam see it: the calls each operation makes, the quota and
// file-count cache, byte-exact transfers and the two failure lines on the debugger output.
#include "support/debug_output.h"
#include "support/gateway_fixture.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A distinct negative starting value for the size out-parameter: a refused call that never writes
// the size leaves exactly -77, so any write at all shows as a different number.
constexpr int32_t kSizeSentinel = -77;

// The gateway's three cached cloud fields taken as one value; the defaulted == compares them
// member by member, so EXPECT_EQ reports the whole cache at once, printed by PrintTo below.
struct Cache {
    int32_t totalBytes;
    int32_t availableBytes;
    int32_t fileCount;
    bool operator==(const Cache&) const = default;
};

// Reads the public fields directly, calling no operation, so taking the cache adds nothing to the
// trace.
Cache cacheOf(const SteamGateway* gateway) {
    return {gateway->cloudTotalBytes, gateway->cloudAvailableBytes, gateway->cloudFileCount};
}

// What the library keeps of a quota size the stand-in was given. The flat build
// takes remote storage 016's sizes in 64 bits, where a negative size arrives sign-extended, far
// above what 32 bits hold: that build keeps the largest size it can, never a negative one.
constexpr int32_t keptSize(int32_t given) {
#if defined(PNX_QUOTA_IN_64_BITS)
    // Under the rule above, both -1 and INT32_MIN are kept as INT32_MAX here, while 0 stays 0, so
    // a zero quota still counts as no quota.
    return given < 0 ? INT32_MAX : given;
#else
    // The 32-bit build keeps the size as given, so -1 stays -1 and the cache can hold negative
    // sizes.
    return given;
#endif
}

// Only the two byte sizes go through keptSize; the file count is not a quota size, so a count of
// -4 is expected unchanged in both builds.
Cache keptCache(const Cache& given) {
    return {keptSize(given.totalBytes), keptSize(given.availableBytes), given.fileCount};
}

// GoogleTest finds a value's printer by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const Cache& cache, std::ostream* out) {
    *out << "{total " << cache.totalBytes << ", available " << cache.availableBytes << ", files "
         << cache.fileCount << "}";
}

// Files in Steam's name order: a.sav (4 bytes), b.sav (7), c.sav (1).
void putThreeFiles() {
    // Sizes 4, 7 and 1 and timestamps 100, 200 and 300 differ per file, so any answer shows which
    // file it came from.
    standin_put_file("a.sav", "AAAA", 4, 100);
    standin_put_file("b.sav", "BBBBBBB", 7, 200);
    standin_put_file("c.sav", "C", 1, 300);
}

// Every line a test sends to the debugger output must be checked and consumed by that test
// (consumeDebugOutput); anything left over at the end fails it.
class CloudTest : public GatewayTest {
protected:
    // The capture is cleared after the base setup, so anything sent before the test body is not
    // counted against the test.
    void SetUp() override {
        GatewayTest::SetUp();
        clearDebugOutput();
    }
    // The leftover check comes before the base teardown, so lines sent during that teardown are
    // not counted against the test.
    void TearDown() override {
        EXPECT_EQ(debugOutput(), Lines{}) << "nothing else reaches the debugger output";
        GatewayTest::TearDown();
    }

    // Hands back the captured lines and clears them, so a later call sees only newer lines; a test
    // that expects lines must consume them here or TearDown fails on them.
    static Lines consumeDebugOutput() {
        Lines lines = debugOutput();
        clearDebugOutput();
        return lines;
    }

private:
    // Natively the capture is empty (the stand-in keeps the text), hence unused there.
    [[maybe_unused]] DebugOutputCapture capture_;
};

// The gateway's cloud operations, each written once and answering with its result as text, so
// that a row of a table can hold any of them with the arguments it is called with.
using Operation = std::function<std::string(SteamGateway*)>;

// Each factory returns a lambda that turns the result into text, with bools as "0" or "1", so
// every table row compares a single string.
Operation isCloudAvailable() {
    return [](SteamGateway* target) {
        return std::to_string(static_cast<int>(target->IsCloudAvailable()));
    };
}
// The cache after the refresh: total bytes, available bytes, file count.
Operation refreshCloudInfo() {
    // RefreshCloudInfo answers nothing, so the lambda reports the cache it left, joined with
    // commas.
    return [](SteamGateway* target) {
        target->RefreshCloudInfo();
        const Cache cache = cacheOf(target);
        return std::to_string(cache.totalBytes) + "," + std::to_string(cache.availableBytes) + "," +
               std::to_string(cache.fileCount);
    };
}
// Reads the count and nothing else; the table expects no calls for it, because the count comes
// only from the cache.
Operation getCloudFileCount() {
    return [](SteamGateway* target) { return std::to_string(target->GetCloudFileCount()); };
}
// The name (or "<null>") and the size written, which starts as kSizeSentinel.
Operation getCloudFileNameAndSize(int32_t index) {
    // With the size preset to the sentinel, a refusal reads as "<null>,-77".
    return [index](SteamGateway* target) {
        int32_t size = kSizeSentinel;
        const char* name = target->GetCloudFileNameAndSize(index, &size);
        return std::string(name != nullptr ? name : "<null>") + "," + std::to_string(size);
    };
}
// The name is captured as a pointer, so the string must outlive the operation; the tables pass
// string literals.
Operation getCloudFileTimestamp(const char* name) {
    return [name](SteamGateway* target) {
        return std::to_string(target->GetCloudFileTimestamp(name));
    };
}
// Writes three bytes.
Operation cloudFileWrite(const char* name) {
    // The trace records the size passed, so this row shows up as FileWrite(name,3).
    return [name](SteamGateway* target) {
        const std::array<unsigned char, 3> data = {1, 2, 3};
        return std::to_string(static_cast<int>(target->CloudFileWrite(name, data.data(), 3)));
    };
}
// Reads into a buffer of 16 bytes.
Operation cloudFileRead(const char* name) {
    // Asks for the buffer's full 16 bytes; the answer is the byte count reported back, for example
    // 7 for b.sav.
    return [name](SteamGateway* target) {
        std::array<unsigned char, 16> buffer{};
        return std::to_string(target->CloudFileRead(name, buffer.data(), 16));
    };
}
Operation cloudFileDelete(const char* name) {
    return [name](SteamGateway* target) {
        return std::to_string(static_cast<int>(target->CloudFileDelete(name)));
    };
}

// One row: a label for SCOPED_TRACE, the operation, its expected text and the calls that must have
// been traced, in order.
struct OperationCase {
    const char* label;
    Operation call;
    std::string result;
    Trace calls;
};

TEST_F(CloudTest, EachOperationMakesItsCallsInOrder) {
    // The expected texts follow from putThreeFiles: 1048564 available is 1048576 less the 12 bytes
    // of the three files (4+7+1), and b.sav at index 1 has 7 bytes and timestamp 200.
    const OperationCase cases[] = {
        {"IsCloudAvailable",
         isCloudAvailable(),
         "1",
         {"SteamRemoteStorage", "IsCloudEnabledForApp", "IsCloudEnabledForAccount"}},
        {"RefreshCloudInfo",
         refreshCloudInfo(),
         "1048576,1048564,3",
         {"SteamRemoteStorage", "GetQuota", "GetFileCount"}},
        {"GetCloudFileCount", getCloudFileCount(), "3", {}},
        {"GetCloudFileNameAndSize",
         getCloudFileNameAndSize(1),
         "b.sav,7",
         {"SteamRemoteStorage", "GetFileNameAndSize(1)"}},
        {"GetCloudFileTimestamp",
         getCloudFileTimestamp("b.sav"),
         "200",
         {"SteamRemoteStorage", "GetFileTimestamp(b.sav)"}},
        {"CloudFileWrite",
         cloudFileWrite("new.sav"),
         "1",
         {"SteamRemoteStorage", "FileWrite(new.sav,3)"}},
        {"CloudFileRead",
         cloudFileRead("b.sav"),
         "7",
         {"SteamRemoteStorage", "FileRead(b.sav,16)"}},
        {"CloudFileDelete",
         cloudFileDelete("a.sav"),
         "1",
         {"SteamRemoteStorage", "FileDelete(a.sav)"}},
    };
    for (const OperationCase& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        standin_reset();
        putThreeFiles();
        SteamGateway* gateway = start();
        EXPECT_EQ(testCase.call(gateway), testCase.result);
        EXPECT_EQ(trace(), testCase.calls);
        // Each row's gateway is released before the next reset.
        gateway->Release();
    }
}

TEST_F(CloudTest, WithoutRemoteStorageEveryOperationFailsAndLogsNothing) {
    putThreeFiles();
    SteamGateway* gateway = start();
    ASSERT_EQ(gateway->cloudFileCount, 3);
    // The interface is removed only after a successful start, so the cache still holds a count of
    // 3; index 0 is therefore within the cached count, yet the call still answers null.
    standin_set_interface_present(STANDIN_REMOTE_STORAGE, 0);

    // Every row traces only the interface lookup. RefreshCloudInfo comes last because it zeroes
    // the cache to "0,0,0"; placed earlier, the name row would be refused by the bound instead.
    const OperationCase cases[] = {
        {"IsCloudAvailable", isCloudAvailable(), "0", {"SteamRemoteStorage"}},
        {"GetCloudFileNameAndSize, index within the cached count",
         getCloudFileNameAndSize(0),
         "<null>," + std::to_string(kSizeSentinel),
         {"SteamRemoteStorage"}},
        {"GetCloudFileTimestamp", getCloudFileTimestamp("a.sav"), "0", {"SteamRemoteStorage"}},
        {"CloudFileWrite", cloudFileWrite("a.sav"), "0", {"SteamRemoteStorage"}},
        {"CloudFileRead", cloudFileRead("a.sav"), "0", {"SteamRemoteStorage"}},
        {"CloudFileDelete", cloudFileDelete("a.sav"), "0", {"SteamRemoteStorage"}},
        {"RefreshCloudInfo", refreshCloudInfo(), "0,0,0", {"SteamRemoteStorage"}},
    };
    for (const OperationCase& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // Only the trace is cleared, so one gateway and the same files serve every row.
        standin_trace_clear();
        EXPECT_EQ(testCase.call(gateway), testCase.result);
        EXPECT_EQ(trace(), testCase.calls);
    }
    EXPECT_EQ(standin_file_size("a.sav"), 4) << "nothing reached the files";
}

TEST_F(CloudTest, IsCloudAvailableAsksBothSwitchesThenChecksTheCachedQuota) {
    struct Case {
        const char* label;
        bool forApp;
        bool forAccount;
        int32_t totalBytes;
        bool available;
    };
    // Availability needs a total above zero. In the 64-bit build the negative rows become
    // INT32_MAX and count as available; in the 32-bit build they stay negative and do not.
    const Case cases[] = {
        {"both on, quota", true, true, 1 << 20, true},
        {"both on, one byte", true, true, 1, true},
        {"app off", false, true, 1 << 20, false},
        {"account off", true, false, 1 << 20, false},
        {"both off", false, false, 1 << 20, false},
        {"both on, quota 0", true, true, 0, false},
        {"both on, quota -1", true, true, -1, keptSize(-1) > 0},
        {"both on, most negative quota", true, true, INT32_MIN, keptSize(INT32_MIN) > 0},
    };
    SteamGateway* gateway = start();
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        standin_set_quota(testCase.totalBytes, 0);
        gateway->RefreshCloudInfo();
        standin_set_cloud_enabled(static_cast<int>(testCase.forApp),
                                  static_cast<int>(testCase.forAccount));
        standin_trace_clear();
        EXPECT_EQ(gateway->IsCloudAvailable(), testCase.available);
        // Both switches are asked in every row, even with the app switch off, and checking the
        // quota adds no call.
        EXPECT_EQ(trace(), (Trace{"SteamRemoteStorage", "IsCloudEnabledForApp",
                                  "IsCloudEnabledForAccount"}));
    }
}

TEST_F(CloudTest, IsCloudAvailableUsesTheQuotaOfTheLastRefresh) {
    SteamGateway* gateway = start(); // quota 1 MiB cached
    // A quota of 0 without a refresh: the cache still holds the 1 MiB from start, so the answer
    // stays true.
    standin_set_quota(0, 0);
    EXPECT_TRUE(gateway->IsCloudAvailable()) << "the quota is not asked afresh";
    gateway->RefreshCloudInfo();
    EXPECT_FALSE(gateway->IsCloudAvailable());

    standin_set_quota(4096, 4096);
    EXPECT_FALSE(gateway->IsCloudAvailable());
    gateway->RefreshCloudInfo();
    EXPECT_TRUE(gateway->IsCloudAvailable());
}

TEST_F(CloudTest, RefreshStoresWhatGetQuotaWroteWhateverItAnswers) {
    struct Case {
        const char* label;
        bool quotaWrites;
        int64_t quotaResult;
        int32_t fileCount;
        Cache stored;
    };
    // The second row shows sizes written under a false answer are still stored. The third and
    // fourth expect 0 rather than the earlier 777 and 555 when GetQuota writes nothing. The last
    // row goes through keptCache: in the 64-bit build -1 and -2 become INT32_MAX.
    const Case cases[] = {
        {"GetQuota true", true, 1, 3, {5000, 1200, 3}},
        {"GetQuota false but wrote", true, 0, 3, {5000, 1200, 3}},
        {"GetQuota false, wrote nothing", false, 0, 2, {0, 0, 2}},
        {"GetQuota true, wrote nothing", false, 1, 0, {0, 0, 0}},
        {"negative answers kept signed (as 32-bit sizes)", true, 1, -4, {-1, -2, -4}},
    };
    SteamGateway* gateway = start();
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // A filled cache first, so that leftovers would show.
        standin_set_quota_writes(1);
        standin_clear_forced_results();
        standin_set_quota(777, 555);
        // A count of 9 in the filled cache means a row whose count failed to update would show 9,
        // not its own count.
        standin_force_result("GetFileCount", 9);
        gateway->RefreshCloudInfo();
        ASSERT_EQ(cacheOf(gateway), (Cache{777, 555, 9}));

        standin_set_quota(testCase.stored.totalBytes, testCase.stored.availableBytes);
        standin_set_quota_writes(static_cast<int>(testCase.quotaWrites));
        standin_force_result("GetQuota", testCase.quotaResult);
        standin_force_result("GetFileCount", testCase.fileCount);
        standin_trace_clear();
        gateway->RefreshCloudInfo();
        // The expectation passes through the build's size rule, so one table serves both builds.
        EXPECT_EQ(cacheOf(gateway), keptCache(testCase.stored));
        EXPECT_EQ(trace(), (Trace{"SteamRemoteStorage", "GetQuota", "GetFileCount"}));
    }
}

TEST_F(CloudTest, RefreshOnAGatewayWhoseStartFailedClearsTheCacheAndAsksNothing) {
    putThreeFiles();
    SteamGateway* gateway = start();
    ASSERT_EQ(gateway->cloudFileCount, 3);
    ASSERT_GT(gateway->cloudTotalBytes, 0);

    // A second start that fails returns null and marks the existing gateway not started, leaving
    // its cache as it was.
    standin_set_init_result(0);
    ASSERT_EQ(tarvo_steam_init(), nullptr);
    ASSERT_FALSE(gateway->started);
    EXPECT_EQ(gateway->cloudFileCount, 3) << "a failed start leaves the cache";
    standin_trace_clear();
    // A refresh on a gateway that is not started zeroes all three fields and makes no call, not
    // even the interface lookup.
    gateway->RefreshCloudInfo();
    EXPECT_EQ(cacheOf(gateway), (Cache{0, 0, 0}));
    EXPECT_EQ(trace(), Trace{});
}

TEST_F(CloudTest, FileCountComesFromTheCacheOnly) {
    putThreeFiles();
    SteamGateway* gateway = start();
    // The forced count of 42 reaches the gateway only through a refresh; until then the count
    // stays the 3 cached at start.
    standin_force_result("GetFileCount", 42);
    EXPECT_EQ(gateway->GetCloudFileCount(), 3);
    gateway->RefreshCloudInfo();
    standin_trace_clear();
    EXPECT_EQ(gateway->GetCloudFileCount(), 42);
    EXPECT_EQ(trace(), Trace{});
}

TEST_F(CloudTest, FileNameAndSizeIsBoundedByTheCachedCount) {
    struct Case {
        int32_t index;
        bool passSize;
        const char* name; // null: the operation answers null
        int32_t size;
        Trace calls;
    };
    // Indexes 3 and INT32_MAX are at or past the cached count of 3 and are refused after the
    // lookup. In every refused row the size stays at the sentinel.
    const Case cases[] = {
        {0, true, "a.sav", 4, {"SteamRemoteStorage", "GetFileNameAndSize(0)"}},
        {2, true, "c.sav", 1, {"SteamRemoteStorage", "GetFileNameAndSize(2)"}},
        {3, true, nullptr, kSizeSentinel, {"SteamRemoteStorage"}},
        {INT32_MAX, true, nullptr, kSizeSentinel, {"SteamRemoteStorage"}},
        // Negative indexes and a missing size pointer are refused before anything is asked.
        {-1, true, nullptr, kSizeSentinel, {}},
        {INT32_MIN, true, nullptr, kSizeSentinel, {}},
        {0, false, nullptr, kSizeSentinel, {}},
    };
    putThreeFiles();
    SteamGateway* gateway = start();
    for (const Case& testCase : cases) {
        SCOPED_TRACE("index " + std::to_string(testCase.index) +
                     (testCase.passSize ? "" : ", no size pointer"));
        int32_t size = kSizeSentinel;
        standin_trace_clear();
        const char* name =
            gateway->GetCloudFileNameAndSize(testCase.index, testCase.passSize ? &size : nullptr);
        // An expected null is compared as a pointer; otherwise the text is compared.
        if (testCase.name == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            EXPECT_STREQ(name, testCase.name);
        }
        EXPECT_EQ(size, testCase.size);
        EXPECT_EQ(trace(), testCase.calls);
    }
}

TEST_F(CloudTest, NoFilesMeansNoFileNameAtIndexZero) {
    SteamGateway* gateway = start();
    ASSERT_EQ(gateway->GetCloudFileCount(), 0);
    int32_t size = kSizeSentinel;
    // With no files the cached count is 0, so index 0 is already past it: refused after the
    // lookup, with the size untouched.
    EXPECT_EQ(gateway->GetCloudFileNameAndSize(0, &size), nullptr);
    EXPECT_EQ(size, kSizeSentinel);
    EXPECT_EQ(trace(), Trace{"SteamRemoteStorage"});
}

TEST_F(CloudTest, WritesAndDeletesLeaveTheCacheStaleUntilRefresh) {
    standin_put_file("a.sav", "AAAA", 4, 100);
    standin_put_file("b.sav", "BBBBBBB", 7, 200);
    SteamGateway* gateway = start();
    const Cache before = cacheOf(gateway);
    ASSERT_EQ(before.fileCount, 2);

    // sizeof counts the terminating NUL, so the 8 characters of "new file" make 9 bytes, later
    // expected as c.sav's size and as the drop in available bytes.
    const char data[] = "new file";
    ASSERT_TRUE(gateway->CloudFileWrite("c.sav", data, sizeof data));
    EXPECT_EQ(cacheOf(gateway), before);
    EXPECT_EQ(gateway->GetCloudFileCount(), 2);
    int32_t size = kSizeSentinel;
    standin_trace_clear();
    // Index 2 is refused while the cached count is still 2, although three files now exist.
    EXPECT_EQ(gateway->GetCloudFileNameAndSize(2, &size), nullptr);
    EXPECT_EQ(trace(), Trace{"SteamRemoteStorage"}) << "the old count still bounds the index";

    gateway->RefreshCloudInfo();
    EXPECT_EQ(gateway->GetCloudFileCount(), 3);
    // After the refresh, the available bytes fall by c.sav's 9 bytes.
    EXPECT_EQ(gateway->cloudAvailableBytes, before.availableBytes - int32_t{sizeof data});
    EXPECT_STREQ(gateway->GetCloudFileNameAndSize(2, &size), "c.sav");
    EXPECT_EQ(size, int32_t{sizeof data});

    ASSERT_TRUE(gateway->CloudFileDelete("a.sav"));
    ASSERT_TRUE(gateway->CloudFileDelete("b.sav"));
    std::array<char, 16> buffer{};
    ASSERT_GT(gateway->CloudFileRead("c.sav", buffer.data(), 16), 0);
    // Two deletes and a read leave the cached count at 3; only the refresh brings it down to 1.
    EXPECT_EQ(gateway->GetCloudFileCount(), 3);
    gateway->RefreshCloudInfo();
    EXPECT_EQ(gateway->GetCloudFileCount(), 1);
}

TEST_F(CloudTest, RoundTripKeepsEveryByteAndPassesPointersThrough) {
    // Every byte value 0 to 255 appears once, so a dropped, altered or terminating byte such as 0
    // shows in the memcmp.
    std::array<unsigned char, 256> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<unsigned char>(i);
    }
    static const char name[] = "every_byte.bin";
    SteamGateway* gateway = start();

    ASSERT_TRUE(gateway->CloudFileWrite(name, data.data(), 256));
    EXPECT_EQ(standin_last_name_pointer(), name);
    EXPECT_EQ(standin_last_data_pointer(), data.data());
    ASSERT_EQ(standin_file_size(name), 256);
    EXPECT_EQ(std::memcmp(standin_file_data(name), data.data(), 256), 0);

    std::array<unsigned char, 300> buffer{};
    // The buffer is larger than the file and filled with 0xEE, so any write past the 256 bytes
    // read shows; the trace confirms that 300 was passed as the size.
    buffer.fill(0xEE);
    EXPECT_EQ(gateway->CloudFileRead(name, buffer.data(), 300), 256);
    EXPECT_EQ(standin_last_name_pointer(), name);
    EXPECT_EQ(standin_last_data_pointer(), buffer.data());
    EXPECT_EQ(std::memcmp(buffer.data(), data.data(), 256), 0);
    for (std::size_t i = 256; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " past what Steam returned";
    }
    EXPECT_EQ(trace(), (Trace{"SteamRemoteStorage", "FileWrite(every_byte.bin,256)",
                              "SteamRemoteStorage", "FileRead(every_byte.bin,300)"}));
}

TEST_F(CloudTest, TimestampKeepsAllSixtyFourBits) {
    SteamGateway* gateway = start();
    // These values have bits above the low 32, a top half of 0x7FFFFFFF over a low half of 1, and
    // a sign, so truncation to 32 bits or a lost sign would change the answer.
    for (int64_t timestamp : {int64_t{0x123456789ABCDEF0}, int64_t{0x100000000},
                              int64_t{0x7FFFFFFF00000001}, int64_t{-2}}) {
        SCOPED_TRACE(timestamp);
        standin_put_file("stamped.sav", "x", 1, timestamp);
        EXPECT_EQ(gateway->GetCloudFileTimestamp("stamped.sav"), timestamp);
    }
}

TEST_F(CloudTest, ReadReturnsEveryNonZeroAnswerUnchangedWithoutLogging) {
    SteamGateway* gateway = start();
    std::array<char, 8> buffer{};
    // Negative, extreme and ordinary answers all pass through unchanged and unlogged; only an
    // answer of 0 logs, as the next test shows.
    for (int32_t answer : {-1, 1, 8, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(answer);
        standin_force_result("FileRead", answer);
        EXPECT_EQ(gateway->CloudFileRead("a.sav", buffer.data(), 8), answer);
    }
    EXPECT_EQ(consumeDebugOutput(), Lines{});
}

TEST_F(CloudTest, FailedWriteAndReadEachSendOneExactLine) {
    SteamGateway* gateway = start();
    const char data[] = "payload";
    std::array<char, 8> buffer{};

    // A forced 0 fails the write, which must send exactly one line, trailing newline included.
    standin_force_result("FileWrite", 0);
    EXPECT_FALSE(gateway->CloudFileWrite("a.sav", data, 7));
    EXPECT_EQ(consumeDebugOutput(), Lines{"Steam::FileWrite failed.\n"});

    // A read that finds no file is Steam answering 0 on its own.
    EXPECT_EQ(gateway->CloudFileRead("missing.sav", buffer.data(), 8), 0);
    EXPECT_EQ(consumeDebugOutput(), Lines{"Steam::FileRead failed.\n"});

    EXPECT_EQ(trace(), (Trace{"SteamRemoteStorage", "FileWrite(a.sav,7)", "SteamRemoteStorage",
                              "FileRead(missing.sav,8)"}));
}

TEST_F(CloudTest, SuccessesAndFailedDeletesLogNothing) {
    SteamGateway* gateway = start();
    const char data[] = "payload";
    std::array<char, 8> buffer{};
    EXPECT_TRUE(gateway->CloudFileWrite("a.sav", data, 7));
    EXPECT_EQ(gateway->CloudFileRead("a.sav", buffer.data(), 8), 7);
    EXPECT_TRUE(gateway->CloudFileDelete("a.sav"));
    // Deleting the same file twice fails the second time, yet a failed delete sends no line,
    // unlike a failed write or read.
    EXPECT_FALSE(gateway->CloudFileDelete("a.sav"));
    EXPECT_EQ(consumeDebugOutput(), Lines{});
}

TEST_F(CloudTest, NullNamesAndBuffersAreRefusedBeforeSteam) {
    std::array<char, 8> buffer{};
    const char data[] = "payload";
    // Every row expects an empty trace: null names and buffers of nonzero size are refused before
    // even the interface lookup, with nothing logged.
    const OperationCase cases[] = {
        {"write, null name",
         [&data](SteamGateway* target) {
             return std::to_string(static_cast<int>(target->CloudFileWrite(nullptr, data, 7)));
         },
         "0",
         {}},
        {"write, null data",
         [](SteamGateway* target) {
             return std::to_string(static_cast<int>(target->CloudFileWrite("a.sav", nullptr, 7)));
         },
         "0",
         {}},
        {"read, null name",
         [&buffer](SteamGateway* target) {
             return std::to_string(target->CloudFileRead(nullptr, buffer.data(), 8));
         },
         "0",
         {}},
        {"read, null buffer",
         [](SteamGateway* target) {
             return std::to_string(target->CloudFileRead("a.sav", nullptr, 8));
         },
         "0",
         {}},
        {"delete, null name",
         [](SteamGateway* target) {
             return std::to_string(static_cast<int>(target->CloudFileDelete(nullptr)));
         },
         "0",
         {}},
        {"timestamp, null name",
         [](SteamGateway* target) {
             return std::to_string(target->GetCloudFileTimestamp(nullptr));
         },
         "0",
         {}},
    };
    SteamGateway* gateway = start();
    for (const OperationCase& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        standin_trace_clear();
        EXPECT_EQ(testCase.call(gateway), testCase.result);
        EXPECT_EQ(trace(), testCase.calls);
        EXPECT_EQ(consumeDebugOutput(), Lines{});
    }
}

// With size 0 there are no bytes behind the pointer: a null one is Steam's to judge, so the call
// reaches it and its answer comes back as for any other buffer.
TEST_F(CloudTest, NullPointersOfSizeZeroReachSteam) {
    SteamGateway* gateway = start();
    // a.sav is added after start, so it is missing from the cached count; reads go by name and
    // reach it anyway.
    standin_put_file("a.sav", "AAAA", 4, 100);

    standin_trace_clear();
    EXPECT_TRUE(gateway->CloudFileWrite("empty.sav", nullptr, 0));
    EXPECT_EQ(trace(), (Trace{"SteamRemoteStorage", "FileWrite(empty.sav,0)"}));
    EXPECT_EQ(consumeDebugOutput(), Lines{});

    // The stand-in, as Steam, reads nothing into no buffer and answers 0: that is a failed read.
    standin_trace_clear();
    // A 0 answer is logged as a failed read, even with nothing asked for.
    EXPECT_EQ(gateway->CloudFileRead("a.sav", nullptr, 0), 0);
    EXPECT_EQ(trace(), (Trace{"SteamRemoteStorage", "FileRead(a.sav,0)"}));
    EXPECT_EQ(consumeDebugOutput(), Lines{"Steam::FileRead failed.\n"});

    // Steam's answer passes through whatever it is.
    standin_force_result("FileRead", 3);
    standin_trace_clear();
    // A forced 3 comes back unchanged with a null zero-size buffer, and no line is logged.
    EXPECT_EQ(gateway->CloudFileRead("a.sav", nullptr, 0), 3);
    EXPECT_EQ(trace(), (Trace{"SteamRemoteStorage", "FileRead(a.sav,0)"}));
    EXPECT_EQ(consumeDebugOutput(), Lines{});
}

} // namespace
