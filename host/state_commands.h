// pnx-host's commands on the state folder alone, through the stand-in and without starting
// pnx.dll: settings (the effective settings, defaults marked), reset (emptied and refilled) and
// where (a game's state folder).
#pragma once

#include "command_line.h"
#include "standin_by_name.h"

#include <string>

// Opens the state folder `folder` through the stand-in (creating it with defaults when new, and
// saying so); throws a run Failure with the stand-in's message when it cannot.
void openState(const StandinControl& standin, const std::string& folder);

// Prints the folder's effective settings, those taken from the defaults marked.
int showSettings(const Invocation& invocation, const StandinControl& standin);

// Empties the state folder (only one holding settings.txt, and none a game or pnx-host is
// using) and refills it with defaults.
int resetState(const Invocation& invocation, const StandinControl& standin);

// Tells where the game GAME.EXE keeps its state, by the stand-in's rule.
int showWhere(const Invocation& invocation, const StandinControl& standin);
