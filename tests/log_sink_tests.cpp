// The log sink: the debugger sink in place from load on, and the lines the cloud operations send
// through whichever sink is in place.
#include "support/gateway_fixture.h"

#include "cloud/log_sink.h"

#include <string>
#include <utility>
#include <vector>

using pnx::debuggerLogSink;
using pnx::logSink;
using pnx::LogSink;

namespace {

TEST(DebuggerLogSink, WritesEveryLevelButOneUnchanged) {
    EXPECT_EQ(logSink, &debuggerLogSink) << "the sink in place from load on";
    struct Case {
        int32_t level;
        bool written;
    };
    for (const Case& testCase : {Case{0, true}, Case{1, false}, Case{2, true}, Case{3, true}}) {
        SCOPED_TRACE(testCase.level);
        // Cleared for each case, so the count holds this level's write alone.
        standin_debug_output_clear();
        const char message[] = "line one\n";
        debuggerLogSink(message, testCase.level);
        ASSERT_EQ(standin_debug_output_count(), testCase.written ? 1 : 0);
        if (testCase.written) {
            EXPECT_STREQ(standin_debug_output(0), message);
        }
    }
    // Left empty so later tests start with no debug output.
    standin_debug_output_clear();
}

// Puts a recording sink in place of the process-wide one for the test's duration.
class RecordedLogTest : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        // The store is a function-local static shared by every test, so it is emptied before the
        // recording sink goes in.
        recorded().clear();
        // Saving the sink in place lets TearDown put it back, so the swap lasts only as long as
        // this test.
        saved_ = logSink;
        logSink = &RecordedLogTest::record;
    }
    void TearDown() override {
        logSink = saved_;
        GatewayTest::TearDown();
    }

    using Entry = std::pair<std::string, int32_t>;
    // A static store, because record is a plain function with no object to hold entries.
    static std::vector<Entry>& recorded() {
        static std::vector<Entry> entries;
        return entries;
    }

private:
    static void record(const char* message, int32_t level) {
        recorded().emplace_back(message, level);
    }
    LogSink saved_ = nullptr;
};

TEST_F(RecordedLogTest, FailedWriteAndReadSendOneLineAtLevelTwo) {
    SteamGateway* gateway = start();
    char buffer[8] = {};
    standin_force_result("FileWrite", 0);
    standin_force_result("FileRead", 0);

    EXPECT_FALSE(gateway->CloudFileWrite("a.sav", "data", 4));
    EXPECT_EQ(recorded(), (std::vector<Entry>{{"Steam::FileWrite failed.\n", 2}}));
    recorded().clear();
    EXPECT_EQ(gateway->CloudFileRead("a.sav", buffer, 8), 0);
    EXPECT_EQ(recorded(), (std::vector<Entry>{{"Steam::FileRead failed.\n", 2}}));
    EXPECT_EQ(standin_debug_output_count(), 0) << "only through the sink";
}

} // namespace
