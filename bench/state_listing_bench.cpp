// How long listing a state folder's cloud files takes, as a game lists them: GetFileCount, then
// GetFileNameAndSize for each index. Prints one line per folder size; a measurement, not a test.
//   state_listing_bench [FILE_COUNT...]   (default: 1000 10000)
#include "platform/remote_storage.h"
#include "standin.h"
#include "steam_api.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Returns false if the temporary folder, the state setup, any write, the count check or the
// cleanup fails; only the listing itself is timed.
bool measure(int32_t fileCount) {
    char pattern[] = "/tmp/pnx-listing-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return false;
    }
    const std::string root = pattern;
    const std::string folder = root + "/state";
    // The first open must return 1 and the reopen after settings.txt is written must return 0; any
    // other result stops the writes.
    bool ok = standin_open_state(folder.c_str()) == 1;
    if (ok) {
        FILE* settings = std::fopen((folder + "/settings.txt").c_str(), "w");
        ok = settings != nullptr && std::fputs("quota_bytes = 2147483647\n", settings) >= 0 &&
             std::fclose(settings) == 0 && standin_open_state(folder.c_str()) == 0;
    }
    standin_set_recording(0);
    const pnx::RemoteStorage storage(SteamRemoteStorage());
    for (int32_t index = 0; ok && index < fileCount; ++index) {
        const std::string name = "save" + std::to_string(index) + ".dat";
        // Each file holds its own name, so the reported bytes equal the total name length. For
        // 1000 files that is 10×9 + 90×10 + 900×11 = 10890.
        ok = storage.FileWrite(name.c_str(), name.data(), static_cast<int32_t>(name.size()));
    }
    if (ok) {
        // The clock starts after all the writes.
        const auto start = std::chrono::steady_clock::now();
        const int32_t count = storage.GetFileCount();
        int64_t bytes = 0;
        for (int32_t index = 0; index < count; ++index) {
            int32_t size = 0;
            storage.GetFileNameAndSize(index, &size);
            bytes += size;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The listed count must equal the number written.
        ok = count == fileCount;
        std::cout << "list " << count
                  << " files (GetFileCount + GetFileNameAndSize each): " << std::fixed
                  << std::setprecision(3) << seconds << " s, " << bytes << " bytes\n";
    } else {
        std::cerr << "state_listing_bench: setting up " << fileCount
                  << " files failed: " << standin_state_message() << " " << standin_last_refusal()
                  << "\n";
    }
    standin_reset();
    // The error_code form reports a failed removal through the return value instead of throwing.
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return !error && ok;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int32_t> counts;
    for (int i = 1; i < argc; ++i) {
        // An argument strtol cannot parse becomes 0, which measures an empty folder.
        counts.push_back(static_cast<int32_t>(std::strtol(argv[i], nullptr, 10)));
    }
    if (counts.empty()) {
        counts = {1000, 10000};
    }
    bool ok = true;
    for (const int32_t count : counts) {
        // measure is called before ok is checked, so every count runs even after an earlier
        // failure.
        ok = measure(count) && ok;
    }
    return ok ? 0 : 1;
}
