// The state folder's file calls on Windows. Paths arrive in UTF-8 and go to the wide calls, so
// a cloud name is stored under the Unicode name it spells, whatever the system's code page.
#include "busy_failure_win32.h"
#include "contents_comparison.h"
#include "platform_files.h"
#include "wide_text_win32.h"

#include <windows.h>

#include <array>
#include <cstring>

namespace standin::files {
namespace {

// The system's own words for an error, without the line end it comes with.
std::string systemError(DWORD code = GetLastError()) {
    // The text is read into a fixed buffer of 512 bytes; `length` is the count FormatMessageA
    // wrote, 0 when it has no message for `code`.
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    // Trailing line ends, spaces and periods are trimmed, so a message ending in ".\r\n" loses all
    // three.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    // With no system text the number itself is given, e.g. "error 5".
    return message.empty() ? "error " + std::to_string(code) : message;
}

// An existing file opened for reading, as a reader that lets others read and write it does.
HANDLE openForReading(const std::string& path) {
    // Other handles may still read and write the file; FILE_SHARE_DELETE is absent, so others
    // cannot delete or rename it while this handle is open.
    return CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int64_t seconds(const FILETIME& time) {
    // The two 32-bit halves join into one 64-bit tick count.
    const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // 100-nanosecond ticks since 1601.
    return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

// Joins the two halves of a 64-bit size, e.g. high 1 and low 0 give 4294967296.
int64_t joinSize(DWORD high, DWORD low) {
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// The offset is split into the two 32-bit fields, e.g. 0x100000002 gives Offset 2 and OffsetHigh
// 1; the result serves both as a lock position and as a read or write position.
OVERLAPPED at(uint64_t offset) {
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

// A byte-range lock: it meets other locks on its byte (those of this process's other handles
// too), and closing the handle, or the process ending, releases it.
class HandleRangeLock final : public RangeLock {
public:
    HandleRangeLock(HANDLE file, uint64_t offset) : file_(file), offset_(offset) {}
    // Unlocks exactly the range LockFileEx took: one byte at `offset_`, through the same handle,
    // which must still be open.
    ~HandleRangeLock() override {
        OVERLAPPED where = at(offset_);
        UnlockFileEx(file_, 0, 1, 0, &where);
    }
    HandleRangeLock(const HandleRangeLock&) = delete;
    HandleRangeLock& operator=(const HandleRangeLock&) = delete;

private:
    HANDLE file_;
    uint64_t offset_;
};

class HandleLockFile final : public LockFile {
public:
    // Takes ownership of the handle; closing it on destruction releases every lock still taken
    // through it.
    HandleLockFile(HANDLE file, bool writable) : file_(file), writable_(writable) {}
    ~HandleLockFile() override { CloseHandle(file_); }
    HandleLockFile(const HandleLockFile&) = delete;
    HandleLockFile& operator=(const HandleLockFile&) = delete;

    std::unique_ptr<RangeLock> tryLock(uint64_t offset, LockMode mode, bool& conflict,
                                       std::string& error) override {
        conflict = false;
        OVERLAPPED where = at(offset);
        // LOCKFILE_FAIL_IMMEDIATELY makes the call return at once when the byte is taken; without
        // the exclusive flag the lock is shared.
        const DWORD flags =
            LOCKFILE_FAIL_IMMEDIATELY | (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        if (LockFileEx(file_, flags, 0, 1, 0, &where)) {
            return std::make_unique<HandleRangeLock>(file_, offset);
        }
        const DWORD code = GetLastError();
        // Both codes count as a taken byte and leave `error` untouched; any other code is a real
        // failure.
        conflict = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
        if (!conflict) {
            error = systemError(code);
        }
        return nullptr;
    }
    bool readStart(std::size_t limit, std::string& text, std::string& error) override {
        text.assign(limit, '\0');
        // The OVERLAPPED offset makes the read start at byte 0 wherever the handle's position is.
        OVERLAPPED where = at(0);
        DWORD count = 0;
        // ERROR_HANDLE_EOF is not a failure: it leaves `count` as read, and an empty file gives
        // empty `text`.
        if (!ReadFile(file_, text.data(), static_cast<DWORD>(limit), &count, &where) &&
            GetLastError() != ERROR_HANDLE_EOF) {
            error = systemError();
            text.clear();
            return false;
        }
        text.resize(count);
        return true;
    }
    bool writeStart(const std::string& text, std::string& error) override {
        OVERLAPPED where = at(0);
        DWORD count = 0;
        // The write starts at byte 0 and does not truncate; a count short of text.size() with no
        // error code set is reported as "a short write".
        if (!WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &count, &where) ||
            count != text.size()) {
            error = count != text.size() && GetLastError() == ERROR_SUCCESS ? "a short write"
                                                                            : systemError();
            return false;
        }
        return true;
    }

    [[nodiscard]] bool writable() const override { return writable_; }

private:
    HANDLE file_;
    bool writable_;
};

class WindowsFileSystem final : public FileSystem {
public:
    // Reports the latest failure recorded through failed() or readWhole; successful calls leave it
    // unchanged, so it is read right after a call has failed.
    [[nodiscard]] bool lastFailureWasBusy() const override { return busy_; }
    void pause(int milliseconds) override { Sleep(static_cast<DWORD>(milliseconds)); }

    std::unique_ptr<LockFile> openLockFile(const std::string& path, bool create,
                                           std::string& error) override {
        // Others may read, write and delete it (a state folder is emptied around it); the
        // runtime's own lock file is never deleted while the runtime holds it.
        constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        // OPEN_ALWAYS creates a missing file when `create` is set; OPEN_EXISTING fails on a
        // missing one.
        HANDLE file =
            CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kSharing, nullptr,
                        create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool writable = file != INVALID_HANDLE_VALUE;
        // Only a refused read-write open of an existing file is retried read-only; that LockFile
        // reports writable() false.
        if (file == INVALID_HANDLE_VALUE && !create && GetLastError() == ERROR_ACCESS_DENIED) {
            file = CreateFileW(wide(path).c_str(), GENERIC_READ, kSharing, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        if (file == INVALID_HANDLE_VALUE) {
            // The comma expression records the error and busy state, then returns nullptr.
            return failed(error, path), nullptr;
        }
        return std::make_unique<HandleLockFile>(file, writable);
    }

    FileInfo fileInfo(const std::string& path) override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        FileInfo info;
        // Any failure, missing file or not, leaves the default FileInfo with `exists` false.
        if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
            return info;
        }
        info.exists = true;
        info.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Read-only comes from the file's read-only attribute, not from permissions.
        info.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        info.size = joinSize(data.nFileSizeHigh, data.nFileSizeLow);
        info.modified = seconds(data.ftLastWriteTime);
        return info;
    }

    bool makeDirectory(const std::string& path, std::string& error) override {
        if (!CreateDirectoryW(wide(path).c_str(), nullptr)) {
            return failed(error, path);
        }
        return true;
    }

    bool removeDirectory(const std::string& path, std::string& error) override {
        if (!RemoveDirectoryW(wide(path).c_str())) {
            return failed(error, path);
        }
        return true;
    }

    bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries,
                       std::string& error) override {
        entries.clear();
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(wide(path + "/*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            // A folder with no matching names is an empty listing, not an error.
            if (GetLastError() == ERROR_FILE_NOT_FOUND) {
                return true;
            }
            return failed(error, path);
        }
        std::string name;
        do {
            if (std::wcscmp(found.cFileName, L".") != 0 &&
                std::wcscmp(found.cFileName, L"..") != 0 && narrow(found.cFileName, name)) {
                entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                                   joinSize(found.nFileSizeHigh, found.nFileSizeLow)});
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return true;
    }

    bool removeFile(const std::string& path, std::string& error) override {
        if (!DeleteFileW(wide(path).c_str())) {
            return failed(error, path);
        }
        return true;
    }

    bool writeNewFile(const std::string& path, const void* data, std::size_t size,
                      std::string& error) override {
        // Share mode 0 keeps any other handle from opening the file while it is written;
        // CREATE_ALWAYS empties an existing file.
        HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return failed(error, path);
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        while (size > 0) {
            // WriteFile takes a DWORD length, so at most 1 GiB goes per call, e.g. 3 GiB takes
            // three writes.
            const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
            DWORD written = 0;
            // A write that moves no bytes counts as failure so the loop always makes progress.
            if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) {
                failed(error, path);
                CloseHandle(file);
                return false;
            }
            bytes += written;
            size -= written;
        }
        // On the disk before anything is renamed over a file that holds a player's data.
        if (!FlushFileBuffers(file)) {
            failed(error, path);
            CloseHandle(file);
            return false;
        }
        // The handle is closed once; a failed close is reported but not retried.
        if (!CloseHandle(file)) {
            return failed(error, path);
        }
        return true;
    }

    bool renameReplacing(const std::string& from, const std::string& to,
                         std::string& error) override {
        // MOVEFILE_WRITE_THROUGH returns only once the move is flushed to disk; both names go to
        // failed() so either one being held counts as busy.
        if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return failed(error, from, to);
        }
        return true;
    }

    PlaceResult renameIfAbsent(const std::string& from, const std::string& to,
                               std::string& error) override {
        // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists, which becomes
        // TargetExists with `error` untouched.
        if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
            const DWORD code = GetLastError();
            if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
                return PlaceResult::TargetExists;
            }
            failed(error, from, to);
            return PlaceResult::Failed;
        }
        return PlaceResult::Placed;
    }

    int64_t readAt(const std::string& path, int64_t offset, void* buffer, std::size_t size,
                   std::string& error) override {
        HANDLE file = openForReading(path);
        if (file == INVALID_HANDLE_VALUE) {
            failed(error, path);
            return -1;
        }
        LARGE_INTEGER start;
        start.QuadPart = offset;
        // A fresh handle already stands at byte 0, so the seek is needed only for a non-zero
        // offset.
        if (offset != 0 && !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
            failed(error, path);
            CloseHandle(file);
            return -1;
        }
        auto* bytes = static_cast<unsigned char*>(buffer);
        std::size_t total = 0;
        while (total < size) {
            const std::size_t left = size - total;
            // Each read asks for at most 1 GiB, since ReadFile takes a DWORD length.
            const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
            DWORD count = 0;
            if (!ReadFile(file, bytes + total, chunk, &count, nullptr)) {
                failed(error, path);
                CloseHandle(file);
                return -1;
            }
            // A successful read of zero bytes is end of file, so `total` may be below `size`.
            if (count == 0) {
                break;
            }
            total += count;
        }
        CloseHandle(file);
        return static_cast<int64_t>(total);
    }

    Comparison compareContents(const std::string& path, const void* data, std::size_t size,
                               std::string& error) override {
        HANDLE file = openForReading(path);
        if (file == INVALID_HANDLE_VALUE) {
            failed(error, path);
            return Comparison::Unreadable;
        }
        // The file is compared in 64 KiB chunks; the first mismatch gives Different, and atEnd()
        // decides once the file ends.
        ContentsComparison comparison(data, size);
        std::array<unsigned char, 65536> chunk{};
        Comparison result = Comparison::Same;
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
                failed(error, path);
                result = Comparison::Unreadable;
                break;
            }
            if (got == 0) {
                result = comparison.atEnd();
                break;
            }
            if (!comparison.matches(chunk.data(), got)) {
                result = Comparison::Different;
                break;
            }
        }
        CloseHandle(file);
        return result;
    }

    bool readWhole(const std::string& path, std::string& contents, std::string& error) override {
        contents.clear();
        // fileInfo never touches busy_, so busy_ is cleared here by hand to keep a missing file or
        // a folder from reporting an older failure's state.
        const FileInfo info = fileInfo(path);
        if (!info.exists || info.directory) {
            error = info.exists ? "it is a folder" : "no such file";
            busy_ = false;
            return false;
        }
        // The buffer is sized from the file's size at this moment; readAt then fills what it
        // finds.
        contents.resize(static_cast<std::size_t>(info.size));
        const int64_t count = readAt(path, 0, contents.data(), contents.size(), error);
        if (count < 0) {
            contents.clear();
            return false;
        }
        // A file that shrank since fileInfo is cut to the bytes actually read; one that grew is
        // read only up to the earlier size.
        contents.resize(static_cast<std::size_t>(count));
        return true;
    }

private:
    // Keeps the last error's words in `error` and whether a file of the call (`first`, and
    // `second` for a rename) was held for the moment by another program; always false.
    bool failed(std::string& error, const std::string& first, const std::string& second = {}) {
        // The code is read once, before the calls below can overwrite the thread's last error.
        const DWORD code = GetLastError();
        error = systemError(code);
        // Returns false every time, so callers can write `return failed(...)`.
        busy_ = failureMetHeldFile(code, first, second);
        return false;
    }

    bool busy_ = false;
};

} // namespace

FileSystem& osFileSystem() {
    static WindowsFileSystem system;
    return system;
}

std::optional<std::string> ansiCodePageBytes(std::string_view name) {
    // The name is first widened from UTF-8, then converted to the system's ANSI code page.
    const std::wstring text = wide(std::string(name));
    // A UTF-8 ANSI code page has no separate byte spelling, so only an empty name gives a result
    // there, the empty string.
    if (text.empty() || GetACP() == CP_UTF8) {
        return name.empty() ? std::optional<std::string>("") : std::nullopt;
    }
    BOOL lossy = FALSE;
    // The first call only measures the converted length; the second fills a buffer of that size.
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                            static_cast<int>(text.size()), nullptr, 0, nullptr, &lossy);
    // WC_NO_BEST_FIT_CHARS with the `lossy` flag refuses a name that holds characters the code
    // page lacks, instead of taking look-alike substitutes.
    if (length <= 0 || lossy) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                        bytes.data(), length, nullptr, &lossy);
    return lossy ? std::nullopt : std::optional<std::string>(std::move(bytes));
}

} // namespace standin::files
