// Local files by UTF-8 name through the wide Windows file API.
#include "local_files.h"

#include "busy_failure_win32.h"
#include "busy_retry.h"
#include "read_file.h"
#include "wide_text_win32.h"

#include <windows.h>

#include <cerrno>
#include <io.h>

using standin::files::wide;

std::string utf8Text(const wchar_t* text, const std::string& what, int status) {
    std::string utf8;
    if (!standin::files::narrow(text, utf8)) {
        throw Failure{what + " holds a lone surrogate, which UTF-8 cannot tell", status};
    }
    return utf8;
}

namespace {

// Runs a file call on `path` again while it fails because another program holds the file for a
// moment (a scanner or a sync client opening it without sharing): the failures the state
// folder's files wait out (busy_failure_win32.h), for as long (busy_retry.h).
template <class Call, class Failed>
auto patiently(const std::string& path, Call call, Failed failed) {
    return standin::files::retryWhileBusy(
        call, failed, [&] { return standin::files::failureMetHeldFile(GetLastError(), path); },
        [](int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); });
}

bool isFalse(BOOL result) { return result == FALSE; }

} // namespace

std::FILE* openLocal(const std::string& path, const wchar_t* mode) {
    const std::wstring widePath = wide(path);
    return patiently(
        path, [&] { return _wfopen(widePath.c_str(), mode); },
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
        !MoveFileExW(wide(temporary).c_str(), wide(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        _wremove(wide(temporary).c_str());
        return false;
    }
    return true;
}

bool localExists(const std::string& path) {
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool emptyFolder(const std::string& path, std::string& error) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(wide(path + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        error = "cannot list " + path;
        return false;
    }
    bool ok = true;
    do {
        std::string name;
        if (!standin::files::narrow(entry.cFileName, name)) {
            error = "cannot remove an entry of " + path +
                    ": its name holds a lone surrogate, which UTF-8 cannot tell";
            ok = false;
            break;
        }
        if (name == "." || name == "..") {
            continue;
        }
        const std::string child = path + "\\" + name;
        const std::wstring wideChild = wide(child);
        const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const auto removeFolder = [&] { return RemoveDirectoryW(wideChild.c_str()); };
        const auto removeFile = [&] { return DeleteFileW(wideChild.c_str()); };
        if (folder ? !emptyFolder(child, error) || !patiently(child, removeFolder, isFalse)
                   : !patiently(child, removeFile, isFalse)) {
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
