// pnx-host's local files on Windows (host/local_files.cpp), run under Wine: a name is turned wide
// as the stand-in turns its own, so one that is not UTF-8 names no file at all, and a file another
// program holds for a moment is waited out by the stand-in's rule, access denied on a file that
// may be written included.
#include "host_failure.h"
#include "local_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A folder of its own under the system's temporary folder, removed with what it holds.
class LocalFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temporary[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temporary);
        ASSERT_GT(length, 0U);
        folder_ = std::wstring(temporary, length) + L"pnx-host-local-files-" +
                  std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr)) << GetLastError();
        folder = utf8Text(folder_.c_str(), "the test's folder");
    }
    void TearDown() override {
        std::string error;
        emptyFolder(folder, error);
        RemoveDirectoryW(folder_.c_str());
    }

    // Makes the file `name` (wide, in the folder) holding `bytes`.
    void make(const std::wstring& name, const std::string& bytes) const {
        const HANDLE file = CreateFileW((folder_ + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        CloseHandle(file);
    }
    [[nodiscard]] std::wstring widePath(const std::wstring& name) const {
        return folder_ + L"\\" + name;
    }

    std::string folder; // UTF-8

private:
    std::wstring folder_;
};

// A name that is not UTF-8 (Shift-JIS 82 A0, hiragana a) becomes no name, as in the stand-in: it
// reaches no file, not even one named with U+FFFD for each byte that is not UTF-8, and nothing is
// made under it.
TEST_F(LocalFilesTest, ANameThatIsNotUtf8NamesNoFile) {
    make(L"\uFFFD\uFFFD.dat", "replacement");
    make(L"\uFFFD.dat", "replacement");
    const std::string name = folder + "\\\x82\xA0.dat";

    EXPECT_FALSE(localExists(name));
    std::string contents;
    EXPECT_FALSE(readLocalFile(name, contents));
    EXPECT_EQ(localFileSize(name), -1);
    std::FILE* file = openLocal(name, L"rb");
    EXPECT_EQ(file, nullptr);
    if (file != nullptr) {
        std::fclose(file);
    }
    EXPECT_FALSE(writeLocalFile(name, "written"));
    EXPECT_TRUE(readLocalFile(folder + "\\\xEF\xBF\xBD\xEF\xBF\xBD.dat", contents));
    EXPECT_EQ(contents, "replacement") << "a file of another name was written over";

    // The folder holds what it held: nothing was made under a name of its own either.
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(widePath(L"*").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    int files = 0;
    do {
        files += (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? 1 : 0;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    EXPECT_EQ(files, 2);

    // UTF-8 names reach their files.
    make(L"\u5263.dat", "sword");
    EXPECT_TRUE(readLocalFile(folder + "\\\xE5\x89\xA3.dat", contents));
    EXPECT_EQ(contents, "sword");
}

// A wide text in UTF-8; one holding a lone surrogate, which UTF-8 cannot tell, is refused with a
// Failure that names it.
TEST(Utf8Text, ALoneSurrogateIsRefused) {
    EXPECT_EQ(utf8Text(L"caf\u00E9 \U0001F3AE", "a name"), "caf\xC3\xA9 \xF0\x9F\x8E\xAE");
    EXPECT_EQ(utf8Text(L"", "a name"), "");
    for (const wchar_t* lone : {L"a\xD800"
                                L"b",
                                L"\xDC00"}) {
        try {
            utf8Text(lone, "the game's path", kUsageError);
            ADD_FAILURE() << "a lone surrogate was turned into UTF-8";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.message,
                      "the game's path holds a lone surrogate, which UTF-8 cannot tell");
            EXPECT_EQ(failure.status, kUsageError);
        }
    }
}

// A hold on a file of the folder that `reset` empties, or that is read: how it is taken, and
// whether the stand-in's rule waits it out.
struct HoldCase {
    const char* what;
    // Takes the hold on `path`; answers what ends it.
    std::function<std::function<void()>(const std::wstring& path)> hold;
    bool waitedOut;
};

std::vector<HoldCase> holdCases() {
    return {
        {"opened with no sharing, as a virus scanner opens it (sharing violation)",
         [](const std::wstring& path) -> std::function<void()> {
             const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
             EXPECT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
             return [file] { CloseHandle(file); };
         },
         true},
        {"mapped as a program's image, as a running program or a loaded DLL is: its removal is "
         "denied "
         "access, though the file may be written",
         [](const std::wstring& path) -> std::function<void()> {
             wchar_t program[MAX_PATH];
             const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
             EXPECT_TRUE(length > 0 && length < MAX_PATH);
             EXPECT_TRUE(CopyFileW(program, path.c_str(), FALSE)) << GetLastError();
             const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_EXECUTE,
                                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
             EXPECT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
             const HANDLE image =
                 CreateFileMappingW(file, nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr);
             EXPECT_NE(image, nullptr) << GetLastError();
             CloseHandle(file);
             return [image] { CloseHandle(image); };
         },
         true},
        {"marked read-only: access is denied for good",
         [](const std::wstring& path) -> std::function<void()> {
             EXPECT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY))
                 << GetLastError();
             return [path] { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); };
         },
         false},
    };
}

// reset empties the state folder: a hold shorter than the stand-in's bound is waited out and the
// file removed; a file that is read-only is answered at once, and kept.
TEST_F(LocalFilesTest, ResetWaitsOutAFileHeldForAMomentByTheStandInsRule) {
    constexpr auto kHold = std::chrono::milliseconds(300);
    for (const HoldCase& held : holdCases()) {
        SCOPED_TRACE(held.what);
        make(L"save.dat", "save");
        const std::function<void()> release = held.hold(widePath(L"save.dat"));
        std::thread releaser;
        if (held.waitedOut) {
            releaser = std::thread([&] {
                std::this_thread::sleep_for(kHold);
                release();
            });
        }
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        const bool emptied = emptyFolder(folder, error);
        const auto took = std::chrono::steady_clock::now() - start;
        if (releaser.joinable()) {
            releaser.join();
        }
        EXPECT_EQ(emptied, held.waitedOut) << error;
        EXPECT_EQ(localExists(folder + "\\save.dat"), !held.waitedOut);
        if (held.waitedOut) {
            EXPECT_GE(took, kHold / 2) << "the file was removed while it was held";
        } else {
            EXPECT_EQ(error, "cannot remove " + folder + "\\save.dat");
            EXPECT_LT(took, std::chrono::milliseconds(1375)) << "a read-only file was waited for";
            release();
            ASSERT_TRUE(emptyFolder(folder, error)) << error;
        }
    }
}

// A file opened with no sharing by another program is waited out by a read as well.
TEST_F(LocalFilesTest, AReadWaitsOutAFileHeldForAMoment) {
    make(L"save.dat", "save");
    const std::function<void()> release = holdCases()[0].hold(widePath(L"save.dat"));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release();
    });
    std::string contents;
    EXPECT_TRUE(readLocalFile(folder + "\\save.dat", contents));
    releaser.join();
    EXPECT_EQ(contents, "save");
}

} // namespace
