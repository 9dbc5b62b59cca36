// The command line pnx-host hands a game it starts: the words as the game's C runtime (and
// CommandLineToArgvW) will split them back. Plain C++, no Windows API.
#pragma once

#include <string>
#include <vector>

// `words` joined into one command line, each word quoted only where it must be: an empty word, or
// one with a blank or a double quote, is put in double quotes; a double quote inside is escaped
// with a backslash, and the backslashes before it, or before the closing quote, are doubled.
std::string gameCommandLine(const std::vector<std::string>& words);
