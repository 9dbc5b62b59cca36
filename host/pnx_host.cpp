// pnx-host: runs a pnx.dll the way a game does, against the stand-in Steam runtime whose state
// lives in a folder. It loads the DLL by path, finds tarvo_steam_init by name, calls the gateway
// through its twelve-slot table, and reaches the stand-in steam_api.dll that the DLL brought in
// through that module's own exports. Commands come from the command line or from a script.
#include "game_achievements.h"
#include "read_file.h"
#include "runtime_inspection.h"
#include "standin.h"

#include <pnx/steam_gateway.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// --- Commands ---

struct CommandInfo {
    const char* name;
    const char* arguments; // as shown in the help
    int argumentCount;
    const char* summary; // one line for the overview
    const char* help;
};

constexpr CommandInfo kCommands[] = {
    {"language", "", 0, "the game language: GetLanguage()",
     "Prints the game language: GetLanguage()."},
    {"achievements", "", 0, "achievements 0-35 with Steam's state, name and description",
     "Lists the game's achievements 0-35 with what Steam holds for each (achieved or not,\n"
     "display name, description), then any other achievement Steam knows."},
    {"unlock", "N", 1, "UnlockAchievement(N), N from 0 to 35",
     "Unlocks achievement N (0-35): UnlockAchievement(N). The gateway refuses (false) until\n"
     "Steam's stats have arrived through a pump, and for a row it knows is achieved."},
    {"pump", "", 0, "lets Steam deliver its callbacks: RunCallbacks()",
     "Lets Steam deliver its waiting callbacks: RunCallbacks(). The stats that the start asked\n"
     "for arrive on the first pump."},
    {"status", "", 0, "IsCloudAvailable() and the cached quota, free bytes, file count",
     "Cloud status: IsCloudAvailable(), then the gateway's cached quota, free bytes and file\n"
     "count, as of the last refresh (the start refreshes once)."},
    {"refresh", "", 0, "RefreshCloudInfo(), then the cache",
     "Refreshes the cloud cache from Steam: RefreshCloudInfo(); prints it."},
    {"list", "", 0, "each cached file: name, size, timestamp",
     "Lists the cloud files by the cached count: name, size and timestamp (the file's\n"
     "modification time in the state folder) of each."},
    {"put", "LOCAL REMOTE", 2, "writes a local file to the cloud: CloudFileWrite",
     "Writes the local file LOCAL to the cloud as REMOTE: CloudFileWrite(REMOTE, bytes, size)."},
    {"get", "REMOTE LOCAL", 2, "reads a cloud file into a local file: CloudFileRead",
     "Reads the cloud file REMOTE into a buffer as large as the cached quota (larger if\n"
     "the file does not fit):\n"
     "CloudFileRead(REMOTE, buffer, size). Writes what it returned to the local file LOCAL\n"
     "(replaced whole, only when something was read)."},
    {"compare", "REMOTE LOCAL", 2, "reads a cloud file and compares it with a local file",
     "Reads REMOTE as get does and compares it byte for byte with the local file LOCAL; a\n"
     "difference is an error."},
    {"delete", "REMOTE", 1, "deletes a cloud file: CloudFileDelete",
     "Deletes the cloud file REMOTE: CloudFileDelete(REMOTE)."},
    {"inspect", "PATH", 1, "whether a steam_api.dll can host pnx.dll (runs alone)",
     "Reads the steam_api.dll file PATH without loading it (nor pnx.dll; no state folder is\n"
     "used) and tells whether it can host pnx.dll: its image format, which of the ten names\n"
     "pnx.dll imports it exports, the interface versions it holds, the remote-storage layout\n"
     "pnx.dll would use with it and why, and a verdict. It runs alone and takes no options:\n"
     "pnx-host inspect PATH. Exit status 0 when it can host, 1 when it cannot or PATH is not\n"
     "a readable PE file."},
    {"script", "FILE", 1, "runs the commands in FILE ('-': standard input)",
     "Runs the commands in FILE ('-' for standard input), one per line with blank-separated\n"
     "arguments (\"double quotes\" keep blanks); blank lines and lines starting with # are\n"
     "skipped. The whole script is checked before anything runs."},
};

const CommandInfo* findCommand(const std::string& name) {
    for (const CommandInfo& command : kCommands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

struct Command {
    const CommandInfo* info;
    std::vector<std::string> arguments;
    std::string origin; // where it was written, for messages
    int32_t number = 0; // unlock's N
};

// A failure that ends the run: its message and exit status.
struct Failure {
    std::string message;
    int status;
};

constexpr int kUsageError = 2;
constexpr int kRunError = 1;

void printUsage(std::FILE* out) {
    std::fputs(
        "Usage: pnx-host [--dll PATH] [--state FOLDER] [--trace] COMMAND [ARGS]...\n"
        "       pnx-host inspect PATH\n"
        "       pnx-host --help [COMMAND]\n"
        "\n"
        "Loads a pnx.dll as a game does, with the stand-in steam_api.dll beside it playing\n"
        "Steam, starts it (tarvo_steam_init), runs the commands in order and releases it.\n"
        "inspect reads a steam_api.dll file instead, loading nothing, and says whether it can\n"
        "host pnx.dll.\n"
        "\n"
        "Options:\n"
        "  --dll PATH      the pnx.dll to load (default: pnx.dll beside pnx-host.exe); the\n"
        "                  stand-in steam_api.dll must be beside it\n"
        "  --state FOLDER  the stand-in's state (default: pnx-state); a new or empty folder is\n"
        "                  filled with defaults: settings.txt, achievements.txt, files/\n"
        "  --trace         print each call pnx.dll makes to Steam, with its arguments, as it\n"
        "                  happens\n"
        "  --help          this text; --help COMMAND for one command\n"
        "\n"
        "Commands (several may follow one another):\n",
        out);
    for (const CommandInfo& command : kCommands) {
        std::string synopsis = std::string(command.name) + " " + command.arguments;
        std::fprintf(out, "  %-21s %s\n", synopsis.c_str(), command.summary);
    }
    std::fputs("\n"
               "Debugger output lines from pnx.dll are shown as they are sent.\n"
               "Exit status: 0 when every command ran, 1 when the DLL, the state folder, a local\n"
               "file or a comparison failed or an inspected runtime cannot host pnx.dll, 2 for a\n"
               "usage error (nothing runs then).\n",
               out);
}

void printCommandHelp(const CommandInfo& command) {
    std::printf("%s %s\n\n", command.name, command.arguments);
    std::string text = command.help;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::printf("  %s\n", text.substr(start, end - start).c_str());
        start = end + 1;
    }
}

std::optional<int32_t> parseNumber(const std::string& text) {
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    size_t first = text[0] == '-' ? 1 : 0;
    if (first == text.size()) {
        return std::nullopt;
    }
    for (size_t i = first; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Takes one command and its arguments from `words` at `position`; checks them.
Command takeCommand(const std::vector<std::string>& words, size_t& position,
                    const std::string& origin) {
    const std::string& name = words[position];
    const CommandInfo* info = findCommand(name);
    if (info == nullptr) {
        throw Failure{origin + "unknown command '" + name + "' (pnx-host --help lists them)",
                      kUsageError};
    }
    if (std::strcmp(info->name, "inspect") == 0) {
        throw Failure{origin + "inspect runs alone: pnx-host inspect PATH", kUsageError};
    }
    ++position;
    Command command{info, {}, origin, 0};
    for (int i = 0; i < info->argumentCount; ++i) {
        if (position >= words.size()) {
            throw Failure{origin + name + " needs " + info->arguments + " (pnx-host --help " +
                              name + ")",
                          kUsageError};
        }
        command.arguments.push_back(words[position++]);
    }
    if (std::strcmp(info->name, "unlock") == 0) {
        auto number = parseNumber(command.arguments[0]);
        if (!number || *number < 0 || *number >= standin::kGameAchievementCount) {
            throw Failure{origin + "unlock: achievement number out of range: '" +
                              command.arguments[0] + "' (expected 0 to 35)",
                          kUsageError};
        }
        command.number = *number;
    }
    return command;
}

// Splits a script line into words; "double quotes" keep blanks.
std::vector<std::string> splitWords(const std::string& line, const std::string& origin) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                throw Failure{origin + "a quote is not closed", kUsageError};
            }
            word = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                word += line[i++];
            }
        }
        words.push_back(word);
    }
    return words;
}

void appendScript(const std::string& path, std::vector<Command>& commands) {
    std::string text;
    if (path == "-") {
        char buffer[65536];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
            text.append(buffer, count);
        }
    } else if (!readWholeFile(path, text)) {
        throw Failure{"script: cannot read '" + path + "': " + std::strerror(errno), kRunError};
    }
    const std::string shownName = path == "-" ? "<standard input>" : path;
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string origin = shownName + ":" + std::to_string(lineNumber) + ": ";
        std::vector<std::string> words = splitWords(line, origin);
        if (!words.empty() && words[0][0] == '#') {
            // Comments are echoed where they stand, to explain the session to its reader.
            commands.push_back(Command{nullptr, {line}, origin, 0});
            continue;
        }
        if (words.empty()) {
            continue;
        }
        if (words[0] == "script") {
            throw Failure{origin + "a script cannot run another script", kUsageError};
        }
        size_t position = 0;
        commands.push_back(takeCommand(words, position, origin));
        if (position != words.size()) {
            throw Failure{origin + words[0] + " takes " +
                              (commands.back().info->argumentCount == 0
                                   ? std::string("no arguments")
                                   : commands.back().info->arguments) +
                              ", found also '" + words[position] + "'",
                          kUsageError};
        }
    }
}

// --- The loaded DLLs ---

// The stand-in's control exports, found by name on the steam_api.dll that pnx.dll loaded.
struct Standin {
    decltype(&standin_open_state) openState;
    decltype(&standin_state_message) stateMessage;
    decltype(&standin_set_trace_listener) setTraceListener;
    decltype(&standin_set_recording) setRecording;
    decltype(&standin_queued_count) queuedCount;
    decltype(&standin_achievement_count) achievementCount;
    decltype(&standin_achievement_identifier) achievementIdentifier;
    decltype(&standin_achievement_text) achievementText;
    decltype(&standin_achievement_achieved) achievementAchieved;
};

template <class Function>
void resolve(HMODULE module, const char* name, Function& function, const std::string& what) {
    function =
        reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    if (function == nullptr) {
        throw Failure{what + name + ")", kRunError};
    }
}

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : "";
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

std::string besideThisProgram(const char* name) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    const size_t slash = folder.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : folder.substr(0, slash + 1)) + name;
}

// --- Output ---

bool traceOn = false;

// Writes text with control characters escaped, between double quotes.
std::string quoted(const char* text, size_t length) {
    std::string out = "\"";
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void onTraceEntry(const char* entry, void*) {
    if (traceOn) {
        std::printf("  steam: %s\n", entry);
    }
}

// kernel32's OutputDebugStringA raises 0x40010006 with the length (counting the terminating
// zero) and the address of the text; seeing it here is seeing the line as it is sent.
LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode == 0x40010006 && record->NumberParameters >= 2) {
        const auto length = static_cast<size_t>(record->ExceptionInformation[0]);
        const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        std::printf("  debugger output: %s\n", quoted(text, length > 0 ? length - 1 : 0).c_str());
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

const char* truth(bool value) { return value ? "true" : "false"; }

std::string utcTime(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    const std::tm* parts = std::gmtime(&time);
    if (parts == nullptr) {
        return "?";
    }
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", parts);
    return text;
}

// --- inspect ---

std::string machineName(uint16_t machine) {
    if (machine == kMachineI386) {
        return "i386";
    }
    if (machine == 0x8664) {
        return "x86-64";
    }
    char text[16];
    std::snprintf(text, sizeof text, "machine 0x%04x", machine);
    return text;
}

// Prints what the file at `path` offers pnx.dll; 0 when it can host it.
int inspect(const std::string& path) {
    std::string bytes;
    if (!readWholeFile(path, bytes)) {
        throw Failure{"inspect: cannot read " + path + ": " + std::strerror(errno), kRunError};
    }
    const RuntimeInspection inspection =
        inspectRuntime(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (!inspection.readable()) {
        throw Failure{"inspect: " + path + ": " + inspection.damage, kRunError};
    }
    std::printf("runtime: %s\n", path.c_str());
    std::printf("image: %s %s for %s\n", inspection.pe32Plus ? "PE32+ (64-bit)" : "PE32 (32-bit)",
                inspection.dll ? "DLL" : "executable", machineName(inspection.machine).c_str());
    if (inspection.missingExports.empty()) {
        std::printf("exports: all ten names pnx.dll imports\n");
    } else {
        std::string missing;
        for (const std::string& name : inspection.missingExports) {
            missing += (missing.empty() ? "" : ", ") + name;
        }
        std::printf("exports: %zu of the ten names pnx.dll imports; missing: %s\n",
                    kImportedNameCount - inspection.missingExports.size(), missing.c_str());
    }
    if (inspection.interfaceVersions.empty()) {
        std::printf("interface versions: none\n");
    } else {
        std::printf("interface versions:\n");
        for (const std::string& version : inspection.interfaceVersions) {
            std::printf("  %s\n", version.c_str());
        }
    }
    const RemoteStorageLayout& layout = chooseRemoteStorageLayout(inspection.remoteStorage);
    const std::string reason = layoutReason(inspection);
    std::printf("remote-storage layout: %c (%s)\n", layout.name, reason.c_str());
    const std::string problem = hostingProblem(inspection);
    if (problem.empty()) {
        std::printf("verdict: can host pnx.dll (remote-storage layout %c, %s)\n", layout.name,
                    reason.c_str());
        return 0;
    }
    std::printf("verdict: cannot host pnx.dll: %s\n", problem.c_str());
    return kRunError;
}

// --- Running ---

class Session {
public:
    Session(SteamGateway* gateway, const Standin& standin) : gateway_(gateway), standin_(standin) {}

    void run(const Command& command) {
        if (command.info == nullptr) {
            std::printf("%s\n", command.arguments[0].c_str());
            return;
        }
        const std::string name = command.info->name;
        std::string echo = "> " + name;
        for (const std::string& argument : command.arguments) {
            const bool quote =
                argument.empty() || argument.find_first_of(" \t") != std::string::npos;
            echo += quote ? " \"" + argument + "\"" : " " + argument;
        }
        std::printf("%s\n", echo.c_str());
        const std::vector<std::string>& args = command.arguments;
        if (name == "language") {
            std::printf("GetLanguage() -> \"%s\"\n", gateway_->GetLanguage());
        } else if (name == "achievements") {
            achievements();
        } else if (name == "unlock") {
            const std::string identifier = standin::gameAchievementIdentifier(command.number);
            const bool result = gateway_->UnlockAchievement(command.number);
            std::printf("UnlockAchievement(%d) [%s] -> %s\n", static_cast<int>(command.number),
                        identifier.c_str(), truth(result));
        } else if (name == "pump") {
            const int32_t waiting = standin_.queuedCount();
            gateway_->RunCallbacks();
            std::printf("RunCallbacks() (Steam had %d callback%s waiting)\n",
                        static_cast<int>(waiting), waiting == 1 ? "" : "s");
        } else if (name == "status") {
            std::printf("IsCloudAvailable() -> %s\n", truth(gateway_->IsCloudAvailable()));
            printCache("as of the last refresh");
        } else if (name == "refresh") {
            gateway_->RefreshCloudInfo();
            std::printf("RefreshCloudInfo()\n");
            printCache("now");
        } else if (name == "list") {
            list();
        } else if (name == "put") {
            put(args[0], args[1]);
        } else if (name == "get") {
            std::string bytes;
            if (read(args[0], bytes)) {
                writeLocal(args[1], bytes);
                std::printf("wrote %zu bytes to %s\n", bytes.size(), args[1].c_str());
            } else {
                std::printf("nothing read; %s not written\n", args[1].c_str());
            }
        } else if (name == "compare") {
            compare(args[0], args[1]);
        } else if (name == "delete") {
            std::printf("CloudFileDelete(\"%s\") -> %s\n", args[0].c_str(),
                        truth(gateway_->CloudFileDelete(args[0].c_str())));
        }
        std::fflush(stdout);
    }

private:
    void printCache(const char* when) {
        std::printf("cache (%s): quota %d bytes, %d available, GetCloudFileCount() -> %d\n", when,
                    static_cast<int>(gateway_->cloudTotalBytes),
                    static_cast<int>(gateway_->cloudAvailableBytes),
                    static_cast<int>(gateway_->GetCloudFileCount()));
    }

    void achievements() {
        std::printf("  #  %-14s %-13s %s\n", "identifier", "Steam", "display name | description");
        auto row = [this](const std::string& number, const std::string& identifier) {
            const int achieved = standin_.achievementAchieved(identifier.c_str());
            const char* name = standin_.achievementText(identifier.c_str(), "name");
            const char* description = standin_.achievementText(identifier.c_str(), "desc");
            std::printf("%3s  %-14s %-13s %s | %s\n", number.c_str(), identifier.c_str(),
                        achieved < 0   ? "unknown"
                        : achieved > 0 ? "achieved"
                                       : "not achieved",
                        name != nullptr ? name : "", description != nullptr ? description : "");
        };
        for (int32_t number = 0; number < standin::kGameAchievementCount; ++number) {
            row(std::to_string(number), standin::gameAchievementIdentifier(number));
        }
        for (int32_t index = 0; index < standin_.achievementCount(); ++index) {
            const std::string identifier = standin_.achievementIdentifier(index);
            bool inGame = false;
            for (int32_t number = 0; number < standin::kGameAchievementCount; ++number) {
                inGame = inGame || identifier == standin::gameAchievementIdentifier(number);
            }
            if (!inGame) {
                row("-", identifier);
            }
        }
    }

    void list() {
        const int32_t count = gateway_->GetCloudFileCount();
        std::printf("GetCloudFileCount() -> %d\n", static_cast<int>(count));
        for (int32_t index = 0; index < count; ++index) {
            int32_t size = 0;
            const char* name = gateway_->GetCloudFileNameAndSize(index, &size);
            if (name == nullptr) {
                std::printf("%3d  (none)\n", static_cast<int>(index));
                continue;
            }
            const int64_t timestamp = gateway_->GetCloudFileTimestamp(name);
            const std::string shown = quoted(name, std::strlen(name));
            std::printf("%3d  %-22s %10d bytes  %s (%lld)\n", static_cast<int>(index),
                        shown.c_str(), static_cast<int>(size), utcTime(timestamp).c_str(),
                        static_cast<long long>(timestamp));
        }
    }

    void put(const std::string& local, const std::string& remote) {
        std::string bytes;
        if (!readWholeFile(local, bytes)) {
            throw Failure{"put: cannot read the local file '" + local +
                              "': " + std::strerror(errno),
                          kRunError};
        }
        if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
            throw Failure{"put: '" + local + "' is larger than 2147483647 bytes", kRunError};
        }
        const auto size = static_cast<int32_t>(bytes.size());
        const bool result = gateway_->CloudFileWrite(remote.c_str(), bytes.data(), size);
        std::printf("CloudFileWrite(\"%s\", %d bytes) -> %s\n", remote.c_str(),
                    static_cast<int>(size), truth(result));
    }

    // Reads `remote` into `bytes`; true when the gateway returned a positive count. The buffer
    // starts as large as the cached quota; a read that fills it may have been cut short, so it is
    // read again into one twice the size until the file fits.
    bool read(const std::string& remote, std::string& bytes) {
        int32_t size = gateway_->cloudTotalBytes > 0 ? gateway_->cloudTotalBytes : 1 << 20;
        for (;;) {
            std::vector<char> buffer(static_cast<size_t>(size));
            const int32_t count = gateway_->CloudFileRead(remote.c_str(), buffer.data(), size);
            std::printf("CloudFileRead(\"%s\", buffer of %d bytes) -> %d\n", remote.c_str(),
                        static_cast<int>(size), static_cast<int>(count));
            if (count <= 0) {
                return false;
            }
            if (count < size || size > INT32_MAX / 2) {
                bytes.assign(buffer.data(), static_cast<size_t>(std::min(count, size)));
                return true;
            }
            size *= 2;
        }
    }

    void writeLocal(const std::string& local, const std::string& bytes) {
        const std::string temporary = local + ".pnx-host.tmp";
        std::FILE* file = std::fopen(temporary.c_str(), "wb");
        bool ok = file != nullptr;
        if (ok) {
            ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            ok = std::fclose(file) == 0 && ok;
        }
        if (!ok || !MoveFileExA(temporary.c_str(), local.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            std::remove(temporary.c_str());
            throw Failure{"get: cannot write the local file '" + local + "'", kRunError};
        }
    }

    void compare(const std::string& remote, const std::string& local) {
        std::string expected;
        if (!readWholeFile(local, expected)) {
            throw Failure{"compare: cannot read the local file '" + local +
                              "': " + std::strerror(errno),
                          kRunError};
        }
        std::string bytes;
        read(remote, bytes);
        size_t at = 0;
        while (at < bytes.size() && at < expected.size() && bytes[at] == expected[at]) {
            ++at;
        }
        if (at == bytes.size() && at == expected.size()) {
            std::printf("identical to %s: %zu bytes\n", local.c_str(), bytes.size());
            return;
        }
        throw Failure{"compare: " + remote + " (" + std::to_string(bytes.size()) +
                          " bytes) differs from " + local + " (" + std::to_string(expected.size()) +
                          " bytes) at byte " + std::to_string(at),
                      kRunError};
    }

    SteamGateway* gateway_;
    const Standin& standin_;
};

int run(int argc, char** argv) {
    std::string dllPath;
    std::string stateFolder = "pnx-state";
    std::vector<std::string> words;
    bool optionGiven = false;
    int position = 1;
    for (; position < argc; ++position) {
        const std::string option = argv[position];
        optionGiven = optionGiven || (option.size() > 1 && option[0] == '-');
        if (option == "--help" || option == "-h") {
            if (position + 1 < argc) {
                const CommandInfo* command = findCommand(argv[position + 1]);
                if (command == nullptr) {
                    throw Failure{std::string("--help: unknown command '") + argv[position + 1] +
                                      "'",
                                  kUsageError};
                }
                printCommandHelp(*command);
            } else {
                printUsage(stdout);
            }
            return 0;
        } else if (option == "--trace") {
            traceOn = true;
        } else if (option == "--dll" || option == "--state") {
            if (position + 1 >= argc) {
                throw Failure{option + " needs a value", kUsageError};
            }
            (option == "--dll" ? dllPath : stateFolder) = argv[++position];
        } else if (option.size() > 1 && option[0] == '-') {
            throw Failure{"unknown option '" + option + "' (pnx-host --help lists them)",
                          kUsageError};
        } else {
            break;
        }
    }
    for (; position < argc; ++position) {
        words.emplace_back(argv[position]);
    }
    if (words.empty()) {
        throw Failure{"no command given (pnx-host --help lists them)", kUsageError};
    }
    // inspect reads a file and loads nothing, so it needs neither the DLL nor the state folder.
    if (words[0] == "inspect") {
        if (optionGiven) {
            throw Failure{"inspect takes no options: it loads nothing and uses no state folder",
                          kUsageError};
        }
        if (words.size() != 2) {
            throw Failure{"inspect needs PATH and runs alone: pnx-host inspect PATH", kUsageError};
        }
        return inspect(words[1]);
    }

    // Every command is checked before the DLL is loaded or the state folder touched.
    std::vector<Command> commands;
    for (size_t at = 0; at < words.size();) {
        if (words[at] == "script" && at + 1 < words.size()) {
            appendScript(words[at + 1], commands);
            at += 2;
        } else {
            commands.push_back(takeCommand(words, at, ""));
        }
    }

    if (dllPath.empty()) {
        dllPath = besideThisProgram("pnx.dll");
    }
    // The DLL's own folder is searched for its imports, as for a game's pnx.dll beside the game.
    char fullPath[MAX_PATH];
    const DWORD fullLength = GetFullPathNameA(dllPath.c_str(), MAX_PATH, fullPath, nullptr);
    const std::string loadPath = fullLength > 0 && fullLength < MAX_PATH ? fullPath : dllPath;
    HMODULE pnx = LoadLibraryExA(loadPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (pnx == nullptr) {
        throw Failure{"cannot load " + dllPath + ": " + systemMessage(GetLastError()), kRunError};
    }
    using Init = SteamGateway* (*)();
    Init init = nullptr;
    resolve(pnx, "tarvo_steam_init", init, dllPath + " is not a pnx.dll (it lacks the export ");
    HMODULE runtime = GetModuleHandleA("steam_api.dll");
    if (runtime == nullptr) {
        throw Failure{dllPath + " did not load steam_api.dll", kRunError};
    }
    Standin standin{};
    const std::string notStandin = "the steam_api.dll beside " + dllPath +
                                   " is not the stand-in runtime (it lacks the export ";
    resolve(runtime, "standin_open_state", standin.openState, notStandin);
    resolve(runtime, "standin_state_message", standin.stateMessage, notStandin);
    resolve(runtime, "standin_set_trace_listener", standin.setTraceListener, notStandin);
    resolve(runtime, "standin_set_recording", standin.setRecording, notStandin);
    resolve(runtime, "standin_queued_count", standin.queuedCount, notStandin);
    resolve(runtime, "standin_achievement_count", standin.achievementCount, notStandin);
    resolve(runtime, "standin_achievement_identifier", standin.achievementIdentifier, notStandin);
    resolve(runtime, "standin_achievement_text", standin.achievementText, notStandin);
    resolve(runtime, "standin_achievement_achieved", standin.achievementAchieved, notStandin);

    const int opened = standin.openState(stateFolder.c_str());
    if (opened < 0) {
        throw Failure{standin.stateMessage(), kRunError};
    }
    if (opened == 1) {
        std::printf("pnx-host: %s\n", standin.stateMessage());
    }
    standin.setRecording(0);
    standin.setTraceListener(onTraceEntry, nullptr);
    AddVectoredExceptionHandler(1, onException);

    std::printf("> start\n");
    std::fflush(stdout);
    SteamGateway* gateway = init();
    std::printf("tarvo_steam_init() -> %s\n", gateway != nullptr ? "gateway" : "null");
    std::fflush(stdout);
    if (gateway == nullptr) {
        throw Failure{"Steam did not start (see init_succeeds in " + stateFolder + "/settings.txt)",
                      kRunError};
    }

    Session session(gateway, standin);
    std::optional<Failure> failure;
    for (const Command& command : commands) {
        try {
            session.run(command);
        } catch (const Failure& caught) {
            failure = Failure{command.origin + caught.message, caught.status};
            break;
        }
    }
    std::printf("> release\n");
    std::fflush(stdout);
    gateway->Release();
    std::printf("Release()\n");
    std::fflush(stdout);
    if (failure) {
        throw *failure;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Lines end in "\n" alone, on a console and in a pipe alike.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "pnx-host: %s\n", failure.message.c_str());
        return failure.status;
    }
}
