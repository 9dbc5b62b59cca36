/*
 * Creates folders (a single one, or a path along with every missing parent) and empties a folder
 * of everything except named top-level entries. All three functions report failure through the
 * FileSystem they are given and leave the reason in `error`. ensureDirectoryWithParents first
 * walks up from the path to the nearest existing ancestor, collecting each missing level, and then
 * makes those levels from the outermost in. emptyFolder first removes every file it meets,
 * collecting folders breadth-first as it goes, and then removes the collected folders in reverse
 * order of discovery.
 */
#include "directories.h"

#include "state_paths.h"

#include <algorithm>
#include <vector>

namespace standin {

bool ensureDirectory(files::FileSystem& system, const std::string& path, std::string& error) {
    // A failed make still succeeds when a folder already stands at `path`, so an existing folder
    // is not an error. A file at `path` makes this return false.
    return system.makeDirectory(path, error) || system.fileInfo(path).directory;
}

bool ensureDirectoryWithParents(files::FileSystem& system, const std::string& path,
                                std::string& error) {
    // Trailing separators are stripped but a lone "/" is kept, so "/a/b//" becomes "/a/b" and the
    // root stays "/".
    const auto dropSeparators = [](std::string& text) {
        while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) {
            text.pop_back();
        }
    };
    std::vector<std::string> missing;
    std::string at = path;
    dropSeparators(at);
    // Each pass shortens `at` by one level, so the loop ends. For "/a/b/c" where only /a exists,
    // `missing` becomes [/a/b/c, /a/b] and the walk stops at /a.
    while (true) {
        const files::FileInfo info = system.fileInfo(at);
        if (info.exists) {
            if (!info.directory) {
                error = at + " is a file, not a folder";
                return false;
            }
            break;
        }
        missing.push_back(at);
        const std::size_t separator = at.find_last_of("/\\");
        // The top of the path ("/", a drive, a share) is never made here.
        if (separator == std::string::npos || separator == 0) {
            break;
        }
        at.erase(separator);
        dropSeparators(at);
        // For "D:\Saves\Tarvo" the walk goes from "D:\Saves" to "D:" and stops, so only D:\Saves
        // and D:\Saves\Tarvo are made.
        if (at.size() == 2 && at[1] == ':') {
            break; // "D:" names the drive's current folder, not one to make
        }
    }
    // Outermost first.
    std::reverse(missing.begin(), missing.end());
    for (const std::string& folder : missing) {
        // Reversed, the list makes /a/b before /a/b/c, so each folder's parent exists by the time
        // it is made.
        if (!ensureDirectory(system, folder, error)) {
            return false;
        }
    }
    return true;
}

bool emptyFolder(files::FileSystem& system, const std::string& folder,
                 const std::vector<std::string>& kept, std::string& error) {
    // A folder is always found after its parent, so reversing this list puts every child before
    // its parent.
    std::vector<std::string> folders; // in the order they were found: parents first
    std::vector<files::DirectoryEntry> entries;
    // The top, then each folder found below it, in the order found (a copy: the list grows).
    for (std::size_t next = 0; next <= folders.size(); ++next) {
        // `at` is copied because push_back can reallocate `folders` while `at` is still in use.
        // The loop bound is re-read on each pass, so folders found during one pass are walked in
        // later passes.
        const std::string at = next == 0 ? folder : folders[next - 1];
        if (!system.listDirectory(at, entries, error)) {
            error.insert(0, "cannot read " + at + ": ");
            return false;
        }
        for (const files::DirectoryEntry& entry : entries) {
            const std::string path = joinPath(at, entry.name);
            // `kept` is matched only against the top folder's own entries. A kept folder is not
            // walked, so nothing it holds is touched.
            if (next == 0 && std::find(kept.begin(), kept.end(), entry.name) != kept.end()) {
                continue;
            }
            if (entry.directory) {
                folders.push_back(path);
            } else if (!system.removeFile(path, error)) {
                // The first failure stops the whole walk. Files already removed stay removed, and
                // no folder has been removed yet.
                error.insert(0, "cannot remove " + path + ": ");
                return false;
            }
        }
    }
    std::reverse(folders.begin(), folders.end()); // deepest first
    for (const std::string& emptied : folders) {
        // removeDirectory removes only empty folders. It succeeds here because every file was
        // already removed and every child folder comes earlier in this list.
        if (!system.removeDirectory(emptied, error)) {
            error.insert(0, "cannot remove " + emptied + ": ");
            return false;
        }
    }
    return true;
}

} // namespace standin
