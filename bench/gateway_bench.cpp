// Times each gateway operation's main path and the same runtime calls made directly by a game
// (cases.h), in one run; scripts/bench.sh turns the pairs into ratios.
#include "cases.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

void run(benchmark::State& state, const bench::Case* measured, bool viaGateway) {
    bench::Session session;
    bench::scriptSteam();
    measured->setUp(session, viaGateway);
    void (*call)(bench::Session&) = viaGateway ? measured->viaGateway : measured->direct;
    for (auto _ : state) {
        call(session);
        benchmark::ClobberMemory();
    }
    measured->tearDown(session, viaGateway);
}

} // namespace

int main(int argc, char** argv) {
    for (const bench::Case& measured : bench::kCases) {
        if (!measured.mainPath) {
            continue;
        }
        for (const bool viaGateway : {true, false}) {
            const std::string name =
                std::string(measured.name) + (viaGateway ? "/gateway" : "/direct");
            benchmark::RegisterBenchmark(name.c_str(), run, &measured, viaGateway);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
