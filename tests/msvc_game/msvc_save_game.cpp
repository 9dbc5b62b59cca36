// A game as a player runs it, built like msvc_game (MSVC C++ ABI, kernel32 only), against the
// stand-in steam_api.dll as a drop-in offline Steam: it never touches the stand-in's controls, so
// the runtime keeps Steam's state in the folder PNX_STATE names. Each run starts pnx.dll, pumps
// the callbacks so the player's stats arrive, unlocks achievement N (the number its command line
// ends with, else 7), reads its save file back,
// writes it again, writes two saves whose names are not ASCII (UTF-8, and Shift-JIS bytes that
// are not UTF-8), reads them back and finds them in the listing, and releases, printing one line
// per answer; save_game_test.sh runs it twice and checks that the second run sees what the first
// stored, and the names the saves have on disk.
#include "game_gateway.h"
#include "kernel32.h"
#include "offline_start.h"
#include "report.h"

#include <stdint.h>

namespace {

constexpr int32_t kSaveSize = 300;
unsigned char saveData[kSaveSize];
unsigned char readBuffer[1024];

const char* answer(bool value) { return value ? "true" : "false"; }

// Cloud names as a game hands them over, as bytes: one in UTF-8 (the katakana for "save"), one
// in Shift-JIS (hiragana a), which is not UTF-8.
struct NamedSave {
    const char* label;
    const char* name;
};
constexpr NamedSave kNamedSaves[] = {
    {"UTF-8 name", "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96.sav"},
    {"code-page name", "\x82\xA0.sav"},
};

int32_t textLength(const char* text) {
    int32_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

// Writes each named save (its label is its content), reads it back and looks for its name, byte
// for byte, in the listing.
void saveUnderNames(GameGateway* gateway) {
    for (const NamedSave& save : kNamedSaves) {
        const int32_t size = textLength(save.label);
        Line()
            .text("write ")
            .text(save.label)
            .text(": ")
            .text(answer(gateway->CloudFileWrite(save.name, save.label, size)))
            .print();
        char back[64] = {};
        const int32_t read = gateway->CloudFileRead(save.name, back, sizeof back - 1);
        Line()
            .text("read ")
            .text(save.label)
            .text(": ")
            .text(read == size && sameText(back, save.label) ? "as written" : "not as written")
            .print();
    }
    gateway->RefreshCloudInfo();
    const int32_t count = gateway->GetCloudFileCount();
    for (const NamedSave& save : kNamedSaves) {
        bool listed = false;
        for (int32_t index = 0; index < count; ++index) {
            int32_t size = 0;
            const char* name = gateway->GetCloudFileNameAndSize(index, &size);
            listed = listed || (name != nullptr && sameText(name, save.name));
        }
        Line().text("listed ").text(save.label).text(": ").text(listed ? "yes" : "no").print();
    }
}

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
    InitFunction init = nullptr;
    GameGateway* gateway = loadPnx(init) ? startOffline(init) : nullptr;
    if (gateway == nullptr) {
        return;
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
    saveUnderNames(gateway);
    gateway->Release();
    Line().text("released").print();
}

} // namespace

extern "C" [[noreturn]] void gameStart() {
    play();
    ExitProcess(printSummary("msvc_save_game") ? 0 : 1);
}
