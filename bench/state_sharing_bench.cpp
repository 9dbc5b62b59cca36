// What sharing a state folder with another process costs: a store (SetAchievement + StoreStats)
// and a listing (GetFileCount + GetFileNameAndSize of every index), a size query and a read, each
// with nothing changed since the call before and right after the other process changed the
// folder. The other process is a second session on the folder in this one, with its own claim
// and locks, as another process has them. Prints the median of each; a measurement, not a test.
//   state_sharing_bench [FILE_COUNT [REPETITIONS]]   (default: 2000 files, 21 repetitions)
#include "platform/remote_storage.h"
#include "standin.h"
#include "state_folder.h"
#include "steam_api.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double medianMicroseconds(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// `operation` timed `repetitions` times, `between` (untimed) before each.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): what comes between, then what is timed
double timed(int repetitions, const std::function<void()>& between,
             const std::function<void()>& operation) {
    std::vector<double> samples;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        between();
        const auto start = Clock::now();
        operation();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return medianMicroseconds(samples);
}

bool measure(int32_t fileCount, int repetitions) {
    char pattern[] = "/tmp/pnx-sharing-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return false;
    }
    const std::string root = pattern;
    const std::string folder = root + "/state";
    bool ok = standin_open_state(folder.c_str()) == 1;
    standin_set_recording(0);
    const pnx::RemoteStorage storage(SteamRemoteStorage());
    for (int32_t index = 0; ok && index < fileCount; ++index) {
        const std::string name = "save" + std::to_string(index) + ".dat";
        ok = storage.FileWrite(name.c_str(), name.data(), static_cast<int32_t>(name.size()));
    }
    bool created = false;
    std::string message;
    const std::unique_ptr<standin::StateFolder> other =
        ok ? standin::StateFolder::open(standin::files::osFileSystem(), folder, created, message)
           : nullptr;
    if (!other) {
        std::cerr << "state_sharing_bench: setting up " << fileCount
                  << " files failed: " << standin_state_message() << " " << standin_last_refusal()
                  << " " << message << "\n";
        standin_reset();
        std::filesystem::remove_all(root);
        return false;
    }
    ISteamUserStats* stats = SteamUserStats();
    char buffer[64];
    int32_t size = 0;
    const auto nothing = [] {};
    // The other process saves a file of its own.
    const auto otherWrites = [&] {
        std::string error;
        ok = other->files().write("other.dat", "other", 5, error) && ok;
    };
    const auto store = [&] {
        stats->SetAchievement("ACV_EVENT_00");
        ok = stats->StoreStats() && ok;
    };
    const auto list = [&] {
        const int32_t count = storage.GetFileCount();
        for (int32_t index = 0; index < count; ++index) {
            storage.GetFileNameAndSize(index, &size);
        }
    };
    const auto sizeOf = [&] { storage.GetFileNameAndSize(fileCount / 2, &size); };
    const auto read = [&] { ok = storage.FileRead("save1.dat", buffer, sizeof buffer) > 0 && ok; };

    struct Row {
        const char* what;
        std::function<void()> operation;
    };
    const Row rows[] = {
        {"store (SetAchievement + StoreStats)", store},
        {"listing (GetFileCount + every name)", list},
        {"one name and size (GetFileNameAndSize)", sizeOf},
        {"read a 9-byte save (FileRead)", read},
    };
    std::cout << fileCount << " cloud files; median of " << repetitions << " (microseconds):\n";
    std::cout << "  " << std::left << std::setw(42) << "operation" << std::right << std::setw(14)
              << "no change" << std::setw(24) << "after another's write"
              << "\n";
    for (const Row& row : rows) {
        const double alone = timed(repetitions, nothing, row.operation);
        const double afterOther = timed(repetitions, otherWrites, row.operation);
        std::cout << "  " << std::left << std::setw(42) << row.what << std::right << std::fixed
                  << std::setprecision(1) << std::setw(14) << alone << std::setw(24) << afterOther
                  << "\n";
    }
    standin_reset();
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return ok && !error;
}

} // namespace

int main(int argc, char** argv) {
    const int32_t files = argc > 1 ? static_cast<int32_t>(std::strtol(argv[1], nullptr, 10)) : 2000;
    const int repetitions = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 21;
    return files > 0 && repetitions > 0 && measure(files, repetitions) ? 0 : 1;
}
