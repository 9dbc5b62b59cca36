// The commands pnx-host knows: names, argument counts and their help texts.
#pragma once

#include <cstddef>

struct CommandInfo {
    const char* name;
    const char* arguments; // as shown in the help
    int argumentCount;
    const char* summary; // one line for the overview
    const char* help;
};

// Every command, in the order the help lists them.
const CommandInfo* commandsBegin();
const CommandInfo* commandsEnd();

// The command called `name`, or null.
const CommandInfo* findCommand(const char* name);
