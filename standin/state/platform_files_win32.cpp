// The state folder's file calls on Windows, through the narrow (ANSI) calls so that names pass
// as bytes.
#include "platform_files.h"

#include <windows.h>

#include <cstring>

namespace standin::files {
namespace {

// The system's own words for the last error, without the line end it comes with.
std::string systemError() {
    const DWORD code = GetLastError();
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

int64_t seconds(const FILETIME& time) {
    const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // 100-nanosecond ticks since 1601.
    return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

int64_t joinSize(DWORD high, DWORD low) {
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

} // namespace

FileInfo fileInfo(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    FileInfo info;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return info;
    }
    info.exists = true;
    info.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.size = joinSize(data.nFileSizeHigh, data.nFileSizeLow);
    info.modified = seconds(data.ftLastWriteTime);
    return info;
}

bool makeDirectory(const std::string& path, std::string& error) {
    if (!CreateDirectoryA(path.c_str(), nullptr)) {
        error = systemError();
        return false;
    }
    return true;
}

bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries,
                   std::string& error) {
    entries.clear();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "/*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            return true;
        }
        error = systemError();
        return false;
    }
    do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
            entries.push_back({found.cFileName,
                               (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                               joinSize(found.nFileSizeHigh, found.nFileSizeLow)});
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
}

bool removeFile(const std::string& path, std::string& error) {
    if (!DeleteFileA(path.c_str())) {
        error = systemError();
        return false;
    }
    return true;
}

bool writeNewFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = systemError();
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) {
            error = systemError();
            CloseHandle(file);
            return false;
        }
        bytes += written;
        size -= written;
    }
    if (!CloseHandle(file)) {
        error = systemError();
        return false;
    }
    return true;
}

bool renameReplacing(const std::string& from, const std::string& to, std::string& error) {
    if (!MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = systemError();
        return false;
    }
    return true;
}

int64_t readStart(const std::string& path, void* buffer, std::size_t size, std::string& error) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = systemError();
        return -1;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < size) {
        const std::size_t left = size - total;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD count = 0;
        if (!ReadFile(file, bytes + total, chunk, &count, nullptr)) {
            error = systemError();
            CloseHandle(file);
            return -1;
        }
        if (count == 0) {
            break;
        }
        total += count;
    }
    CloseHandle(file);
    return static_cast<int64_t>(total);
}

uint32_t processId() { return GetCurrentProcessId(); }

std::string executableFolder() {
    char path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        return "";
    }
    const std::string executable(path, length);
    const std::size_t slash = executable.find_last_of("\\/");
    return slash == std::string::npos ? "" : executable.substr(0, slash);
}

namespace {

// A byte-range lock far past the end of the file: it excludes other holds (in this process or
// another) without stopping anyone from reading the file's contents.
class RangeHold final : public ExclusiveHold {
public:
    explicit RangeHold(HANDLE file) : file_(file) {}
    ~RangeHold() override { CloseHandle(file_); } // closing the handle releases the lock
    RangeHold(const RangeHold&) = delete;
    RangeHold& operator=(const RangeHold&) = delete;

private:
    HANDLE file_;
};

constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

} // namespace

std::unique_ptr<ExclusiveHold> ExclusiveHold::acquire(const std::string& path, int waitMilliseconds,
                                                      std::string& error) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = systemError();
        return nullptr;
    }
    constexpr int kStep = 50;
    for (int waited = 0;; waited += kStep) {
        OVERLAPPED where = {};
        where.OffsetHigh = kLockOffsetHigh;
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &where)) {
            return std::make_unique<RangeHold>(file);
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
            error = systemError();
            CloseHandle(file);
            return nullptr;
        }
        if (waited >= waitMilliseconds) {
            CloseHandle(file);
            error.clear();
            return nullptr;
        }
        Sleep(kStep);
    }
}

} // namespace standin::files
