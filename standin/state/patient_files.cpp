/*
 * Wraps another FileSystem so that each call except fileInfo, and the busy and pause forwarders,
 * goes through retried. retried hands retryWhileBusy four things: the attempt, a test saying which
 * result counts as a failure, the inner disk's busy flag, and its pause. The methods differ only
 * in that failure test, which matches each return type. An attempt captures its arguments by
 * reference, so a retry repeats the same call and overwrites `error` and any output.
 */
#include "patient_files.h"

#include "busy_retry.h"

namespace standin::files {

// The return type is deduced from retryWhileBusy. Both lambdas ask the inner disk, so the busy
// test describes the attempt just made.
template <class Attempt, class Failed>
auto PatientFileSystem::retried(Attempt attempt, Failed failed) {
    return retryWhileBusy(
        attempt, failed, [this] { return inner_.lastFailureWasBusy(); },
        [this](int milliseconds) { inner_.pause(milliseconds); });
}

namespace {
// The failure test for every call that returns bool.
bool isFalse(bool result) { return !result; }
} // namespace

// Asking after a file opens nothing, so no hold can make it fail.
FileInfo PatientFileSystem::fileInfo(const std::string& path) { return inner_.fileInfo(path); }

bool PatientFileSystem::makeDirectory(const std::string& path, std::string& error) {
    return retried([&] { return inner_.makeDirectory(path, error); }, isFalse);
}

bool PatientFileSystem::removeDirectory(const std::string& path, std::string& error) {
    return retried([&] { return inner_.removeDirectory(path, error); }, isFalse);
}

bool PatientFileSystem::listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries,
                                      std::string& error) {
    return retried([&] { return inner_.listDirectory(path, entries, error); }, isFalse);
}

bool PatientFileSystem::removeFile(const std::string& path, std::string& error) {
    return retried([&] { return inner_.removeFile(path, error); }, isFalse);
}

bool PatientFileSystem::writeNewFile(const std::string& path, const void* data, std::size_t size,
                                     std::string& error) {
    return retried([&] { return inner_.writeNewFile(path, data, size, error); }, isFalse);
}

bool PatientFileSystem::renameReplacing(const std::string& from, const std::string& to,
                                        std::string& error) {
    return retried([&] { return inner_.renameReplacing(from, to, error); }, isFalse);
}

PlaceResult PatientFileSystem::renameIfAbsent(const std::string& from, const std::string& to,
                                              std::string& error) {
    // Only Failed is treated as a failure. TargetExists is a real answer and is returned without
    // retrying.
    return retried([&] { return inner_.renameIfAbsent(from, to, error); },
                   [](PlaceResult result) { return result == PlaceResult::Failed; });
}

int64_t PatientFileSystem::readAt(const std::string& path, int64_t offset, void* buffer,
                                  std::size_t size, std::string& error) {
    // Only a negative count is treated as a failure. Reading 0 bytes, as at the end of a file, is
    // a result.
    return retried([&] { return inner_.readAt(path, offset, buffer, size, error); },
                   [](int64_t count) { return count < 0; });
}

Comparison PatientFileSystem::compareContents(const std::string& path, const void* data,
                                              std::size_t size, std::string& error) {
    // Different is an answer, so only Unreadable is retried.
    return retried([&] { return inner_.compareContents(path, data, size, error); },
                   [](Comparison result) { return result == Comparison::Unreadable; });
}

bool PatientFileSystem::readWhole(const std::string& path, std::string& contents,
                                  std::string& error) {
    return retried([&] { return inner_.readWhole(path, contents, error); }, isFalse);
}

std::unique_ptr<LockFile> PatientFileSystem::openLockFile(const std::string& path, bool create,
                                                          std::string& error) {
    // A null lock file is the failure. With `create` set, each retry may also try to create the
    // file.
    return retried([&] { return inner_.openLockFile(path, create, error); },
                   [](const std::unique_ptr<LockFile>& file) { return file == nullptr; });
}

} // namespace standin::files
