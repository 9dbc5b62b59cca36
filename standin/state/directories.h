// Folders made and emptied: the general steps the state folder's opening and its reset take.
#pragma once

#include "platform_files.h"

#include <string>
#include <vector>

namespace standin {

// Makes `path` unless a folder is there already.
bool ensureDirectory(files::FileSystem& system, const std::string& path, std::string& error);

// Makes `path` and each of its parents that does not exist yet ("D:\Saves\Tarvo" when there is
// no D:\Saves). A parent that is a file is named in `error`.
bool ensureDirectoryWithParents(files::FileSystem& system, const std::string& path,
                                std::string& error);

// Removes everything in `folder` but what `kept` names at its top (a kept folder with all it
// holds): first every file, then the folders below it, deepest first. False with the reason at
// the first thing that stays.
bool emptyFolder(files::FileSystem& system, const std::string& folder,
                 const std::vector<std::string>& kept, std::string& error);

} // namespace standin
