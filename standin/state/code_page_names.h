// Saves that an earlier release stored under code-page names, brought back to their own.
//
// That release handed a cloud name's bytes to the narrow file calls, which read them in the
// system's ANSI code page: a save the game named "ü-save.dat" (UTF-8 C3 BC) went to disk as
// "Ã¼-save.dat". When a state folder opens, each name in files/ (at any depth) is turned back into
// the bytes that release wrote; if they are UTF-8 with characters beyond ASCII and make a safe
// cloud name, the file or folder is renamed to that name, never over anything already there. A
// name that does not decode so stays as it is.
#pragma once

#include "platform_files.h"

#include <optional>
#include <string>
#include <string_view>

namespace standin {

// The name an earlier release's code-page disk name `diskName` stands for, or nothing when it
// does not stand for another name.
std::optional<std::string> nameBeforeCodePage(std::string_view diskName);

// Renames what an earlier release stored under code-page names below `filesFolder`, through
// `system` (the opening's change: a folder that needs no rename is opened without a change).
void restoreCodePageNames(files::FileSystem& system, const std::string& filesFolder);

} // namespace standin
