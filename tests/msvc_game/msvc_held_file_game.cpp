// A game, built like msvc_save_game (MSVC C++ ABI, kernel32 only), on the stand-in as a drop-in
// offline Steam (PNX_STATE), while another program holds one of the state folder's files the way
// a virus scanner or a sync client does right after it changes: opened with no sharing, for a
// moment or for long. Before each operation the game starts hold_file.exe (beside it) on the
// file and waits until it holds it, then calls the gateway and prints one line per answer;
// held_file_test.sh checks them.
//
//   msvc_held_file_game start MS     the start (tarvo_steam_init) while settings.txt is held for
//                                    MS ms (0: not held)
//   msvc_held_file_game session MS   starts, writes held.sav, then while the file is held for MS
//                                    ms: an unlock (achievements.txt held), a rewrite of held.sav
//                                    and a read of it (held.sav held), and for a long hold a
//                                    delete of it; then each but the delete again after the hold
//
// After an answer that is false or 0 the game prints the reason the runtime gave
// (standin_last_refusal), and whether it answered while the file was still held.
#include "game_gateway.h"
#include "kernel32_files.h"
#include "offline_start.h"
#include "report.h"
#include "wide_text.h"

#include <stdint.h>

namespace {

constexpr int32_t kSaveSize = 300;
constexpr const char* kSaveName = "held.sav";
constexpr uint32_t kReadyTimeout = 60000;
unsigned char saveData[kSaveSize];
unsigned char readBuffer[4096];

const char* answer(bool value) { return value ? "true" : "false"; }

// --- The command line: MODE MS ---

struct Mode {
    bool session = false;
    uint32_t holdMilliseconds = 0;
    bool valid = false;
};

Mode parseMode() {
    // The last two words of the command line.
    const char* line = GetCommandLineA();
    const char* words[8] = {};
    int32_t lengths[8] = {};
    int32_t count = 0;
    for (const char* at = line; *at != '\0';) {
        while (*at == ' ') {
            ++at;
        }
        if (*at == '\0') {
            break;
        }
        const char* start = at;
        bool quoted = false;
        while (*at != '\0' && (quoted || *at != ' ')) {
            quoted = *at == '"' ? !quoted : quoted;
            ++at;
        }
        if (count == 8) {
            return {};
        }
        words[count] = start;
        lengths[count] = static_cast<int32_t>(at - start);
        ++count;
    }
    Mode mode;
    if (count != 3) {
        return mode;
    }
    const auto is = [&](int32_t index, const char* text) {
        int32_t length = 0;
        while (text[length] != '\0') {
            ++length;
        }
        if (length != lengths[index]) {
            return false;
        }
        for (int32_t i = 0; i < length; ++i) {
            if (words[index][i] != text[i]) {
                return false;
            }
        }
        return true;
    };
    mode.session = is(1, "session");
    if (!mode.session && !is(1, "start")) {
        return mode;
    }
    for (int32_t i = 0; i < lengths[2]; ++i) {
        const char digit = words[2][i];
        if (digit < '0' || digit > '9' || mode.holdMilliseconds > 1000000u) {
            return mode;
        }
        mode.holdMilliseconds = mode.holdMilliseconds * 10u + static_cast<uint32_t>(digit - '0');
    }
    mode.valid = lengths[2] > 0;
    return mode;
}

// Kept out of the stack: the game has no C runtime to probe a frame larger than a page.
WideText stateFolder;
WideText helperPath;
WideText eventName;
WideText command;

bool findPaths() {
    if (!readEnvironment(L"PNX_STATE", stateFolder)) {
        return false;
    }
    const uint32_t length = GetModuleFileNameW(nullptr, helperPath.text, kPathLength);
    if (length == 0 || length >= kPathLength) {
        return false;
    }
    helperPath.length = static_cast<int32_t>(length);
    while (helperPath.length > 0 && helperPath.text[helperPath.length - 1] != L'\\' &&
           helperPath.text[helperPath.length - 1] != L'/') {
        --helperPath.length;
    }
    helperPath.text[helperPath.length] = L'\0';
    helperPath.add("hold_file.exe");
    return true;
}

// --- The holder ---

struct Hold {
    Handle process = nullptr;
    uint32_t milliseconds = 0;
    const char* file = "";
};

uint32_t holdsStarted = 0;

// Starts hold_file on STATE\file for `milliseconds` and waits until it holds the file. A hold
// that does not begin is a failed check (the holder's own message is on standard error).
bool startHold(const char* file, uint32_t milliseconds, Hold& hold) {
    hold = {};
    hold.milliseconds = milliseconds;
    hold.file = file;
    eventName.clear().add("pnx-held-file-").add(GetCurrentProcessId()).add("-").add(++holdsStarted);
    const Handle ready = CreateEventW(nullptr, 1, 0, eventName.text);
    command.clear().add("\"").add(helperPath.text).add("\" \"").add(stateFolder.text).add("\\");
    command.add(file).add("\" ").add(milliseconds).add(" ").add(eventName.text);
    StartupInfoW startup = {};
    startup.cb = sizeof startup;
    startup.flags = 0x100; // STARTF_USESTDHANDLES: the holder's messages go where the game's go
    startup.stdInput = GetStdHandle(static_cast<uint32_t>(-10));
    startup.stdOutput = GetStdHandle(kStdOutputHandle);
    startup.stdError = GetStdHandle(kStdErrorHandle);
    ProcessInformation started = {};
    if (ready == nullptr || !CreateProcessW(helperPath.text, command.text, nullptr, nullptr, 1, 0,
                                            nullptr, nullptr, &startup, &started)) {
        Line()
            .text("FAIL cannot start hold_file.exe: error ")
            .decimal(static_cast<int32_t>(GetLastError()))
            .print();
        return expectQuietly("hold_file.exe starts", false);
    }
    CloseHandle(started.thread);
    hold.process = started.process;
    const Handle waitFor[2] = {ready, started.process};
    const uint32_t which = WaitForMultipleObjects(2, waitFor, 0, kReadyTimeout);
    CloseHandle(ready);
    if (which != kWaitObject0) {
        Line line;
        line.text("FAIL hold_file.exe did not hold ").text(file);
        uint32_t status = 0;
        if (which == kWaitObject0 + 1 && GetExitCodeProcess(started.process, &status)) {
            line.text(" (it exited with ").decimal(static_cast<int32_t>(status)).text(")");
        } else {
            TerminateProcess(started.process, 99);
        }
        line.print();
        return expectQuietly("hold_file.exe holds the file", false);
    }
    return true;
}

bool stillHeld(const Hold& hold) { return WaitForSingleObject(hold.process, 0) == kWaitTimeout; }

// Waits for the holder to let go and exit.
bool endHold(Hold& hold) {
    if (hold.process == nullptr) {
        return false;
    }
    const bool ended = WaitForSingleObject(hold.process, hold.milliseconds + 60000) == kWaitObject0;
    uint32_t status = 1;
    GetExitCodeProcess(hold.process, &status);
    CloseHandle(hold.process);
    hold.process = nullptr;
    return expectQuietly("hold_file.exe let go of the file and exited 0", ended && status == 0);
}

// "while FILE is held MS ms" or "after the hold on FILE"
Line& during(Line& line, const Hold& hold, bool held) {
    if (!held) {
        return line.text(" after the hold on ").text(hold.file);
    }
    return line.text(" while ")
        .text(hold.file)
        .text(" is held ")
        .decimal(static_cast<int32_t>(hold.milliseconds))
        .text(" ms");
}

// --- The runtime's reason ---

using LastRefusal = const char* (*)();
LastRefusal lastRefusal = nullptr;
char previousRefusal[512];

void rememberRefusal() {
    const char* text = lastRefusal != nullptr ? lastRefusal() : "";
    int32_t length = 0;
    for (; text != nullptr && text[length] != '\0' && length < 511; ++length) {
        previousRefusal[length] = text[length];
    }
    previousRefusal[length] = '\0';
}

// The refusal the runtime recorded since rememberRefusal, and whether the hold was still on.
void printWhy(const Hold& hold) {
    const char* text = lastRefusal != nullptr ? lastRefusal() : nullptr;
    bool changed = text != nullptr;
    if (changed) {
        int32_t i = 0;
        while (text[i] != '\0' && text[i] == previousRefusal[i]) {
            ++i;
        }
        changed = text[i] != previousRefusal[i];
    }
    Line().text("  reason: ").text(changed ? text : "(none given)").print();
    Line().text("  answered while the hold was on: ").text(stillHeld(hold) ? "yes" : "no").print();
}

void tookSince(uint32_t start) {
    Line()
        .text("  took ")
        .decimal(static_cast<int32_t>(GetTickCount() - start))
        .text(" ms")
        .print();
}

// --- The operations ---

GameGateway* startGame(InitFunction init) {
    GameGateway* gateway = init();
    if (gateway != nullptr) {
        // The stats the start asked for arrive with the first pump.
        for (int32_t pump = 0; pump < 3; ++pump) {
            gateway->RunCallbacks();
        }
    }
    return gateway;
}

void fillSave(int32_t version) {
    for (int32_t i = 0; i < kSaveSize; ++i) {
        saveData[i] = static_cast<unsigned char>(i * 7 + version);
    }
}

// "300 bytes, version N", or what the bytes read are not.
void describeRead(Line& line, int32_t read) {
    line.decimal(read).text(" bytes");
    if (read != kSaveSize) {
        return;
    }
    const int32_t version = static_cast<int32_t>(readBuffer[0]);
    for (int32_t i = 0; i < kSaveSize; ++i) {
        if (readBuffer[i] != static_cast<unsigned char>(i * 7 + version)) {
            line.text(", not a whole version");
            return;
        }
    }
    line.text(", version ").decimal(version);
}

void unlock(GameGateway* gateway, int32_t number, const Hold& hold, bool held) {
    rememberRefusal();
    const uint32_t start = GetTickCount();
    const bool unlocked = gateway->UnlockAchievement(number);
    Line line;
    line.text("unlock ").decimal(number);
    during(line, hold, held).text(": ").text(answer(unlocked)).print();
    tookSince(start);
    if (!unlocked) {
        printWhy(hold);
    }
}

void rewrite(GameGateway* gateway, int32_t version, const Hold& hold, bool held) {
    fillSave(version);
    rememberRefusal();
    const uint32_t start = GetTickCount();
    const bool written = gateway->CloudFileWrite(kSaveName, saveData, kSaveSize);
    Line line;
    line.text("write ").text(kSaveName).text(" version ").decimal(version);
    during(line, hold, held).text(": ").text(answer(written)).print();
    tookSince(start);
    if (!written) {
        printWhy(hold);
    }
}

void remove(GameGateway* gateway, const Hold& hold, bool held) {
    rememberRefusal();
    const uint32_t start = GetTickCount();
    const bool deleted = gateway->CloudFileDelete(kSaveName);
    Line line;
    line.text("delete ").text(kSaveName);
    during(line, hold, held).text(": ").text(answer(deleted)).print();
    tookSince(start);
    if (!deleted) {
        printWhy(hold);
    }
}
void read(GameGateway* gateway, const Hold& hold, bool held) {
    rememberRefusal();
    const uint32_t start = GetTickCount();
    const int32_t count = gateway->CloudFileRead(kSaveName, readBuffer, sizeof readBuffer);
    Line line;
    line.text("read ").text(kSaveName);
    during(line, hold, held).text(": ");
    describeRead(line, count);
    line.print();
    tookSince(start);
    if (count != kSaveSize) {
        printWhy(hold);
    }
}

// tarvo_steam_init while settings.txt is held; a start that fails is tried once more in this
// process after the hold.
void playStart(InitFunction init, uint32_t holdMilliseconds) {
    Hold hold;
    if (holdMilliseconds == 0) {
        GameGateway* gateway = startGame(init);
        Line().text("start: ").text(gateway != nullptr ? "gateway" : "null").print();
        if (gateway != nullptr) {
            gateway->Release();
        }
        return;
    }
    if (!startHold("settings.txt", holdMilliseconds, hold)) {
        return;
    }
    const uint32_t start = GetTickCount();
    GameGateway* gateway = startGame(init);
    Line line;
    line.text("start");
    during(line, hold, true).text(": ").text(gateway != nullptr ? "gateway" : "null").print();
    tookSince(start);
    if (gateway == nullptr) {
        Line()
            .text("  answered while the hold was on: ")
            .text(stillHeld(hold) ? "yes" : "no")
            .print();
    }
    if (!endHold(hold)) {
        return;
    }
    if (gateway == nullptr) {
        gateway = startGame(init);
        Line line2;
        line2.text("start again in this process");
        during(line2, hold, false).text(": ").text(gateway != nullptr ? "gateway" : "null").print();
    }
    if (gateway != nullptr) {
        gateway->Release();
    }
}

void playSession(InitFunction init, uint32_t holdMilliseconds) {
    GameGateway* gateway = startGame(init);
    if (!expectQuietly("tarvo_steam_init answers a gateway (Steam started offline)",
                       gateway != nullptr)) {
        return;
    }
    fillSave(1);
    Line()
        .text("write held.sav version 1: ")
        .text(answer(gateway->CloudFileWrite(kSaveName, saveData, kSaveSize)))
        .print();
    // Achievement 7 is unlocked by the run with brief holds, 8 by the run with long ones, so each
    // run's unlock reaches Steam.
    const bool brief = holdMilliseconds < 1000;
    const int32_t number = brief ? 7 : 8;
    Hold achievements;
    Hold save;
    if (brief) {
        // One hold at a time, each operation right after its file is held.
        if (startHold("achievements.txt", holdMilliseconds, achievements)) {
            unlock(gateway, number, achievements, true);
            endHold(achievements);
        }
        if (startHold("files\\held.sav", holdMilliseconds, save)) {
            rewrite(gateway, 2, save, true);
            endHold(save);
        }
        if (startHold("files\\held.sav", holdMilliseconds, save)) {
            read(gateway, save, true);
            endHold(save);
        }
    } else {
        // Both files held at once for the whole of the three operations, then each again.
        if (startHold("achievements.txt", holdMilliseconds, achievements) &&
            startHold("files\\held.sav", holdMilliseconds, save)) {
            unlock(gateway, number, achievements, true);
            rewrite(gateway, 2, save, true);
            read(gateway, save, true);
            remove(gateway, save, true);
            endHold(achievements);
            endHold(save);
            unlock(gateway, number, achievements, false);
            rewrite(gateway, 3, save, false);
            read(gateway, save, false);
        }
    }
    gateway->Release();
    Line().text("released").print();
}

void play() {
    const Mode mode = parseMode();
    if (!expectQuietly("command line: start MS or session MS", mode.valid) ||
        !expectQuietly("PNX_STATE is set and hold_file.exe is beside the game", findPaths())) {
        return;
    }
    InitFunction init = nullptr;
    if (!loadPnx(init)) {
        return;
    }
    // The stand-in keeps the reason for its last refusal; reading it does not script it.
    lastRefusal = reinterpret_cast<LastRefusal>(
        GetProcAddress(GetModuleHandleA("steam_api.dll"), "standin_last_refusal"));
    if (mode.session) {
        playSession(init, mode.holdMilliseconds);
    } else {
        playStart(init, mode.holdMilliseconds);
    }
}

} // namespace

extern "C" [[noreturn]] void gameStart() {
    play();
    ExitProcess(printSummary("msvc_held_file_game") ? 0 : 1);
}
