// pnx-host: runs a pnx.dll the way a game does, against the stand-in Steam runtime whose state
// lives in a folder. It loads the DLL by path (pnx_loader), finds tarvo_steam_init by name,
// calls the gateway through its twelve-slot table, and reaches the stand-in steam_api.dll that
// the DLL brought in through that module's own exports. Commands come from the command line or
// from a script (command_line); what it prints is shaped by output_format.
#include "command_line.h"
#include "game_achievements.h"
#include "host_failure.h"
#include "local_files.h"
#include "output_format.h"
#include "runtime_inspection.h"
#include "pnx_loader.h"
#include "settings_view.h"

#include <pnx/steam_gateway.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// --- What the runtime reports as it happens ---

bool traceOn = false;
// The start asks Steam for the stats (RequestCurrentStats); they arrive with the next pump that
// finds a callback waiting. Until then the gateway refuses every unlock.
bool statsRequested = false;
bool statsDelivered = false;

void onTraceEntry(const char* entry, void*) {
    // With a runtime that tells answers, the entry is "RequestCurrentStats -> true".
    if (std::strncmp(entry, "RequestCurrentStats", 19) == 0 &&
        (entry[19] == '\0' || entry[19] == ' ')) {
        statsRequested = true;
        statsDelivered = false;
    }
    if (traceOn) {
        std::printf("  steam: %s\n", shown(entry).c_str());
    }
}

void onRefusal(const char* line, void*) { std::printf("  refused: %s\n", shown(line).c_str()); }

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
    if (!readLocalFile(path, bytes)) {
        throw Failure{"inspect: cannot read " + shown(path) + ": " + std::strerror(errno),
                      kRunError};
    }
    const RuntimeInspection inspection =
        inspectRuntime(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (!inspection.readable()) {
        throw Failure{"inspect: " + shown(path) + ": " + inspection.damage, kRunError};
    }
    std::printf("runtime: %s\n", shown(path).c_str());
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
    const pnx::RemoteStorageLayout& layout =
        pnx::chooseRemoteStorageLayout(inspection.remoteStorage);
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

// --- settings and reset: the state folder, through the stand-in, without starting pnx.dll ---

// Opens the state folder through the stand-in (creating it with defaults when new).
void openState(const Standin& standin, const std::string& folder) {
    const int opened = standin.openState(folder.c_str());
    if (opened < 0) {
        throw Failure{standin.stateMessage(), kRunError};
    }
    if (opened == 1) {
        std::printf("pnx-host: %s\n", standin.stateMessage());
    }
}

// The settings.txt the stand-in writes for a new folder, made in a temporary folder.
std::string defaultSettingsText(const Standin& standin) {
    wchar_t temporary[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temporary);
    const std::string folder = narrow(length > 0 && length < MAX_PATH ? temporary : L".\\") +
                               "pnx-host-defaults-" + std::to_string(GetCurrentProcessId());
    std::string text;
    const bool made =
        standin.openState(folder.c_str()) == 1 && readLocalFile(folder + "\\settings.txt", text);
    std::string ignored;
    emptyFolder(folder, ignored);
    RemoveDirectoryW(widen(folder).c_str());
    if (!made) {
        throw Failure{"settings: the stand-in did not make a default state folder in " + folder,
                      kRunError};
    }
    return text;
}

int showSettings(const Invocation& invocation, const Standin& standin) {
    const std::string defaults = defaultSettingsText(standin);
    const std::string& folder = invocation.stateFolder;
    openState(standin, folder);
    std::string text;
    if (!readLocalFile(folder + "/settings.txt", text)) {
        throw Failure{"settings: cannot read " + shown(folder) + "/settings.txt", kRunError};
    }
    std::printf("settings of %s (effective):\n", shown(folder).c_str());
    for (const SettingView& setting : effectiveSettings(text, defaults)) {
        std::string line = shown(setting.key) + " = " + shown(setting.value);
        if (setting.fromDefault) {
            line.resize(std::max<size_t>(line.size(), 40), ' ');
            line += " (default)";
        }
        std::printf("  %s\n", line.c_str());
    }
    return 0;
}

int reset(const Invocation& invocation, const Standin& standin) {
    const std::string& folder = invocation.stateFolder;
    if (localExists(folder)) {
        // Only a folder the runtime made is emptied: one holding settings.txt.
        if (!localExists(folder + "/settings.txt")) {
            throw Failure{"reset: " + shown(folder) +
                              " holds no settings.txt, so it may not be a state folder; "
                              "nothing was removed",
                          kRunError};
        }
        std::string error;
        if (!emptyFolder(folder, error)) {
            throw Failure{"reset: " + shown(error), kRunError};
        }
        std::printf("pnx-host: emptied %s\n", shown(folder).c_str());
    }
    openState(standin, folder);
    return 0;
}

// --- Running ---

// Reads a script: a file by UTF-8 name, or standard input line by line (so a 'quit' line ends it
// at once on a terminal).
LineSource openScript(const std::string& path) {
    std::FILE* file = path == "-" ? stdin : openLocal(path, L"rb");
    if (file == nullptr) {
        throw Failure{"script: cannot read '" + shown(path) + "': " + std::strerror(errno),
                      kRunError};
    }
    auto closer = std::shared_ptr<std::FILE>(file, [](std::FILE* f) {
        if (f != stdin) {
            std::fclose(f);
        }
    });
    return [closer](std::string& line) {
        line.clear();
        int c;
        while ((c = std::fgetc(closer.get())) != EOF && c != '\n') {
            line += static_cast<char>(c);
        }
        return c == '\n' || !line.empty();
    };
}

class Session {
public:
    Session(SteamGateway* gateway, const Standin& standin) : gateway_(gateway), standin_(standin) {}

    void run(const Command& command) {
        if (command.info == nullptr) {
            std::printf("%s\n", command.arguments[0].c_str());
            return;
        }
        const std::string name = command.info->name;
        const std::vector<std::string>& args = command.arguments;
        std::printf("%s\n", echoLine(*command.info, args.data(), args.size()).c_str());
        if (name == "language") {
            const char* language = gateway_->GetLanguage();
            std::printf("GetLanguage() -> %s\n",
                        language != nullptr ? quoted(language, std::strlen(language)).c_str()
                                            : "null");
        } else if (name == "achievements") {
            achievements();
        } else if (name == "unlock") {
            unlock(command.number);
        } else if (name == "pump") {
            const int32_t waiting = standin_.queuedCount();
            std::vector<std::string> payloads;
            for (int32_t i = 0; standin_.queuedEntry != nullptr && i < waiting; ++i) {
                const char* entry = standin_.queuedEntry(i);
                payloads.emplace_back(entry != nullptr ? entry : "?");
            }
            gateway_->RunCallbacks();
            statsDelivered = statsDelivered || (statsRequested && waiting > 0);
            std::printf("RunCallbacks() (Steam had %d callback%s waiting)\n",
                        static_cast<int>(waiting), waiting == 1 ? "" : "s");
            for (const std::string& payload : payloads) {
                std::printf("  delivered: %s\n", payload.c_str());
            }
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
            get(args[0], args[1]);
        } else if (name == "compare") {
            compare(args[0], args[1]);
        } else if (name == "delete") {
            std::printf("CloudFileDelete(%s) -> %s\n", quoted(args[0]).c_str(),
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
            const std::string shownName = quoted(name, std::strlen(name));
            std::printf("%3d  %-22s %10d bytes  %s (%lld)\n", static_cast<int>(index),
                        shownName.c_str(), static_cast<int>(size), utcTime(timestamp).c_str(),
                        static_cast<long long>(timestamp));
        }
    }

    void unlock(int32_t number) {
        const std::string identifier = standin::gameAchievementIdentifier(number);
        const bool result = gateway_->UnlockAchievement(number);
        std::printf("UnlockAchievement(%d) [%s] -> %s\n", static_cast<int>(number),
                    identifier.c_str(), truth(result));
        if (result) {
            return;
        }
        if (!statsDelivered) {
            std::printf("  why: Steam's stats have not arrived yet (pump lets them arrive)\n");
        } else if (standin_.achievementAchieved(identifier.c_str()) > 0) {
            std::printf("  why: %s is already achieved\n", identifier.c_str());
        }
    }

    void put(const std::string& local, const std::string& remote) {
        const int64_t size = localFileSize(local);
        if (size < 0) {
            throw Failure{"put: cannot read the local file '" + shown(local) +
                              "': " + std::strerror(errno),
                          kRunError};
        }
        // A cloud file's size is a 32-bit count; nothing larger is read into memory.
        if (size > INT32_MAX) {
            throw Failure{"put: '" + shown(local) + "' has " + std::to_string(size) +
                              " bytes; a cloud file holds at most 2147483647",
                          kRunError};
        }
        std::string bytes;
        if (!readLocalFile(local, bytes)) {
            throw Failure{"put: cannot read the local file '" + shown(local) +
                              "': " + std::strerror(errno),
                          kRunError};
        }
        const auto count = static_cast<int32_t>(bytes.size());
        const bool result = gateway_->CloudFileWrite(remote.c_str(), bytes.data(), count);
        std::printf("CloudFileWrite(%s, %d bytes) -> %s\n", quoted(remote).c_str(),
                    static_cast<int>(count), truth(result));
    }

    // Reads `remote` into `bytes`; false when nothing was read and the file is not known to be
    // empty. The buffer starts small and doubles while the file fills it, so its size follows
    // the file's, never the quota's.
    bool read(const std::string& remote, std::string& bytes) {
        int32_t size = kFirstReadSize;
        for (;;) {
            bytes.assign(static_cast<size_t>(size), '\0');
            const int32_t count = gateway_->CloudFileRead(remote.c_str(), &bytes[0], size);
            std::printf("CloudFileRead(%s, buffer of %d bytes) -> %d\n", quoted(remote).c_str(),
                        static_cast<int>(size), static_cast<int>(count));
            if (count < 0) {
                bytes.clear();
                return false;
            }
            if (count == 0) {
                // Steam answers 0 for a missing file and for an empty one alike; an empty file
                // has a timestamp.
                bytes.clear();
                const int64_t timestamp = gateway_->GetCloudFileTimestamp(remote.c_str());
                std::printf("GetCloudFileTimestamp(%s) -> %lld%s\n", quoted(remote).c_str(),
                            static_cast<long long>(timestamp),
                            timestamp != 0 ? " (an empty file)" : " (no such file)");
                return timestamp != 0;
            }
            if (count < size || size == INT32_MAX) {
                bytes.resize(static_cast<size_t>(count < size ? count : size));
                return true;
            }
            size = size > INT32_MAX / 2 ? INT32_MAX : size * 2;
        }
    }

    void get(const std::string& remote, const std::string& local) {
        std::string bytes;
        if (!read(remote, bytes)) {
            std::printf("nothing read; %s not written\n", shown(local).c_str());
            return;
        }
        if (!writeLocalFile(local, bytes)) {
            throw Failure{"get: cannot write the local file '" + shown(local) + "'", kRunError};
        }
        std::printf("wrote %zu bytes to %s\n", bytes.size(), shown(local).c_str());
    }

    void compare(const std::string& remote, const std::string& local) {
        std::string expected;
        if (!readLocalFile(local, expected)) {
            throw Failure{"compare: cannot read the local file '" + shown(local) +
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
            std::printf("identical to %s: %zu bytes\n", shown(local).c_str(), bytes.size());
            return;
        }
        throw Failure{"compare: " + shown(remote) + " (" + std::to_string(bytes.size()) +
                          " bytes) differs from " + shown(local) + " (" +
                          std::to_string(expected.size()) + " bytes) at byte " + std::to_string(at),
                      kRunError};
    }

    static constexpr int32_t kFirstReadSize = 64 * 1024;

    SteamGateway* gateway_;
    const Standin& standin_;
};

int run(const std::vector<std::string>& arguments) {
    const Invocation invocation = parseInvocation(arguments);
    if (invocation.help) {
        if (invocation.helpTopic.empty()) {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        }
        const CommandInfo* command = findCommand(invocation.helpTopic.c_str());
        if (command == nullptr) {
            throw Failure{"--help: unknown command '" + shown(invocation.helpTopic) + "'",
                          kUsageError};
        }
        std::fputs(commandHelpText(*command).c_str(), stdout);
        return 0;
    }
    if (invocation.version) {
        const std::string dllPath =
            invocation.dllPath.empty() ? besideThisProgram("pnx.dll") : invocation.dllPath;
        std::printf("pnx-host %s\n", PNX_HOST_VERSION);
        std::fflush(stdout);
        std::printf("%s: file version %s\n", shown(dllPath).c_str(), fileVersion(dllPath).c_str());
        return 0;
    }
    const std::vector<std::string>& words = invocation.words;
    if (words.empty()) {
        throw Failure{"no command given (pnx-host --help lists them)", kUsageError};
    }
    // inspect reads a file and loads nothing, so it needs neither the DLL nor the state folder.
    if (words[0] == "inspect") {
        if (invocation.optionGiven) {
            throw Failure{"inspect takes no options: it loads nothing and uses no state folder",
                          kUsageError};
        }
        if (words.size() != 2) {
            throw Failure{"inspect needs PATH and runs alone: pnx-host inspect PATH", kUsageError};
        }
        return inspect(words[1]);
    }
    if (runsAlone(words[0])) {
        if (words.size() != 1) {
            throw Failure{words[0] + " runs alone: pnx-host [OPTIONS] " + words[0], kUsageError};
        }
        if (words[0] == "reset" && !invocation.yes) {
            throw Failure{"reset removes everything in " + shown(invocation.stateFolder) +
                              "; give --yes to do it",
                          kUsageError};
        }
        const std::string dllPath =
            invocation.dllPath.empty() ? besideThisProgram("pnx.dll") : invocation.dllPath;
        const LoadedPnx loaded = loadPnx(dllPath);
        return words[0] == "reset" ? reset(invocation, loaded.standin)
                                   : showSettings(invocation, loaded.standin);
    }
    traceOn = invocation.trace;

    // Every command is checked before the DLL is loaded or the state folder touched.
    const std::vector<Command> commands = buildCommands(words, openScript);

    const std::string dllPath =
        invocation.dllPath.empty() ? besideThisProgram("pnx.dll") : invocation.dllPath;
    const LoadedPnx loaded = loadPnx(dllPath);
    const Standin& standin = loaded.standin;
    const std::string& stateFolder = invocation.stateFolder;
    openState(standin, stateFolder);
    standin.setRecording(0);
    standin.setTraceListener(onTraceEntry, nullptr);
    if (standin.setRefusalListener != nullptr) {
        standin.setRefusalListener(onRefusal, nullptr);
    }
    AddVectoredExceptionHandler(1, onException);

    std::printf("> start\n");
    std::fflush(stdout);
    SteamGateway* gateway = loaded.init();
    std::printf("tarvo_steam_init() -> %s\n", gateway != nullptr ? "gateway" : "null");
    std::fflush(stdout);
    if (gateway == nullptr) {
        throw Failure{"Steam did not start (see init_succeeds in " + shown(stateFolder) +
                          "/settings.txt)",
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
        } catch (const std::bad_alloc&) {
            failure =
                Failure{command.origin + command.info->name + ": not enough memory", kRunError};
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

// The program's arguments as UTF-8, taken from the wide command line (argv holds them in the
// ANSI code page, where other characters become '?').
std::vector<std::string> utf8Arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        arguments.push_back(narrow(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

} // namespace

int main() {
    // Lines end in "\n" alone, on a console and in a pipe alike; the bytes are UTF-8, and a
    // console is told so.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    try {
        return run(utf8Arguments());
    } catch (const Failure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "pnx-host: %s\n", failure.message.c_str());
        return failure.status;
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "pnx-host: not enough memory\n");
        return kRunError;
    } catch (const std::exception& error) {
        // Not expected; reported as a failed run rather than the C++ runtime's abort.
        std::fflush(stdout);
        std::fprintf(stderr, "pnx-host: %s\n", error.what());
        return kRunError;
    }
}
