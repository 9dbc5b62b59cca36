// One process of a race on one state folder: folder_race.py starts several at once, each a session
// of the stand-in of its own (standin_open_state), holds them at a gate file until every one is
// ready, then lets them go together. Natively it links the stand-in's library; on Windows it is a
// program on the stand-in steam_api.dll, run under Wine on the real LockFileEx locks.
//
//   folder_race prepare FOLDER PROCESSES ROUNDS
//       makes the state folder and gives it the achievements RACE_P<k>_<n> (k 1 to PROCESSES,
//       n 0 to ROUNDS-1), none achieved, in place of the game's
//   folder_race race FOLDER GATE PROCESS ROUNDS
//       opens a session, prints "ready", waits for GATE to exist, then plays ROUNDS rounds: each
//       sets RACE_P<PROCESS>_<n> and stores (one unlock per StoreStats), writes p<PROCESS>.sav and
//       shared.sav (which every process writes), and reads both back
//
// Every content is whole and tells who wrote it: "P<k>#<n>:<size>:" and a body only that process
// and round give, its size varying from round to round. A read must be a whole content some
// process wrote (shared.sav) or exactly the last this process wrote (its own file). Each answer
// is a line of its own, printed as it comes, for folder_race.py to hold against the folder:
//   stored RACE_P2_017              StoreStats answered true after that unlock
//   wrote p2.sav #17 / wrote shared.sav #17
//   FAULT: ...                      what this process saw go wrong (a failed StoreStats, write or
//                                   read, a torn read), in words
// and last "process K: S stored, W written, R read, F faults". The exit status is 1 when this
// process saw a fault.
#include "standin.h"
#include "steam_contract.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

// The runtime's exports as the contract gives them (Steam's names).
// NOLINTBEGIN(readability-identifier-naming)
extern "C" {
contract::ISteamUserStats* SteamUserStats();
void* SteamRemoteStorage();
}
// NOLINTEND(readability-identifier-naming)

namespace {

// Remote storage's tables differ from layout to layout (the stand-in's own), but every one has
// FileWrite and FileRead first: called by slot, with the runtime's convention.
#if defined(__i386__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
using WriteSlot = bool(__attribute__((thiscall)) *)(void* self, const char* name, const void* data,
                                                    int32_t size);
using ReadSlot = int32_t(__attribute__((thiscall)) *)(void* self, const char* name, void* buffer,
                                                      int32_t size);
#pragma GCC diagnostic pop
#else
using WriteSlot = bool (*)(void* self, const char* name, const void* data, int32_t size);
using ReadSlot = int32_t (*)(void* self, const char* name, void* buffer, int32_t size);
#endif
constexpr int kFileWriteSlot = 0;
constexpr int kFileReadSlot = 1;

template <class Slot> Slot slotOf(void* object, int slot) {
    using AnySlot = void (*)();
    const AnySlot* table = *static_cast<const AnySlot* const*>(object);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the slot's own signature
    return reinterpret_cast<Slot>(table[slot]);
}

constexpr int32_t kLargestContent = 48 * 1024;

void pauseMilliseconds(int milliseconds) {
#if defined(_WIN32)
    Sleep(static_cast<DWORD>(milliseconds));
#else
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
#endif
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string identifier(int process, int round) {
    char text[32];
    std::snprintf(text, sizeof text, "RACE_P%d_%03d", process, round);
    return text;
}

// The size of round `round`'s content of `name`'s writer `process`: from some 30 bytes to 48 KB,
// never the same twice in a row.
int32_t contentSize(bool shared, int process, int round) {
    const uint32_t drawn = static_cast<uint32_t>(round) * 2654435761U ^
                           static_cast<uint32_t>(process + (shared ? 17 : 0)) * 40503U;
    return 32 + static_cast<int32_t>((drawn >> 7) % (kLargestContent - 32));
}

std::string content(bool shared, int process, int round) {
    const int32_t size = contentSize(shared, process, round);
    char header[48];
    std::snprintf(header, sizeof header, "P%d#%d:%d:", process, round, size);
    std::string text = header;
    uint32_t state = static_cast<uint32_t>(process * 7919 + round * 104729 + 1);
    while (static_cast<int32_t>(text.size()) < size) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        text.push_back(static_cast<char>('a' + state % 26));
    }
    return text;
}

// What `bytes` is, when it is a whole content of any writer's: "P<k>#<n>"; empty otherwise.
std::string wholeContent(bool shared, const std::string& bytes) {
    int process = 0;
    int round = 0;
    int size = 0;
    if (std::sscanf(bytes.c_str(), "P%d#%d:%d:", &process, &round, &size) != 3 || process < 1 ||
        round < 0 || round > 100000) {
        return "";
    }
    if (bytes != content(shared, process, round)) {
        return "";
    }
    char shown[32];
    std::snprintf(shown, sizeof shown, "P%d#%d", process, round);
    return shown;
}

// The first bytes of `bytes`, readable.
std::string shown(const std::string& bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size() && at < 40; ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            text.push_back(static_cast<char>(byte));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return "\"" + text + (bytes.size() > 40 ? "...\"" : "\"") + " (" +
           std::to_string(bytes.size()) + " bytes)";
}

const char* refusal() {
    const char* said = standin_last_refusal();
    return said != nullptr && *said != '\0' ? said : "(no reason given)";
}

int prepare(const std::string& folder, int processes, int rounds) {
    if (standin_open_state(folder.c_str()) < 0) {
        say("FAULT: cannot make the state folder: " + std::string(standin_state_message()));
        return 1;
    }
    standin_reset(); // the session ends: the folder is no one's while its achievements change
    std::ofstream file(folder + "/achievements.txt", std::ios::binary | std::ios::trunc);
    for (int process = 1; process <= processes; ++process) {
        for (int round = 0; round < rounds; ++round) {
            file << identifier(process, round) << " | no | Race " << process << " " << round
                 << " | stored by process " << process << "\n";
        }
    }
    file.close();
    if (!file) {
        say("FAULT: cannot write " + folder + "/achievements.txt");
        return 1;
    }
    return 0;
}

struct Tally {
    int stored = 0;
    int written = 0;
    int read = 0;
    int faults = 0;
};

int race(const std::string& folder, const std::string& gate, int process, int rounds) {
    Tally tally;
    const auto fault = [&](const std::string& what) {
        ++tally.faults;
        say("FAULT: " + what);
    };
    if (standin_open_state(folder.c_str()) != 0) {
        say("FAULT: cannot open the state folder: " + std::string(standin_state_message()));
        return 1;
    }
    standin_set_recording(0); // hundreds of calls: no trace kept
    contract::ISteamUserStats* stats = SteamUserStats();
    void* storage = SteamRemoteStorage();
    if (stats == nullptr || storage == nullptr) {
        say("FAULT: the runtime hands out no interfaces");
        return 1;
    }
    const auto write = slotOf<WriteSlot>(storage, kFileWriteSlot);
    const auto read = slotOf<ReadSlot>(storage, kFileReadSlot);
    const std::string own = "p" + std::to_string(process) + ".sav";
    std::string ownLast; // what this process last wrote to its own file
    std::vector<char> buffer(kLargestContent + 1);

    say("ready");
    for (;;) {
        if (std::FILE* opened = std::fopen(gate.c_str(), "rb")) {
            std::fclose(opened);
            break;
        }
        pauseMilliseconds(1);
    }

    for (int round = 0; round < rounds; ++round) {
        const std::string unlock = identifier(process, round);
        if (!stats->SetAchievement(unlock.c_str())) {
            fault("SetAchievement(" + unlock + ") failed: " + refusal());
        } else if (stats->StoreStats()) {
            ++tally.stored;
            say("stored " + unlock);
        } else {
            fault("StoreStats failed: " + std::string(refusal()));
        }

        for (const bool shared : {false, true}) {
            const std::string name = shared ? "shared.sav" : own;
            const std::string bytes = content(shared, process, round);
            if (write(storage, name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()))) {
                ++tally.written;
                say("wrote " + name + " #" + std::to_string(round));
                if (!shared) {
                    ownLast = bytes;
                }
            } else {
                fault("write of " + name + " #" + std::to_string(round) + " failed: " + refusal());
            }
        }
        for (const bool shared : {false, true}) {
            const std::string name = shared ? "shared.sav" : own;
            const int32_t count =
                read(storage, name.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()));
            ++tally.read;
            if (count <= 0) {
                fault("read of " + name + " answered " + std::to_string(count) + ": " + refusal());
                continue;
            }
            const std::string bytes(buffer.data(), static_cast<std::size_t>(count));
            if (wholeContent(shared, bytes).empty()) {
                fault("torn read of " + name + ": " + shown(bytes) +
                      " is no whole content any process wrote");
            } else if (!shared && bytes != ownLast) {
                fault("read of " + name + " is " + wholeContent(shared, bytes) +
                      ", not the last this process wrote: " + shown(ownLast));
            }
        }
    }
    standin_reset(); // the session ends
    say("process " + std::to_string(process) + ": " + std::to_string(tally.stored) + " stored, " +
        std::to_string(tally.written) + " written, " + std::to_string(tally.read) + " read, " +
        std::to_string(tally.faults) + " faults");
    return tally.faults == 0 ? 0 : 1;
}

int usage() {
    std::fputs("usage: folder_race prepare FOLDER PROCESSES ROUNDS\n"
               "       folder_race race FOLDER GATE PROCESS ROUNDS\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 4 && words[0] == "prepare") {
        return prepare(words[1], std::atoi(words[2].c_str()), std::atoi(words[3].c_str()));
    }
    if (words.size() == 5 && words[0] == "race") {
        return race(words[1], words[2], std::atoi(words[3].c_str()), std::atoi(words[4].c_str()));
    }
    return usage();
}
