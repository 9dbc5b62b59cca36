// The few file-system calls the state folder needs, one implementation per platform
// (platform_files_posix.cpp, platform_files_win32.cpp; CMake picks one). Names pass as bytes:
// the narrow calls on Windows. Every failure leaves the system's own words in `error`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace standin::files {

struct FileInfo {
    bool exists = false;
    bool directory = false;
    int64_t size = 0;
    int64_t modified = 0; // seconds since 1970
};

struct DirectoryEntry {
    std::string name;
    bool directory = false;
    int64_t size = 0;
};

FileInfo fileInfo(const std::string& path);
bool makeDirectory(const std::string& path, std::string& error);
// The entries of a folder, without "." and "..", with their kind and size (one pass).
bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries,
                   std::string& error);
bool removeFile(const std::string& path, std::string& error);
// Creates or truncates `path` and writes `size` bytes to it (any size up to the file system's).
bool writeNewFile(const std::string& path, const void* data, std::size_t size, std::string& error);
// Renames `from` over `to`, replacing what was there, in one step.
bool renameReplacing(const std::string& from, const std::string& to, std::string& error);
// Reads up to `size` bytes from the start of `path` into `buffer`; -1 on error.
int64_t readStart(const std::string& path, void* buffer, std::size_t size, std::string& error);

uint32_t processId();
// The folder of the running program's executable, "" when it cannot be told.
std::string executableFolder();

// An exclusive hold on a file for as long as the object lives: other processes (and other
// holds in this one) asking for it wait or fail. It changes neither the file nor its folder.
class ExclusiveHold {
public:
    virtual ~ExclusiveHold() = default;
    // Null when `path` cannot be opened (error says why) or is still held by someone else after
    // `waitMilliseconds` (error is then empty).
    static std::unique_ptr<ExclusiveHold> acquire(const std::string& path, int waitMilliseconds,
                                                  std::string& error);
};

} // namespace standin::files
