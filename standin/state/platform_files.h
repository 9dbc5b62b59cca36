// The file-system calls the state folder needs, behind one interface: one implementation per
// platform (platform_files_posix.cpp, platform_files_win32.cpp; CMake picks one), and tests wrap
// it to make a disk misbehave. Paths are UTF-8: on Windows they go to the wide calls, so a name
// on disk is the Unicode name the runtime meant. Every failure leaves the system's own words in
// `error`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin::files {

struct FileInfo {
    bool exists = false;
    bool directory = false;
    bool readOnly = false; // marked read-only (Windows' attribute; no write bit on POSIX)
    int64_t size = 0;
    int64_t modified = 0; // seconds since 1970
};

struct DirectoryEntry {
    std::string name;
    bool directory = false;
    int64_t size = 0;
};

enum class PlaceResult { Placed, TargetExists, Failed };
enum class Comparison { Same, Different, Unreadable };

enum class LockMode { Shared, Exclusive };

// A lock on one byte of a lock file, far past anything written there, so that it stops no one
// reading or writing the file: it only meets other locks on that byte. Held until the object is
// destroyed; the system drops it when the process ends, however it ends. It may not outlive the
// LockFile it was taken on.
class RangeLock {
public:
    virtual ~RangeLock() = default;
};

// A file opened for range locks and for a few bytes of text at its start. Locks taken through
// two LockFiles meet each other as those of two processes do, in one process too.
class LockFile {
public:
    virtual ~LockFile() = default;
    // Takes the lock on byte `offset`. Null when a lock someone else holds there conflicts
    // (`conflict` set, `error` empty) or when the system refuses (`error` says why).
    virtual std::unique_ptr<RangeLock> tryLock(uint64_t offset, LockMode mode, bool& conflict,
                                               std::string& error) = 0;
    // Whether it was opened to be written (this process may write it).
    [[nodiscard]] virtual bool writable() const = 0;
    // The file's first bytes, at most `limit` of them.
    virtual bool readStart(std::size_t limit, std::string& text, std::string& error) = 0;
    // Writes `text` over the file's first bytes (not flushed: the text only matters to processes
    // running now, which read it from the system's cache).
    virtual bool writeStart(const std::string& text, std::string& error) = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual FileInfo fileInfo(const std::string& path) = 0;
    virtual bool makeDirectory(const std::string& path, std::string& error) = 0;
    // Removes an empty folder.
    virtual bool removeDirectory(const std::string& path, std::string& error) = 0;
    // The entries of a folder, without "." and "..", with their kind and size (one pass).
    // Entries whose names cannot be told in UTF-8 are left out.
    virtual bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries,
                               std::string& error) = 0;
    virtual bool removeFile(const std::string& path, std::string& error) = 0;
    // Creates or truncates `path`, writes `size` bytes to it and flushes them to the disk before
    // closing it.
    virtual bool writeNewFile(const std::string& path, const void* data, std::size_t size,
                              std::string& error) = 0;
    // Renames `from` over `to`, replacing what was there, in one step, and makes the rename
    // itself durable.
    virtual bool renameReplacing(const std::string& from, const std::string& to,
                                 std::string& error) = 0;
    // Renames `from` to `to` only when nothing is at `to`; `from` stays when it is not placed.
    virtual PlaceResult renameIfAbsent(const std::string& from, const std::string& to,
                                       std::string& error) = 0;
    // Reads up to `size` bytes from `offset` of `path` into `buffer`; -1 on error.
    virtual int64_t readAt(const std::string& path, int64_t offset, void* buffer, std::size_t size,
                           std::string& error) = 0;
    // Whether `path` holds exactly the `size` bytes at `data`, read through in one open;
    // Unreadable with the reason in `error` when it cannot be read.
    virtual Comparison compareContents(const std::string& path, const void* data, std::size_t size,
                                       std::string& error) = 0;
    // The whole file.
    virtual bool readWhole(const std::string& path, std::string& contents, std::string& error) = 0;
    // Opens `path` for range locks: made when it is missing and `create` is set, opened to read
    // and write (or only to read when it cannot be written and is not to be made).
    virtual std::unique_ptr<LockFile> openLockFile(const std::string& path, bool create,
                                                   std::string& error) = 0;

    // Whether the last call that failed failed because another program held the file for the
    // moment (a virus scanner, a search indexer or a sync client opening it without sharing):
    // a sharing or lock violation, or access denied on a file that exists or is being deleted.
    [[nodiscard]] virtual bool lastFailureWasBusy() const = 0;
    // Waits; tests replace it to count the waits instead of sitting them out.
    virtual void pause(int milliseconds) = 0;
};

// The running system's files.
FileSystem& osFileSystem();

// `name` (UTF-8) in the bytes of the system's ANSI code page, as the narrow file calls of
// Windows store a name; nothing when a character of it has no byte there. On POSIX systems,
// which have no such code page, the one Windows uses in the West (1252) stands in.
std::optional<std::string> ansiCodePageBytes(std::string_view name);

} // namespace standin::files
