// Local files by UTF-8 name through the wide Windows file API.
#include "local_files.h"

#include "busy_retry.h"
#include "read_file.h"

#include <windows.h>

#include <cerrno>
#include <io.h>

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

std::string narrow(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return std::string();
    }
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], length, nullptr, nullptr);
    utf8.pop_back(); // the terminating zero
    return utf8;
}

namespace {

// Runs a file call again while it fails because another program holds the file for a moment (a
// scanner or a sync client opening it without sharing), by the state folder's rule.
template <class Call, class Failed> auto patiently(Call call, Failed failed) {
    return standin::files::retryWhileBusy(
        call, failed,
        [] {
            const DWORD code = GetLastError();
            return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
                   code == ERROR_DELETE_PENDING;
        },
        [](int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); });
}

bool isFalse(BOOL result) { return result == FALSE; }

} // namespace

std::FILE* openLocal(const std::string& path, const wchar_t* mode) {
    const std::wstring wide = widen(path);
    return patiently([&] { return _wfopen(wide.c_str(), mode); },
                     [](std::FILE* file) { return file == nullptr; });
}

int64_t localFileSize(const std::string& path) {
    std::FILE* file = openLocal(path, L"rb");
    if (file == nullptr) {
        return -1;
    }
    LARGE_INTEGER size{};
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    const bool known = GetFileSizeEx(handle, &size) != 0;
    std::fclose(file);
    if (!known) {
        errno = EIO;
        return -1;
    }
    return size.QuadPart;
}

bool readLocalFile(const std::string& path, std::string& contents) {
    std::FILE* file = openLocal(path, L"rb");
    return file != nullptr && readAndClose(file, contents);
}

bool writeLocalFile(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".pnx-host.tmp";
    std::FILE* file = openLocal(temporary, L"wb");
    bool ok = file != nullptr;
    if (ok) {
        ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        ok = std::fclose(file) == 0 && ok;
    }
    if (!ok ||
        !MoveFileExW(widen(temporary).c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        _wremove(widen(temporary).c_str());
        return false;
    }
    return true;
}

bool localExists(const std::string& path) {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool emptyFolder(const std::string& path, std::string& error) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(widen(path + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        error = "cannot list " + path;
        return false;
    }
    bool ok = true;
    do {
        const std::string name = narrow(entry.cFileName);
        if (name == "." || name == "..") {
            continue;
        }
        const std::string child = path + "\\" + name;
        const std::wstring wideChild = widen(child);
        const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const auto removeFolder = [&] { return RemoveDirectoryW(wideChild.c_str()); };
        const auto removeFile = [&] { return DeleteFileW(wideChild.c_str()); };
        if (folder ? !emptyFolder(child, error) || !patiently(removeFolder, isFalse)
                   : !patiently(removeFile, isFalse)) {
            if (error.empty()) {
                error = "cannot remove " + child;
            }
            ok = false;
            break;
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return ok;
}
