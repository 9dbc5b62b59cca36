// A game that saves and unlocks as fast as it can, to be killed at any moment: built like
// msvc_save_game (MSVC C++ ABI, kernel32 only) and run on the stand-in as a drop-in offline Steam
// (PNX_STATE names the folder). kill_test.sh kills its process and then checks the folder against
// what the game printed before it died.
//
//   msvc_kill_game.exe RUN ROUNDS
//   msvc_kill_game.exe RUN ROUNDS LANE FIRST
//
// Round i (0 to ROUNDS-1, at most 35) writes cloud file slot i%5 with version RUN*1000+i, then
// unlocks achievement FIRST+i (FIRST is 1 without a lane; row 0 is answered true without asking
// Steam, so it proves nothing, and the last row is 35). LANE, a to d, lets up to four games share
// one folder, each with files of its own: lane a's slot K is a-slotK.sav (profiles/a-slot4.sav for
// slot 4), and FIRST gives each game achievements of its own. Each answer is printed on its own
// line as soon as it comes, with one WriteFile each, so a line on disk is an answer the game had:
//   waiting                    (with PNX_KILL_GATE only) about to wait for the gate
//   started in T ms            tarvo_steam_init answered a gateway, after T ms
//   wrote slotK vV             CloudFileWrite answered true (the file is in files/)
//   refused slotK vV           CloudFileWrite answered false
//   unlocked N                 UnlockAchievement(N) answered true (achievements.txt holds it)
//   not unlocked N             UnlockAchievement(N) answered false
//   released                   after Release; the exit status is 0 only if every answer was yes
//
// With PNX_KILL_GATE naming a file, the game, loaded and pnx.dll with it, waits for that file to
// exist before it starts Steam: kill_test.sh starts two to four games at one moment so, and one
// more at the moment it chooses, with Wine's own start-up (far longer than the game's) behind them.
//
// A file's content tells what it is: a 12-byte header ('K', 'L', the slot, the lane's letter or
// 0 without one, the version and the size as little-endian 32-bit numbers) and a body that only
// that slot and version give: byte j is pattern[j % 256] ^ (j / 256 % 256), the pattern drawn
// from xorshift32 seeded by slot and version. Sizes run from 12 bytes (slot 0) to about 400 KB
// (slot 3; 235 KB in a lane), together under 1 MiB, and four lanes' under a state folder's quota.
// Slot 4 is in profiles/, a subfolder of files/, which every lane writes in.
#include "game_gateway.h"
#include "kernel32_files.h"
#include "report.h"
#include "wide_text.h"

#include <stdint.h>

namespace {

constexpr int32_t kSlotCount = 5;
constexpr int32_t kMaxRounds = 35;
constexpr int32_t kLastAchievement = 35;
constexpr int32_t kHeaderSize = 12;
constexpr uint32_t kLargestFile = 65536 + 340000;

unsigned char content[kLargestFile];

const char* const kSlotNames[kSlotCount] = {"slot0.sav", "slot1.sav", "slot2.sav", "slot3.sav",
                                            "profiles/slot4.sav"};
constexpr int32_t kLaneCount = 4; // lanes a to d
const char* const kLaneSlotNames[kLaneCount][kSlotCount] = {
    {"a-slot0.sav", "a-slot1.sav", "a-slot2.sav", "a-slot3.sav", "profiles/a-slot4.sav"},
    {"b-slot0.sav", "b-slot1.sav", "b-slot2.sav", "b-slot3.sav", "profiles/b-slot4.sav"},
    {"c-slot0.sav", "c-slot1.sav", "c-slot2.sav", "c-slot3.sav", "profiles/c-slot4.sav"},
    {"d-slot0.sav", "d-slot1.sav", "d-slot2.sav", "d-slot3.sav", "profiles/d-slot4.sav"}};

uint32_t mix(uint32_t slot, uint32_t version) {
    uint32_t value = version * 2654435761u ^ (slot + 1u) * 40503u;
    value ^= value >> 15;
    value *= 2246822519u;
    value ^= value >> 13;
    return value;
}

// Slot 0 holds a few bytes, slot 3 a few hundred KB (at most 235 KB in a lane, so that two
// lanes' files stay under 1 MiB); each version draws its own size.
uint32_t fileSize(uint32_t slot, uint32_t version, char lane) {
    const uint32_t drawn = mix(slot, version);
    switch (slot) {
    case 0:
        return kHeaderSize + drawn % 52u;
    case 1:
        return 64u + drawn % 4000u;
    case 2:
        return 4096u + drawn % 60000u;
    case 3:
        return 65536u + drawn % (lane == 0 ? 340000u : 170000u);
    default:
        return 256u + drawn % 100000u;
    }
}

void putNumber(unsigned char* at, uint32_t value) {
    for (int32_t i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

uint32_t fillContent(uint32_t slot, uint32_t version, char lane) {
    const uint32_t size = fileSize(slot, version, lane);
    content[0] = 'K';
    content[1] = 'L';
    content[2] = static_cast<unsigned char>(slot);
    content[3] = static_cast<unsigned char>(lane);
    putNumber(content + 4, version);
    putNumber(content + 8, size);
    unsigned char pattern[256];
    uint32_t state = mix(slot, version) | 1u;
    for (unsigned char& byte : pattern) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<unsigned char>(state >> 24);
    }
    for (uint32_t j = 0; j + kHeaderSize < size; ++j) {
        content[kHeaderSize + j] = static_cast<unsigned char>(pattern[j % 256u] ^ (j / 256u));
    }
    return size;
}

struct Arguments {
    uint32_t run = 0;
    int32_t rounds = 0;
    char lane = 0; // 'a' to 'd', or 0 without one
    int32_t first = 1;
};

// A number made of digits alone, below a million.
bool number(const char* at, const char* end, uint32_t& value) {
    value = 0;
    if (at == end || end - at > 6) {
        return false;
    }
    for (; at != end; ++at) {
        if (*at < '0' || *at > '9') {
            return false;
        }
        value = value * 10u + static_cast<uint32_t>(*at - '0');
    }
    return true;
}

// The words at the end of the command line, after the program's (which may hold spaces, but
// ends in ".exe" or a quote): RUN ROUNDS, or RUN ROUNDS LANE FIRST when the last but one is a
// lane's letter.
bool readArguments(Arguments& given) {
    constexpr int32_t kMostWords = 4;
    const char* starts[kMostWords] = {};
    const char* ends[kMostWords] = {};
    int32_t words = 0;
    for (const char* at = GetCommandLineA(); *at != '\0';) {
        while (*at == ' ') {
            ++at;
        }
        if (*at == '\0') {
            break;
        }
        const char* start = at;
        while (*at != ' ' && *at != '\0') {
            ++at;
        }
        // The last kMostWords words, oldest first.
        for (int32_t i = 1; i < kMostWords; ++i) {
            starts[i - 1] = starts[i];
            ends[i - 1] = ends[i];
        }
        starts[kMostWords - 1] = start;
        ends[kMostWords - 1] = at;
        ++words;
    }
    const auto word = [&](int32_t fromEnd) { return kMostWords - fromEnd; };
    const bool laned = words >= 5 && ends[word(2)] - starts[word(2)] == 1 &&
                       *starts[word(2)] >= 'a' && *starts[word(2)] < 'a' + kLaneCount;
    uint32_t rounds = 0;
    uint32_t first = 1;
    if (laned) {
        given.lane = *starts[word(2)];
        if (!number(starts[word(4)], ends[word(4)], given.run) ||
            !number(starts[word(3)], ends[word(3)], rounds) ||
            !number(starts[word(1)], ends[word(1)], first)) {
            return false;
        }
    } else if (words < 3 || !number(starts[word(2)], ends[word(2)], given.run) ||
               !number(starts[word(1)], ends[word(1)], rounds)) {
        return false;
    }
    given.rounds = static_cast<int32_t>(rounds);
    given.first = static_cast<int32_t>(first);
    return given.run > 0 && given.rounds > 0 && given.rounds <= kMaxRounds && given.first > 0 &&
           given.first + given.rounds - 1 <= kLastAchievement;
}

WideText gate;

// Waits for the file PNX_KILL_GATE names, if it names one.
void awaitGate() {
    if (!readEnvironment(L"PNX_KILL_GATE", gate)) {
        return;
    }
    Line().text("waiting").print();
    FileAttributeData found = {};
    while (GetFileAttributesExW(gate.text, 0, &found) == 0) {
        Sleep(1);
    }
}

bool play() {
    Arguments given;
    if (!readArguments(given)) {
        Line()
            .text("usage: msvc_kill_game.exe RUN ROUNDS [a|b|c|d FIRST] (RUN > 0, ROUNDS 1 to 35, "
                  "FIRST+ROUNDS-1 at most 35)")
            .print();
        return false;
    }
    const char* const* slotNames = given.lane == 0 ? kSlotNames : kLaneSlotNames[given.lane - 'a'];
    Module pnx = LoadLibraryA("pnx.dll");
    InitFunction init = nullptr;
    if (pnx == nullptr || !findExport(pnx, "tarvo_steam_init", init)) {
        Line().text("pnx.dll did not load").print();
        return false;
    }
    awaitGate();
    // How long the start took tells whether it waited for the folder.
    const uint32_t startedAt = GetTickCount();
    GameGateway* gateway = init();
    const auto startTime = static_cast<int32_t>(GetTickCount() - startedAt);
    if (gateway == nullptr) {
        Line().text("not started after ").decimal(startTime).text(" ms").print();
        return false;
    }
    Line().text("started in ").decimal(startTime).text(" ms").print();
    // The stats the start asked for arrive with the first pump.
    for (int32_t pump = 0; pump < 3; ++pump) {
        gateway->RunCallbacks();
    }
    bool allYes = true;
    for (int32_t round = 0; round < given.rounds; ++round) {
        const uint32_t slot = static_cast<uint32_t>(round % kSlotCount);
        const uint32_t version = given.run * 1000u + static_cast<uint32_t>(round);
        const uint32_t size = fillContent(slot, version, given.lane);
        const bool wrote =
            gateway->CloudFileWrite(slotNames[slot], content, static_cast<int32_t>(size));
        Line()
            .text(wrote ? "wrote slot" : "refused slot")
            .decimal(static_cast<int32_t>(slot))
            .text(" v")
            .decimal(static_cast<int32_t>(version))
            .print();
        const int32_t achievement = given.first + round;
        const bool unlocked = gateway->UnlockAchievement(achievement);
        Line().text(unlocked ? "unlocked " : "not unlocked ").decimal(achievement).print();
        allYes = allYes && wrote && unlocked;
    }
    gateway->Release();
    Line().text("released").print();
    return allYes;
}

} // namespace

extern "C" [[noreturn]] void gameStart() { ExitProcess(play() ? 0 : 1); }
