// The state folder's file calls on POSIX systems.
#include "platform_files.h"

#include "contents_comparison.h"

#include "read_file.h"
#include "utf8_sequence.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin::files {
namespace {

std::string systemError() { return std::strerror(errno); }

// Makes a rename or a new name in `folder` durable: the folder's own entry list is flushed.
void syncFolderOf(const std::string& path) {
    // A path with no slash lives in the current folder, so "." is opened; otherwise the folder
    // keeps its trailing slash, e.g. "saves/slot1" gives "saves/" and "/x" gives "/".
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open() variadic
    const int file = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Opening or flushing the folder can fail; that is ignored, and the caller's rename, link or
    // unlink still counts as done.
    if (file >= 0) {
        fsync(file);
        close(file);
    }
}

// Open-file-description locks: they belong to the open file, not to the process, so two
// LockFiles of one process meet each other as two processes do, and closing some other
// descriptor of the file drops nothing.
bool setLock(int file, uint64_t offset, short type, bool wait) {
    // Each lock covers one byte at `offset` (l_len is 1), so locks on different offsets of one
    // file never meet.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    int result = 0;
    // A signal that interrupts the call is retried, so EINTR never reaches the caller as a
    // failure; with `wait` false the call returns at once when the byte is taken.
    do {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares fcntl() variadic
        result = fcntl(file, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Holds one byte's lock for as long as it lives; destruction unlocks the same byte of the same
// descriptor, which the PosixLockFile must still hold open.
class OfdLock final : public RangeLock {
public:
    OfdLock(int file, uint64_t offset) : file_(file), offset_(offset) {}
    ~OfdLock() override { setLock(file_, offset_, F_UNLCK, false); }
    OfdLock(const OfdLock&) = delete;
    OfdLock& operator=(const OfdLock&) = delete;

private:
    int file_;
    uint64_t offset_;
};

class PosixLockFile final : public LockFile {
public:
    // Takes ownership of the descriptor and closes it on destruction, which also drops any locks
    // still taken through it.
    PosixLockFile(int file, bool writable) : file_(file), writable_(writable) {}
    ~PosixLockFile() override { close(file_); }
    PosixLockFile(const PosixLockFile&) = delete;
    PosixLockFile& operator=(const PosixLockFile&) = delete;

    // Shared mode asks for a read lock and exclusive mode for a write lock, without waiting; the
    // caller keeps the lock by keeping the returned object.
    std::unique_ptr<RangeLock> tryLock(uint64_t offset, LockMode mode, bool& conflict,
                                       std::string& error) override {
        conflict = false;
        if (setLock(file_, offset, mode == LockMode::Shared ? F_RDLCK : F_WRLCK, false)) {
            return std::make_unique<OfdLock>(file_, offset);
        }
        // POSIX lets a taken lock be reported as either EAGAIN or EACCES, so both count as a
        // conflict and leave `error` untouched; any other errno is a real failure.
        conflict = errno == EAGAIN || errno == EACCES;
        if (!conflict) {
            error = systemError();
        }
        return nullptr;
    }
    // One positioned read of up to `limit` bytes from the start; pread leaves the descriptor's
    // offset alone, and an empty file gives empty `text` and true.
    bool readStart(std::size_t limit, std::string& text, std::string& error) override {
        text.assign(limit, '\0');
        ssize_t count = 0;
        do {
            count = pread(file_, text.data(), limit, 0);
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
            error = systemError();
            text.clear();
            return false;
        }
        // A read of fewer bytes than `limit` is kept as it is, e.g. limit 64 and a 10-byte file
        // leave 10 bytes.
        text.resize(static_cast<std::size_t>(count));
        return true;
    }
    // Writes from offset 0 without truncating, so any bytes the file holds beyond text.size() stay
    // there.
    bool writeStart(const std::string& text, std::string& error) override {
        ssize_t count = 0;
        do {
            count = pwrite(file_, text.data(), text.size(), 0);
        } while (count < 0 && errno == EINTR);
        // A single pwrite must write every byte; a partial count is reported as "a short write"
        // rather than continued.
        if (count != static_cast<ssize_t>(text.size())) {
            error = count < 0 ? systemError() : "a short write";
            return false;
        }
        return true;
    }

    [[nodiscard]] bool writable() const override { return writable_; }

private:
    int file_;
    bool writable_;
};

// POSIX files are not held by other programs the way Windows ones are: no failure here is one to
// wait out.
class PosixFileSystem final : public FileSystem {
public:
    [[nodiscard]] bool lastFailureWasBusy() const override { return false; }

    void pause(int milliseconds) override {
        // The milliseconds split into whole seconds and nanoseconds, e.g. 1500 gives {1,
        // 500000000}.
        timespec delay{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
        nanosleep(&delay, nullptr);
    }

    std::unique_ptr<LockFile> openLockFile(const std::string& path, bool create,
                                           std::string& error) override {
        // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): POSIX declares open() variadic
        int file = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
        const bool writable = file >= 0;
        // Only an existing file that refuses writing (permissions or a read-only file system) is
        // reopened read-only; such a LockFile reports writable() false.
        if (file < 0 && !create && (errno == EACCES || errno == EROFS)) {
            file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        }
        // NOLINTEND(cppcoreguidelines-pro-type-vararg)
        if (file < 0) {
            error = systemError();
            return nullptr;
        }
        return std::make_unique<PosixLockFile>(file, writable);
    }

    FileInfo fileInfo(const std::string& path) override {
        struct stat status {};
        FileInfo info;
        // Any stat failure, missing file or not, leaves the default FileInfo, whose `exists` is
        // false.
        if (stat(path.c_str(), &status) != 0) {
            return info;
        }
        info.exists = true;
        info.directory = S_ISDIR(status.st_mode);
        // Read-only only when no one at all has a write bit, e.g. mode 0444 is read-only and 0644
        // is not.
        info.readOnly = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        info.size = static_cast<int64_t>(status.st_size);
        // st_mtime is whole seconds since 1970, the unit fileInfo reports.
        info.modified = static_cast<int64_t>(status.st_mtime);
        return info;
    }

    bool makeDirectory(const std::string& path, std::string& error) override {
        if (mkdir(path.c_str(), 0777) != 0) {
            error = systemError();
            return false;
        }
        return true;
    }

    bool removeDirectory(const std::string& path, std::string& error) override {
        if (rmdir(path.c_str()) != 0) {
            error = systemError();
            return false;
        }
        return true;
    }

    bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries,
                       std::string& error) override {
        entries.clear();
        DIR* directory = opendir(path.c_str());
        if (directory == nullptr) {
            error = systemError();
            return false;
        }
        const int folder = dirfd(directory);
        // dirfd lets each name be looked up relative to the open folder, without building a full
        // path.
        while (const dirent* entry = readdir(directory)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            struct stat status {};
            // The flag 0 follows symbolic links, so a link to a folder is listed as a folder and
            // sized by its target.
            if (fstatat(folder, entry->d_name, &status, 0) != 0) {
                continue; // gone since readdir saw it
            }
            entries.push_back(
                {entry->d_name, S_ISDIR(status.st_mode), static_cast<int64_t>(status.st_size)});
        }
        closedir(directory);
        return true;
    }

    bool removeFile(const std::string& path, std::string& error) override {
        if (unlink(path.c_str()) != 0) {
            error = systemError();
            return false;
        }
        // The unlink is made durable by flushing the folder's entry list, as renames are.
        syncFolderOf(path);
        return true;
    }

    // O_TRUNC empties an existing file first, so a failure partway leaves a partial file behind
    // under `path`.
    bool writeNewFile(const std::string& path, const void* data, std::size_t size,
                      std::string& error) override {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open() variadic
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (file < 0) {
            error = systemError();
            return false;
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        while (size > 0) {
            const ssize_t written = write(file, bytes, size);
            // An interrupted write is simply retried; partial writes advance `bytes` and shrink
            // `size` until every byte is out.
            if (written < 0 && errno == EINTR) {
                continue;
            }
            // A zero count is treated as failure so the loop cannot spin forever without progress.
            if (written <= 0) {
                error = written < 0 ? systemError() : "nothing written";
                close(file);
                return false;
            }
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
        // On the disk before anything is renamed over a file that holds a player's data.
        if (fsync(file) != 0) {
            error = systemError();
            close(file);
            return false;
        }
        // close can report a deferred write error, so its result is checked too.
        if (close(file) != 0) {
            error = systemError();
            return false;
        }
        return true;
    }

    bool renameReplacing(const std::string& from, const std::string& to,
                         std::string& error) override {
        // rename replaces an existing `to` in one step; only the folder of `to` is flushed
        // afterwards.
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            error = systemError();
            return false;
        }
        syncFolderOf(to);
        return true;
    }

    PlaceResult renameIfAbsent(const std::string& from, const std::string& to,
                               std::string& error) override {
        // A hard link fails when the name is taken; then the staging name goes.
        if (link(from.c_str(), to.c_str()) != 0) {
            if (errno == EEXIST) {
                return PlaceResult::TargetExists;
            }
            // EPERM and EOPNOTSUPP are what a file system without hard links reports; every other
            // errno ends the call as Failed.
            if (errno != EPERM && errno != EOPNOTSUPP) {
                error = systemError();
                return PlaceResult::Failed;
            }
            // A file system without hard links: look, then rename.
            struct stat status {};
            if (stat(to.c_str(), &status) == 0) {
                return PlaceResult::TargetExists;
            }
            return renameReplacing(from, to, error) ? PlaceResult::Placed : PlaceResult::Failed;
        }
        // Once the link exists both names point at the data; dropping `from` leaves only `to`, and
        // the unlink's result is not checked.
        unlink(from.c_str());
        syncFolderOf(to);
        return PlaceResult::Placed;
    }

    // Returns how many bytes were read, which is fewer than `size` when the file ends first, e.g.
    // a 10-byte file, offset 4 and size 100 give 6; -1 means an error.
    int64_t readAt(const std::string& path, int64_t offset, void* buffer, std::size_t size,
                   std::string& error) override {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open() variadic
        const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            error = systemError();
            return -1;
        }
        auto* bytes = static_cast<unsigned char*>(buffer);
        std::size_t total = 0;
        while (total < size) {
            // Each pread starts where the previous one stopped, at offset + total.
            const ssize_t count = pread(file, bytes + total, size - total,
                                        static_cast<off_t>(offset + static_cast<int64_t>(total)));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                error = systemError();
                close(file);
                return -1;
            }
            if (count == 0) {
                break;
            }
            total += static_cast<std::size_t>(count);
        }
        close(file);
        return static_cast<int64_t>(total);
    }

    Comparison compareContents(const std::string& path, const void* data, std::size_t size,
                               std::string& error) override {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open() variadic
        const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            error = systemError();
            return Comparison::Unreadable;
        }
        // The file is streamed in 64 KiB chunks through the comparison, so a large file never
        // needs to be held whole.
        ContentsComparison comparison(data, size);
        std::array<unsigned char, 65536> chunk{};
        Comparison result = Comparison::Same;
        for (;;) {
            const ssize_t count = read(file, chunk.data(), chunk.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                error = systemError();
                result = Comparison::Unreadable;
                break;
            }
            if (count == 0) {
                // At end of file atEnd() decides the result, since every chunk so far matched.
                result = comparison.atEnd();
                break;
            }
            // The first chunk that does not match ends the read early with Different.
            if (!comparison.matches(chunk.data(), static_cast<std::size_t>(count))) {
                result = Comparison::Different;
                break;
            }
        }
        close(file);
        return result;
    }

    bool readWhole(const std::string& path, std::string& contents, std::string& error) override {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            error = systemError();
            return false;
        }
        // The FILE is handed to readAndClose and not closed here.
        if (!readAndClose(file, contents)) {
            error = "the file could not be read";
            return false;
        }
        return true;
    }
};

} // namespace

FileSystem& osFileSystem() {
    // A function-local static: built once on the first call (thread-safely since C++11) and shared
    // by every caller.
    static PosixFileSystem system;
    return system;
}

// Windows' code page 1252: bytes 0x80-0x9F as Windows maps them (the five it leaves unassigned
// to the control characters of the same value), 0xA0-0xFF as Latin-1.
std::optional<std::string> ansiCodePageBytes(std::string_view name) {
    // A code point found at index i of this table becomes the byte 0x80 + i.
    static constexpr char16_t kHighControls[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string bytes;
    for (std::size_t at = 0; at < name.size();) {
        char32_t codePoint = 0;
        const std::size_t length = utf8SequenceAt(name, at, codePoint);
        // A length of 0 means no valid UTF-8 sequence starts at `at`, so the whole name is
        // refused.
        if (length == 0) {
            return std::nullopt;
        }
        at += length;
        // These code points are their own byte values, e.g. U+00E9 becomes the single byte 0xE9.
        if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
            bytes += static_cast<char>(codePoint);
            continue;
        }
        const char16_t* found = std::find(std::begin(kHighControls), std::end(kHighControls),
                                          static_cast<char16_t>(codePoint));
        // The cast to char16_t drops the high bits, so a code point above 0xFFFF could falsely
        // match a table entry; such points are refused whatever find returned.
        if (codePoint > 0xFFFF || found == std::end(kHighControls)) {
            return std::nullopt;
        }
        bytes += static_cast<char>(0x80 + (found - std::begin(kHighControls)));
    }
    // An empty name gives an empty string, since the loop never runs.
    return bytes;
}

} // namespace standin::files
