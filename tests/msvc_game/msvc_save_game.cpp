// A game as a player runs it, built like msvc_game (MSVC C++ ABI, kernel32 only), against the
// stand-in steam_api.dll as a drop-in offline Steam: it never touches the stand-in's controls, so
// the runtime keeps Steam's state in the folder PNX_STATE names. Each run starts pnx.dll, pumps
// the callbacks so the player's stats arrive, unlocks achievement N (the number its command line
// ends with, else 7), reads its save file back,
// writes it again and releases, printing one line per answer; save_game_test.sh runs it twice
// and checks that the second run sees what the first stored.
#include "game_gateway.h"
#include "kernel32.h"
#include "report.h"

#include <stdint.h>

namespace {

constexpr int32_t kSaveSize = 300;
unsigned char saveData[kSaveSize];
unsigned char readBuffer[1024];

const char* answer(bool value) { return value ? "true" : "false"; }

// The number the command line ends with, or 7.
int32_t achievementNumber() {
    const char* line = GetCommandLineA();
    const char* end = line;
    while (*end != '\0') {
        ++end;
    }
    while (end > line && end[-1] == ' ') {
        --end;
    }
    const char* start = end;
    while (start > line && start[-1] >= '0' && start[-1] <= '9') {
        --start;
    }
    if (start == end || end - start > 2) {
        return 7;
    }
    int32_t number = 0;
    for (const char* digit = start; digit < end; ++digit) {
        number = number * 10 + (*digit - '0');
    }
    return number;
}

void play() {
    Module pnx = LoadLibraryA("pnx.dll");
    InitFunction init = nullptr;
    if (!expectQuietly("LoadLibraryA(\"pnx.dll\")", pnx != nullptr) ||
        !findExport(pnx, "tarvo_steam_init", init)) {
        return;
    }
    GameGateway* gateway = init();
    if (!expectQuietly("tarvo_steam_init answers a gateway (Steam started offline)",
                       gateway != nullptr)) {
        return;
    }
    // The stats the start asked for arrive with the first pump.
    for (int32_t pump = 0; pump < 3; ++pump) {
        gateway->RunCallbacks();
    }
    const int32_t number = achievementNumber();
    Line()
        .text("unlock ")
        .decimal(number)
        .text(": ")
        .text(answer(gateway->UnlockAchievement(number)))
        .print();

    for (int32_t i = 0; i < kSaveSize; ++i) {
        saveData[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    const int32_t read = gateway->CloudFileRead("save.dat", readBuffer, sizeof readBuffer);
    bool same = read == kSaveSize;
    for (int32_t i = 0; same && i < kSaveSize; ++i) {
        same = readBuffer[i] == saveData[i];
    }
    Line()
        .text("read save.dat: ")
        .decimal(read)
        .text(" bytes")
        .text(read == 0 ? ""
              : same    ? ", as written"
                        : ", not as written")
        .print();
    Line()
        .text("write save.dat: ")
        .text(answer(gateway->CloudFileWrite("save.dat", saveData, kSaveSize)))
        .print();
    gateway->Release();
    Line().text("released").print();
}

} // namespace

extern "C" [[noreturn]] void gameStart() {
    play();
    ExitProcess(printSummary("msvc_save_game") ? 0 : 1);
}
