// The folder simulation without libFuzzer: replays inputs (files, or folders of them), and with
// --random RUNS SEED explores RUNS random inputs of up to 4 KiB. A failed check aborts, printing
// the steps that led to it; a failing random input is written to simulator-failure-PID.bin first,
// to be replayed. At the end: runs, steps, kills, and steps per second.
//   folder_simulator_run [FILE_OR_FOLDER...] [--random RUNS SEED]
#include "folder_simulation.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct Totals {
    std::size_t runs = 0;
    folder_simulator::Outcome outcome;
};

void runOne(const std::vector<uint8_t>& input, Totals& totals) {
    const folder_simulator::Outcome outcome =
        folder_simulator::simulate(input.data(), input.size());
    ++totals.runs;
    totals.outcome.steps += outcome.steps;
    totals.outcome.kills += outcome.kills;
}

bool replay(const std::filesystem::path& path, Totals& totals) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
    } else {
        files.push_back(path);
    }
    for (const auto& file : files) {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            std::cerr << "cannot read " << file.string() << "\n";
            return false;
        }
        runOne({std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()}, totals);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Totals totals;
    const auto began = std::chrono::steady_clock::now();
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        if (argument == "--random" && at + 2 < argc) {
            const unsigned long runs = std::strtoul(argv[at + 1], nullptr, 10);
            std::mt19937_64 random(std::strtoull(argv[at + 2], nullptr, 10));
            at += 2;
            const std::string kept =
                "simulator-failure-" + std::to_string(static_cast<long>(getpid())) + ".bin";
            for (unsigned long run = 0; run < runs; ++run) {
                std::vector<uint8_t> input(64 + random() % 4032);
                for (uint8_t& byte : input) {
                    byte = static_cast<uint8_t>(random());
                }
                // Kept until the run ends, so that a run that aborts leaves its input behind.
                {
                    std::ofstream(kept, std::ios::binary)
                        << std::string(input.begin(), input.end());
                }
                runOne(input, totals);
            }
            std::filesystem::remove(kept);
        } else if (!replay(argument, totals)) {
            return 1;
        }
    }
    if (totals.runs == 0) {
        std::cerr << "usage: " << argv[0] << " [FILE_OR_FOLDER...] [--random RUNS SEED]\n";
        return 2;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::cout << totals.runs << " runs, " << totals.outcome.steps << " steps, "
              << totals.outcome.kills << " kills, every check held ("
              << static_cast<long long>(static_cast<double>(totals.outcome.steps) / seconds)
              << " steps/s)\n";
    return 0;
}
