// A game that saves and unlocks as fast as it can, to be killed at any moment: built like
// msvc_save_game (MSVC C++ ABI, kernel32 only) and run on the stand-in as a drop-in offline Steam
// (PNX_STATE names the folder). kill_test.sh kills its process and then checks the folder against
// what the game printed before it died.
//
//   msvc_kill_game.exe RUN ROUNDS
//
// Round i (0 to ROUNDS-1, at most 35) writes cloud file slot i%5 with version RUN*1000+i, then
// unlocks achievement i+1 (row 0 is answered true without asking Steam, so it proves nothing). Each
// answer is printed on its own line as soon as it comes, with one WriteFile each, so a line on disk
// is an answer the game had:
//   started                    tarvo_steam_init answered a gateway
//   wrote slotK vV             CloudFileWrite answered true (the file is in files/)
//   refused slotK vV           CloudFileWrite answered false
//   unlocked N                 UnlockAchievement(N) answered true (achievements.txt holds it)
//   not unlocked N             UnlockAchievement(N) answered false
//   released                   after Release; the exit status is 0 only if every answer was yes
//
// A file's content tells what it is: a 12-byte header ('K', 'L', the slot, 0, the version and
// the size as little-endian 32-bit numbers) and a body that only that slot and version give:
// byte j is pattern[j % 256] ^ (j / 256 % 256), the pattern drawn from xorshift32 seeded by
// slot and version. Sizes run from 12 bytes (slot 0) to about 400 KB (slot 3), together under
// the default 1 MiB quota. Slot 4 is profiles/slot4.sav, a file in a subfolder of files/.
#include "game_gateway.h"
#include "kernel32.h"
#include "report.h"

#include <stdint.h>

namespace {

constexpr int32_t kSlotCount = 5;
constexpr int32_t kMaxRounds = 35;
constexpr int32_t kHeaderSize = 12;
constexpr uint32_t kLargestFile = 65536 + 340000;

unsigned char content[kLargestFile];

const char* const kSlotNames[kSlotCount] = {"slot0.sav", "slot1.sav", "slot2.sav", "slot3.sav",
                                            "profiles/slot4.sav"};

uint32_t mix(uint32_t slot, uint32_t version) {
    uint32_t value = version * 2654435761u ^ (slot + 1u) * 40503u;
    value ^= value >> 15;
    value *= 2246822519u;
    value ^= value >> 13;
    return value;
}

// Slot 0 holds a few bytes, slot 3 a few hundred KB; each version draws its own size.
uint32_t fileSize(uint32_t slot, uint32_t version) {
    const uint32_t drawn = mix(slot, version);
    switch (slot) {
    case 0:
        return kHeaderSize + drawn % 52u;
    case 1:
        return 64u + drawn % 4000u;
    case 2:
        return 4096u + drawn % 60000u;
    case 3:
        return 65536u + drawn % 340000u;
    default:
        return 256u + drawn % 100000u;
    }
}

void putNumber(unsigned char* at, uint32_t value) {
    for (int32_t i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

uint32_t fillContent(uint32_t slot, uint32_t version) {
    const uint32_t size = fileSize(slot, version);
    content[0] = 'K';
    content[1] = 'L';
    content[2] = static_cast<unsigned char>(slot);
    content[3] = 0;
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

// The last two numbers on the command line: RUN and ROUNDS.
bool arguments(uint32_t& run, int32_t& rounds) {
    uint32_t numbers[2] = {0, 0};
    int32_t found = 0;
    const char* at = GetCommandLineA();
    while (*at != '\0') {
        const bool starts = *at >= '0' && *at <= '9' && (at == GetCommandLineA() || at[-1] == ' ');
        if (!starts) {
            ++at;
            continue;
        }
        uint32_t value = 0;
        while (*at >= '0' && *at <= '9') {
            value = value * 10u + static_cast<uint32_t>(*at - '0');
            ++at;
        }
        if (*at == ' ' || *at == '\0') {
            numbers[0] = numbers[1];
            numbers[1] = value;
            ++found;
        }
    }
    run = numbers[0];
    rounds = static_cast<int32_t>(numbers[1]);
    return found >= 2 && run > 0 && rounds > 0 && rounds <= kMaxRounds;
}

bool play() {
    uint32_t run = 0;
    int32_t rounds = 0;
    if (!arguments(run, rounds)) {
        Line().text("usage: msvc_kill_game.exe RUN ROUNDS (RUN > 0, ROUNDS 1 to 35)").print();
        return false;
    }
    Module pnx = LoadLibraryA("pnx.dll");
    InitFunction init = nullptr;
    if (pnx == nullptr || !findExport(pnx, "tarvo_steam_init", init)) {
        Line().text("pnx.dll did not load").print();
        return false;
    }
    GameGateway* gateway = init();
    if (gateway == nullptr) {
        Line().text("not started").print();
        return false;
    }
    Line().text("started").print();
    // The stats the start asked for arrive with the first pump.
    for (int32_t pump = 0; pump < 3; ++pump) {
        gateway->RunCallbacks();
    }
    bool allYes = true;
    for (int32_t round = 0; round < rounds; ++round) {
        const uint32_t slot = static_cast<uint32_t>(round % kSlotCount);
        const uint32_t version = run * 1000u + static_cast<uint32_t>(round);
        const uint32_t size = fillContent(slot, version);
        const bool wrote =
            gateway->CloudFileWrite(kSlotNames[slot], content, static_cast<int32_t>(size));
        Line()
            .text(wrote ? "wrote slot" : "refused slot")
            .decimal(static_cast<int32_t>(slot))
            .text(" v")
            .decimal(static_cast<int32_t>(version))
            .print();
        const bool unlocked = gateway->UnlockAchievement(round + 1);
        Line().text(unlocked ? "unlocked " : "not unlocked ").decimal(round + 1).print();
        allYes = allYes && wrote && unlocked;
    }
    gateway->Release();
    Line().text("released").print();
    return allYes;
}

} // namespace

extern "C" [[noreturn]] void gameStart() { ExitProcess(play() ? 0 : 1); }
