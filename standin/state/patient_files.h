// The state folder's files with busy files waited out: every call that fails because another
// program holds its file for a moment is tried again, by busy_retry.h's rule, before its failure
// is passed on. It wraps the per-OS calls (or a test's misbehaving disk), so the stores above it
// never see a hold that ended in time, and the per-OS calls each try once.
#pragma once

#include "platform_files.h"

namespace standin::files {

class PatientFileSystem final : public FileSystem {
public:
    explicit PatientFileSystem(FileSystem& inner) : inner_(inner) {}

    FileInfo fileInfo(const std::string& path) override;
    bool makeDirectory(const std::string& path, std::string& error) override;
    bool removeDirectory(const std::string& path, std::string& error) override;
    bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries,
                       std::string& error) override;
    bool removeFile(const std::string& path, std::string& error) override;
    bool writeNewFile(const std::string& path, const void* data, std::size_t size,
                      std::string& error) override;
    bool renameReplacing(const std::string& from, const std::string& to,
                         std::string& error) override;
    PlaceResult renameIfAbsent(const std::string& from, const std::string& to,
                               std::string& error) override;
    int64_t readAt(const std::string& path, int64_t offset, void* buffer, std::size_t size,
                   std::string& error) override;
    Comparison compareContents(const std::string& path, const void* data, std::size_t size,
                               std::string& error) override;
    bool readWhole(const std::string& path, std::string& contents, std::string& error) override;
    std::unique_ptr<LockFile> openLockFile(const std::string& path, bool create,
                                           std::string& error) override;
    [[nodiscard]] bool lastFailureWasBusy() const override { return inner_.lastFailureWasBusy(); }
    void pause(int milliseconds) override { inner_.pause(milliseconds); }

private:
    template <class Attempt, class Failed> auto retried(Attempt attempt, Failed failed);

    FileSystem& inner_;
};

} // namespace standin::files
