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
    static_cast<void>(std::fputs((line + "\n").c_str(), stdout));
    static_cast<void>(std::fflush(stdout));
}

// A number of digits alone at `at` in `text`, followed by `end`; `at` then past `end`. -1 when
// there is none.
int numberAt(const std::string& text, std::size_t& at, char end) {
    int value = 0;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 7) {
        value = value * 10 + (text[at++] - '0');
    }
    if (at == first || at >= text.size() || text[at] != end) {
        return -1;
    }
    ++at;
    return value;
}

// Built by appending: GCC 12 warns falsely of overlapping copies in "P" + std::to_string(...).
std::string identifier(int process, int round) {
    std::string number = std::to_string(round);
    number.insert(0, number.size() < 3 ? 3 - number.size() : 0, '0');
    std::string text = "RACE_P";
    text += std::to_string(process);
    text += '_';
    text += number;
    return text;
}

std::string contentName(int process, int round) {
    std::string text = "P";
    text += std::to_string(process);
    text += '#';
    text += std::to_string(round);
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
    std::string text = contentName(process, round);
    text += ':';
    text += std::to_string(size);
    text += ':';
    auto state = static_cast<uint32_t>(process * 7919 + round * 104729 + 1);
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
    if (bytes.empty() || bytes[0] != 'P') {
        return "";
    }
    std::size_t at = 1;
    const int process = numberAt(bytes, at, '#');
    const int round = numberAt(bytes, at, ':');
    if (process < 1 || round < 0 || bytes != content(shared, process, round)) {
        return "";
    }
    return contentName(process, round);
}

// The first bytes of `bytes`, readable.
std::string shown(const std::string& bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size() && at < 40; ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            text.push_back(static_cast<char>(byte));
        } else {
            const char* const digits = "0123456789ABCDEF";
            text += "\\x";
            text.push_back(digits[byte >> 4]);
            text.push_back(digits[byte & 15]);
        }
    }
    return "\"" + text + (bytes.size() > 40 ? "...\"" : "\"") + " (" +
           std::to_string(bytes.size()) + " bytes)";
}

const char* refusal() {
    const char* said = standin_last_refusal();
    return said != nullptr && *said != '\0' ? said : "(no reason given)";
}

// What the command line asks for.
struct Race {
    std::string folder;
    std::string gate;
    int process = 0;   // race: which process this is
    int processes = 0; // prepare: how many will race
    int rounds = 0;
};

int prepare(const Race& race) {
    if (standin_open_state(race.folder.c_str()) < 0) {
        say("FAULT: cannot make the state folder: " + std::string(standin_state_message()));
        return 1;
    }
    standin_reset(); // the session ends: the folder is no one's while its achievements change
    std::ofstream file(race.folder + "/achievements.txt", std::ios::binary | std::ios::trunc);
    for (int process = 1; process <= race.processes; ++process) {
        for (int round = 0; round < race.rounds; ++round) {
            file << identifier(process, round) << " | no | Race " << process << " " << round
                 << " | stored by process " << process << "\n";
        }
    }
    file.close();
    if (!file) {
        say("FAULT: cannot write " + race.folder + "/achievements.txt");
        return 1;
    }
    return 0;
}

// One process's session in the race, its answers printed as they come.
class Racer {
public:
    Racer(contract::ISteamUserStats& stats, void* storage, int process)
        : stats_(stats), storage_(storage), write_(slotOf<WriteSlot>(storage, kFileWriteSlot)),
          read_(slotOf<ReadSlot>(storage, kFileReadSlot)), process_(process),
          own_("p" + std::to_string(process) + ".sav"), buffer_(kLargestContent + 1) {}

    void play(int round) {
        store(round);
        for (const bool shared : {false, true}) {
            write(shared, round);
        }
        for (const bool shared : {false, true}) {
            readBack(shared);
        }
    }

    // "process K: S stored, W written, R read, F faults".
    [[nodiscard]] std::string report() const {
        return "process " + std::to_string(process_) + ": " + std::to_string(stored_) +
               " stored, " + std::to_string(written_) + " written, " + std::to_string(reads_) +
               " read, " + std::to_string(faults_) + " faults";
    }
    [[nodiscard]] int faults() const { return faults_; }

private:
    void fault(const std::string& what) {
        ++faults_;
        say("FAULT: " + what);
    }

    void store(int round) {
        const std::string unlock = identifier(process_, round);
        if (!stats_.SetAchievement(unlock.c_str())) {
            fault("SetAchievement(" + unlock + ") failed: " + refusal());
        } else if (stats_.StoreStats()) {
            ++stored_;
            say("stored " + unlock);
        } else {
            fault("StoreStats failed: " + std::string(refusal()));
        }
    }

    void write(bool shared, int round) {
        const std::string name = shared ? "shared.sav" : own_;
        const std::string bytes = content(shared, process_, round);
        if (!write_(storage_, name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()))) {
            fault("write of " + name + " #" + std::to_string(round) + " failed: " + refusal());
            return;
        }
        ++written_;
        say("wrote " + name + " #" + std::to_string(round));
        if (!shared) {
            ownLast_ = bytes;
        }
    }

    void readBack(bool shared) {
        const std::string name = shared ? "shared.sav" : own_;
        const int32_t count =
            read_(storage_, name.c_str(), buffer_.data(), static_cast<int32_t>(buffer_.size()));
        ++reads_;
        if (count <= 0) {
            fault("read of " + name + " answered " + std::to_string(count) + ": " + refusal());
            return;
        }
        const std::string bytes(buffer_.data(), static_cast<std::size_t>(count));
        if (wholeContent(shared, bytes).empty()) {
            fault("torn read of " + name + ": " + shown(bytes) +
                  " is no whole content any process wrote");
        } else if (!shared && bytes != ownLast_) {
            fault("read of " + name + " is " + wholeContent(shared, bytes) +
                  ", not the last this process wrote: " + shown(ownLast_));
        }
    }

    contract::ISteamUserStats& stats_;
    void* storage_;
    WriteSlot write_;
    ReadSlot read_;
    int process_;
    std::string own_;     // this process's own save
    std::string ownLast_; // what this process last wrote to it
    std::vector<char> buffer_;
    int stored_ = 0;
    int written_ = 0;
    int reads_ = 0;
    int faults_ = 0;
};

int race(const Race& race) {
    if (standin_open_state(race.folder.c_str()) != 0) {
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
    Racer racer(*stats, storage, race.process);
    say("ready");
    for (;;) {
        if (std::FILE* opened = std::fopen(race.gate.c_str(), "rb")) {
            static_cast<void>(std::fclose(opened));
            break;
        }
        pauseMilliseconds(1);
    }
    for (int round = 0; round < race.rounds; ++round) {
        racer.play(round);
    }
    standin_reset(); // the session ends
    say(racer.report());
    return racer.faults() == 0 ? 0 : 1;
}

int usage() {
    static_cast<void>(std::fputs("usage: folder_race prepare FOLDER PROCESSES ROUNDS\n"
                                 "       folder_race race FOLDER GATE PROCESS ROUNDS\n",
                                 stderr));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    const auto number = [&](std::size_t index) {
        const std::string text = words[index] + " ";
        std::size_t at = 0;
        return numberAt(text, at, ' ');
    };
    if (words.size() == 4 && words[0] == "prepare" && number(2) > 0 && number(3) > 0) {
        return prepare(Race{words[1], "", 0, number(2), number(3)});
    }
    if (words.size() == 5 && words[0] == "race" && number(3) > 0 && number(4) > 0) {
        return race(Race{words[1], words[2], number(3), 0, number(4)});
    }
    return usage();
}
