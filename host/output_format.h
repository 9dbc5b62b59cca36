// How pnx-host shows things: text as the user typed or Steam answered it, times, the help.
// Plain C++, no Windows API.
#pragma once

#include "command_table.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Longest text shown whole; longer text is cut there and its length given.
constexpr std::size_t kShownLimit = 200;

// `text` with control bytes escaped (\n, \xNN) and cut at kShownLimit bytes followed by
// "... (N bytes)". UTF-8 passes through whole; the cut never splits a UTF-8 sequence.
std::string shown(const std::string& text);
// `path` with its separators as Windows shows them ('\\').
std::string windowsPath(std::string path);

// As shown(), between double quotes, with " and \ escaped too.
std::string quoted(const char* text, std::size_t length);
inline std::string quoted(const std::string& text) { return quoted(text.data(), text.size()); }

// "> NAME ARG..." as a command is echoed; arguments with blanks (or empty) are quoted.
std::string echoLine(const CommandInfo& command, const std::string* arguments, std::size_t count);

const char* truth(bool value);

// "2026-12-12 07:52:25 UTC", or "?" for a time gmtime cannot show.
std::string utcTime(int64_t seconds);

std::string usageText();
std::string commandHelpText(const CommandInfo& command);
