// pnx-host: runs a pnx.dll the way a game does, against the stand-in Steam runtime whose state
// lives in a folder (or, with --steam-api, on Valve's own steam_api.dll with the stand-in
// steamclient.dll behind it); starts a game on Valve's runtime (play); and reads a runtime's file
// or a state folder without starting pnx.dll. This file is the program's entry and its dispatch:
// the command line and scripts are read (command_line, by the command table) and each kind of run
// goes to its own file: a game session through the gateway (gateway_session, with valve_runtime
// for --steam-api), inspect (inspect_command), settings, reset and where (state_commands), play
// (play_command). pnx_loader loads the DLL and finds the stand-in's exports; what is printed is
// shaped by output_format.
#include "command_line.h"
#include "gateway_session.h"
#include "host_failure.h"
#include "inspect_command.h"
#include "local_files.h"
#include "output_format.h"
#include "play_command.h"
#include "pnx_loader.h"
#include "state_commands.h"
#include "wide_text_win32.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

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

// The commands that run alone: inspect reads a file; settings, reset and where load pnx.dll for
// the stand-in beside it and work on the state folder, without starting pnx.dll; play starts a
// game.
class HostAloneCommands final : public AloneCommands {
public:
    int inspect(const Invocation& invocation) override {
        return inspectCommand(invocation.words[1]);
    }
    int settings(const Invocation& invocation) override {
        const LoadedPnx loaded = loadPnx(pnxDllPath(invocation.dllPath));
        return showSettings(invocation, loaded.standin);
    }
    int reset(const Invocation& invocation) override {
        const LoadedPnx loaded = loadPnx(pnxDllPath(invocation.dllPath));
        return resetState(invocation, loaded.standin);
    }
    int where(const Invocation& invocation) override {
        const LoadedPnx loaded = loadPnx(pnxDllPath(invocation.dllPath));
        return showWhere(invocation, loaded.standin);
    }
    int play(const Invocation& invocation) override { return playGame(invocation); }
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
        const std::string dllPath = pnxDllPath(invocation.dllPath);
        std::printf("pnx-host %s\n", PNX_HOST_VERSION);
        std::fflush(stdout);
        std::printf("%s: file version %s\n", shown(dllPath).c_str(), fileVersion(dllPath).c_str());
        return 0;
    }
    const std::vector<std::string>& words = invocation.words;
    if (words.empty()) {
        throw Failure{"no command given (pnx-host --help lists them)", kUsageError};
    }
    const CommandInfo* first = findCommand(words[0].c_str());
    if (first != nullptr && runsAlone(*first)) {
        const std::string mistake = aloneCommandMistake(*first, invocation);
        if (!mistake.empty()) {
            throw Failure{mistake, kUsageError};
        }
        HostAloneCommands alone;
        return (alone.*(first->onAlone))(invocation);
    }
    // Every command is checked before the DLL is loaded or the state folder touched.
    const std::vector<Command> commands = buildCommands(words, openScript);
    return runSession(invocation, commands);
}

// The program's arguments as UTF-8, taken from the wide command line (argv holds them in the
// ANSI code page, where other characters become '?'); one holding a lone surrogate, which UTF-8
// cannot tell, is refused.
std::vector<std::string> utf8Arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    int unreadable = 0;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        arguments.emplace_back();
        if (!standin::files::narrow(wide[i], arguments.back()) && unreadable == 0) {
            unreadable = i;
        }
    }
    LocalFree(wide);
    if (unreadable != 0) {
        throw Failure{"argument " + std::to_string(unreadable) +
                          " holds a lone surrogate, which UTF-8 cannot tell",
                      kUsageError};
    }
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
