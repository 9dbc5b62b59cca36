// The commands pnx-host knows: for each, its name, arguments and help, what kind of command it
// is, and the operation that runs it. Plain C++: the operations are named here as members of two
// interfaces (GatewayCommands for a game session, AloneCommands for the commands that run by
// themselves: inspect, settings, reset, where and play), implemented by the Win32 files
// (gateway_session.cpp, pnx_host.cpp). Nothing else in pnx-host looks at a command's name.
#pragma once

#include <cstddef>
#include <cstdint>

struct Command;
struct Invocation;

// A game session's commands, each run against the started gateway.
class GatewayCommands {
public:
    virtual ~GatewayCommands() = default;
    virtual void language(const Command& command) = 0;
    virtual void achievements(const Command& command) = 0;
    virtual void unlock(const Command& command) = 0;
    virtual void pump(const Command& command) = 0;
    virtual void status(const Command& command) = 0;
    virtual void refresh(const Command& command) = 0;
    virtual void list(const Command& command) = 0;
    virtual void put(const Command& command) = 0;
    virtual void get(const Command& command) = 0;
    virtual void compare(const Command& command) = 0;
    virtual void remove(const Command& command) = 0;
};

// The commands that run alone on the command line; each answers the exit status.
class AloneCommands {
public:
    virtual ~AloneCommands() = default;
    virtual int inspect(const Invocation& invocation) = 0;
    virtual int settings(const Invocation& invocation) = 0;
    virtual int reset(const Invocation& invocation) = 0;
    virtual int where(const Invocation& invocation) = 0;
    virtual int play(const Invocation& invocation) = 0;
};

enum class CommandKind {
    Gateway,    // runs in a game session, through the started gateway
    Inspect,    // runs alone, loads nothing and uses no state folder: takes no options
    ReadsState, // runs alone, on the state folder through the stand-in, pnx.dll not started
    Play,       // runs alone: starts a game on Valve's runtime and waits for it; the words after
                // the game are the game's own
    Script,     // stands for the commands of a file
    Quit,       // ends the commands (the rest of a script is not read)
};

struct CommandInfo {
    const char* name = nullptr;
    const char* arguments = nullptr; // as shown in the help
    int argumentCount = 0;
    const char* summary = nullptr; // one line for the overview
    const char* help = nullptr;
    CommandKind kind = CommandKind::Gateway;
    // The operation that runs it: onGateway for kind Gateway, onAlone for Inspect, ReadsState and
    // Play.
    void (GatewayCommands::*onGateway)(const Command&) = nullptr;
    int (AloneCommands::*onAlone)(const Invocation&) = nullptr;
    bool takesAchievementNumber = false; // its one argument is an achievement number, 0-35
    bool needsYes = false;               // refused without --yes
    bool takesTheRest = false;           // after its arguments, every word is its own too
};

// Every command, in the order the help lists them.
const CommandInfo* commandsBegin();
const CommandInfo* commandsEnd();

// The command called `name`, or null.
const CommandInfo* findCommand(const char* name);

// Whether `info` runs alone on the command line.
constexpr bool runsAlone(const CommandInfo& info) {
    return info.kind == CommandKind::Inspect || info.kind == CommandKind::ReadsState ||
           info.kind == CommandKind::Play;
}
