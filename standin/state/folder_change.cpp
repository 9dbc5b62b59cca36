// A change to the state folder (StateFolder::Change): the write lock held, and the disk every
// write of the change goes through, which counts the change in folder.lock before the first of
// them.
#include "state_folder.h"

#include "state_paths.h"
#include "whole_file_writes.h"

#include <utility>

namespace standin {

using files::Comparison;
using files::DirectoryEntry;
using files::FileInfo;
using files::PlaceResult;

// The folder's disk, with every call that writes counted in folder.lock first.
class StateFolder::Change::CountingDisk final : public files::FileSystem {
public:
    // The disk holds only references: the inner FileSystem and the Held must both outlive it.
    CountingDisk(files::FileSystem& inner, FolderLock::Held& held) : inner_(inner), held_(held) {}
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
    std::unique_ptr<files::LockFile> openLockFile(const std::string& path, bool create,
                                                  std::string& error) override;
    // Busy checks and pauses are forwarded, so a retrying wrapper placed on top of this disk sees
    // the inner disk's answers.
    [[nodiscard]] bool lastFailureWasBusy() const override { return inner_.lastFailureWasBusy(); }
    void pause(int milliseconds) override { inner_.pause(milliseconds); }

private:
    // Called before every write. Held::countChange writes the bumped counter only on the first
    // call of a change; later calls return true without touching folder.lock. When the count
    // fails, the write is never attempted and `error` holds the counter's reason.
    bool counted(std::string& error) { return held_.countChange(error); }

    files::FileSystem& inner_;
    FolderLock::Held& held_;
};

// othersChanged_ records whether the counter in folder.lock moved since this process last stored
// `seen`. For example, `seen` 7 against a file reading 9 means another process changed the folder
// in between.
StateFolder::Change::Change(StateFolder* folder, files::FileSystem& system,
                            std::unique_ptr<FolderLock::Held> held, uint64_t& seen)
    : folder_(folder), held_(std::move(held)),
      disk_(std::make_unique<CountingDisk>(system, *held_)), seen_(seen),
      othersChanged_(held_->changesSeen() != seen) {}

// Stores the counter as this change leaves it: changesSeen() plus one when anything was written,
// otherwise changesSeen(). The next change then counts only other processes' writes as foreign.
// The body runs before the members are destroyed, so `seen` is updated while the write lock is
// still held.
StateFolder::Change::~Change() { seen_ = held_->changesLeft(); }

// Writes go through this counting disk. A write made directly on the inner FileSystem would not
// bump the counter.
files::FileSystem& StateFolder::Change::disk() { return *disk_; }

// Waits for the exclusive write lock by lockForWriting's rule (up to
// FolderLock::kWriteWaitMilliseconds). Returns null with the reason in `error` when the lock
// cannot be had.
std::unique_ptr<StateFolder::Change> StateFolder::beginChange(StateFolder* folder,
                                                              files::FileSystem& system,
                                                              FolderLock& lock, uint64_t& seen,
                                                              std::string& error) {
    std::unique_ptr<FolderLock::Held> held = lock.lockForWriting(error);
    if (held == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<Change>(new Change(folder, system, std::move(held), seen));
}

// The member form passes this folder's own file system and lock.
std::unique_ptr<StateFolder::Change> StateFolder::beginChange(uint64_t& seen, std::string& error) {
    return beginChange(this, system_, *lock_, seen, error);
}

// Formats the lines in the folder's achievements style and hands replaceFile the target path and
// its staging path. The written file is checked only when the replace succeeded. Both steps go
// through *disk_, so the replace's writes are counted.
bool StateFolder::Change::writeAchievements(const std::vector<AchievementsLine>& lines,
                                            std::string& error) {
    const std::string& folder = folder_->folder_;
    const std::string path = joinPath(folder, kAchievementsFileName);
    const std::string text = formatAchievements(lines, folder_->achievementsStyle_);
    return replaceFile(*disk_, path, stagingPath(folder, kAchievementsFileName), text.data(),
                       text.size(), error) &&
           holdsAsWritten(*disk_, path, kAchievementsFileName, text.data(), text.size(), error);
}

// Reads go straight through; each call that writes is counted first.

FileInfo StateFolder::Change::CountingDisk::fileInfo(const std::string& path) {
    // Reads pass through uncounted because they change nothing.
    return inner_.fileInfo(path);
}
bool StateFolder::Change::CountingDisk::makeDirectory(const std::string& path, std::string& error) {
    // The counter is bumped before the folder changes. If the bump fails, the folder is left
    // untouched.
    return counted(error) && inner_.makeDirectory(path, error);
}
bool StateFolder::Change::CountingDisk::removeDirectory(const std::string& path,
                                                        std::string& error) {
    return counted(error) && inner_.removeDirectory(path, error);
}
bool StateFolder::Change::CountingDisk::listDirectory(const std::string& path,
                                                      std::vector<DirectoryEntry>& entries,
                                                      std::string& error) {
    // Listing is a read and is not counted. emptyFolder run on this disk still counts through its
    // removes.
    return inner_.listDirectory(path, entries, error);
}
bool StateFolder::Change::CountingDisk::removeFile(const std::string& path, std::string& error) {
    return counted(error) && inner_.removeFile(path, error);
}
bool StateFolder::Change::CountingDisk::writeNewFile(const std::string& path, const void* data,
                                                     std::size_t size, std::string& error) {
    return counted(error) && inner_.writeNewFile(path, data, size, error);
}
bool StateFolder::Change::CountingDisk::renameReplacing(const std::string& from,
                                                        const std::string& to, std::string& error) {
    return counted(error) && inner_.renameReplacing(from, to, error);
}
PlaceResult StateFolder::Change::CountingDisk::renameIfAbsent(const std::string& from,
                                                              const std::string& to,
                                                              std::string& error) {
    // A failed count is reported as Failed, the same way a failed rename is, with the counter's
    // reason in `error`.
    return counted(error) ? inner_.renameIfAbsent(from, to, error) : PlaceResult::Failed;
}
int64_t StateFolder::Change::CountingDisk::readAt(const std::string& path, int64_t offset,
                                                  void* buffer, std::size_t size,
                                                  std::string& error) {
    return inner_.readAt(path, offset, buffer, size, error);
}
Comparison StateFolder::Change::CountingDisk::compareContents(const std::string& path,
                                                              const void* data, std::size_t size,
                                                              std::string& error) {
    return inner_.compareContents(path, data, size, error);
}
bool StateFolder::Change::CountingDisk::readWhole(const std::string& path, std::string& contents,
                                                  std::string& error) {
    return inner_.readWhole(path, contents, error);
}
std::unique_ptr<files::LockFile>
StateFolder::Change::CountingDisk::openLockFile(const std::string& path, bool create,
                                                std::string& error) {
    // Opening a lock file is not counted, even with `create` set.
    return inner_.openLockFile(path, create, error);
}
} // namespace standin
