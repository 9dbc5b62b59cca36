// A game, built like msvc_save_game (MSVC C++ ABI, kernel32 only), on the stand-in as a drop-in
// offline Steam (PNX_STATE) whose state folder an earlier release of the runtime left: that
// release stored cloud names through the ANSI file calls, so a non-ASCII name is on disk as the
// system code page's characters for its UTF-8 bytes. The game asks for each save by the name it
// has always used (UTF-8, or the 8-bit bytes it wrote), unlocks an achievement, and prints each
// answer and the listing; upgrade_test.sh builds the folder and checks them.
#include "game_gateway.h"
#include "kernel32.h"
#include "offline_start.h"
#include "report.h"

#include <stdint.h>

namespace {

// The game's cloud names, as bytes.
constexpr const char* kSaveNames[] = {
    "slot1.sav",
    "\xC3\xBC-save.dat",                        // u with diaeresis
    "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96.sav", // katakana "save"
    "\xC3\x81-save.dat",                        // A with acute (0x81: no character in 1252)
    "profiles/\xC3\xB6-slot.sav",               // o with diaeresis, in a folder
    "spielst\xC3\xA4nde/slot2.sav",             // a with diaeresis, in the folder's name
    "\xC3\xA9.dat",                             // e with acute
    "\xC3\xAA.dat",                             // e with circumflex
    "\x82\xA0.sav",                             // Shift-JIS, not UTF-8
};

char readBuffer[256];

const char* answer(bool value) { return value ? "true" : "false"; }

void readSaves(GameGateway* gateway) {
    for (const char* name : kSaveNames) {
        for (char& byte : readBuffer) {
            byte = '\0';
        }
        const int32_t count = gateway->CloudFileRead(name, readBuffer, sizeof readBuffer - 1);
        Line line;
        line.text("read ").text(name).text(": ");
        if (count > 0) {
            line.quoted(readBuffer);
        } else {
            line.decimal(count).text(" bytes");
        }
        line.print();
        // Seconds since 1970; the low 32 bits are the time until 2106.
        const int64_t timestamp = gateway->GetCloudFileTimestamp(name);
        Line()
            .text("timestamp ")
            .text(name)
            .text(": ")
            .decimal(static_cast<int32_t>(timestamp))
            .print();
    }
}

void list(GameGateway* gateway) {
    gateway->RefreshCloudInfo();
    const int32_t count = gateway->GetCloudFileCount();
    for (int32_t index = 0; index < count; ++index) {
        int32_t size = 0;
        const char* name = gateway->GetCloudFileNameAndSize(index, &size);
        Line().text("listed ").quoted(name).text(" ").decimal(size).print();
    }
}

void play() {
    InitFunction init = nullptr;
    GameGateway* gateway = loadPnx(init) ? startOffline(init) : nullptr;
    if (gateway == nullptr) {
        return;
    }
    // 5 is new; 24 the earlier release stored as achieved.
    Line().text("unlock 5: ").text(answer(gateway->UnlockAchievement(5))).print();
    Line().text("unlock 24: ").text(answer(gateway->UnlockAchievement(24))).print();
    readSaves(gateway);
    list(gateway);
    gateway->Release();
    Line().text("released").print();
}

} // namespace

extern "C" [[noreturn]] void gameStart() {
    play();
    ExitProcess(printSummary("msvc_upgrade_game") ? 0 : 1);
}
