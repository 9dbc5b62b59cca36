// Counts what each gateway operation adds to the runtime calls it makes, case by case (see
// cases.h), against a game making the same calls itself.
//   gateway_probe instructions   under valgrind --tool=callgrind: one statistics dump per case
//                                and variant, named "case|gateway" or "case|direct", holding the
//                                instructions of `iterations` calls
//   gateway_probe allocations    heap blocks and bytes that `iterations` calls allocate, each
//                                way, and whether file data went to Steam at the game's address
// scripts/bench.sh runs both and prints the table.
#include "cases.h"
#include "support/heap_census.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <valgrind/callgrind.h>

namespace {

using bench::Case;
using bench::Session;

int iterations(const Case& measured) {
    const std::string name = measured.name;
    return name == "StatsWalk36" || name == "StartAndRelease" ? 100 : 1000;
}

// Prepares the case, warms it up (first calls bind symbols and size containers), runs `body`
// around the measured calls and tidies up.
template <class Body> void measure(const Case& measured, bool viaGateway, Body body) {
    Session session;
    bench::scriptSteam();
    measured.setUp(session, viaGateway);
    void (*call)(Session&) = viaGateway ? measured.viaGateway : measured.direct;
    for (int i = 0; i < 3; ++i) {
        call(session);
    }
    standin_debug_output_clear();
    body(session, call, iterations(measured));
    measured.tearDown(session, viaGateway);
}

void countInstructions() {
    for (const Case& measured : bench::kCases) {
        for (const bool viaGateway : {true, false}) {
            measure(measured, viaGateway, [&](Session& session, void (*call)(Session&), int n) {
                const std::string dump =
                    std::string(measured.name) + (viaGateway ? "|gateway" : "|direct");
                CALLGRIND_ZERO_STATS;
                for (int i = 0; i < n; ++i) {
                    call(session);
                }
                CALLGRIND_DUMP_STATS_AT(dump.c_str());
            });
        }
    }
}

void countAllocations() {
    std::printf("case\tcalls\tgateway_blocks\tgateway_bytes\tdirect_blocks\tdirect_bytes\tdata\n");
    for (const Case& measured : bench::kCases) {
        long blocks[2] = {0, 0};
        long long bytes[2] = {0, 0};
        const char* data = "-";
        for (const bool viaGateway : {true, false}) {
            measure(measured, viaGateway, [&](Session& session, void (*call)(Session&), int n) {
                const long blocksBefore = heap_census::allocations();
                const long long bytesBefore = heap_census::allocatedBytes();
                for (int i = 0; i < n; ++i) {
                    call(session);
                }
                blocks[viaGateway ? 0 : 1] = heap_census::allocations() - blocksBefore;
                bytes[viaGateway ? 0 : 1] = heap_census::allocatedBytes() - bytesBefore;
                const std::string name = measured.name;
                if (viaGateway && (name == "CloudFileWrite" || name == "CloudFileRead")) {
                    const void* game =
                        name == "CloudFileWrite" ? session.data.data() : session.buffer.data();
                    data = standin_last_data_pointer() == game ? "passed" : "COPIED";
                }
            });
        }
        std::printf("%s\t%d\t%ld\t%lld\t%ld\t%lld\t%s\n", measured.name, iterations(measured),
                    blocks[0], bytes[0], blocks[1], bytes[1], data);
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "instructions") == 0) {
        countInstructions();
    } else if (std::strcmp(mode, "allocations") == 0) {
        countAllocations();
    } else {
        std::fprintf(stderr, "usage: gateway_probe instructions|allocations\n");
        return 2;
    }
    return 0;
}
