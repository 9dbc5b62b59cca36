/*
 * Manages the per-process side of folder.lock: the session claim on one byte, an optional matching
 * claim on settings.txt, and write locks on the next byte. Each write lock reads the change
 * counter from the start of the file at the moment it is taken. lockWaiting supplies all of the
 * waiting: it polls tryLock with pauses that grow up to 50 ms. HeldWrites carries the counter
 * through a change and writes the bumped value once, before the first write. Only an exclusive
 * lock on a writable lock file can bump the counter.
 */
#include "folder_lock.h"

#include "change_counter.h"
#include "state_paths.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace standin {
namespace {

// The byte earlier releases held exclusively in settings.txt for a whole session; here the
// session claim in both files, and the write lock beside it.
constexpr uint64_t kClaimByte = uint64_t{0x7FFFFFFF} << 32;
// The write lock sits on its own byte, so sessions holding the claim shared never block it, and it
// never blocks them.
constexpr uint64_t kWriteByte = kClaimByte + 1;

// seen_ is the counter read at lock time. left_ starts equal to it and moves to seen_ + 1 after
// the first successful countChange.
class HeldWrites final : public FolderLock::Held {
public:
    // `file` null: a folder no one can change.
    HeldWrites(files::LockFile* file, std::unique_ptr<files::RangeLock> lock, uint64_t seen)
        : file_(file), lock_(std::move(lock)), seen_(seen), left_(seen) {}
    [[nodiscard]] uint64_t changesSeen() const override { return seen_; }
    [[nodiscard]] uint64_t changesLeft() const override { return left_; }
    bool countChange(std::string& error) override {
        // With no writable lock file there is nothing to count, so this reports success and leaves
        // the write itself to fail or succeed on the disk. Once left_ differs from seen_, the
        // counter has already been bumped for this change. For example, seen 41 is written once as
        // 42.
        if (file_ == nullptr || left_ != seen_) {
            return true;
        }
        if (!file_->writeStart(formatCounter(seen_ + 1), error)) {
            return false;
        }
        // left_ moves only after the text is written, so a failed writeStart is tried again on the
        // next call.
        left_ = seen_ + 1;
        return true;
    }

private:
    files::LockFile* file_;
    std::unique_ptr<files::RangeLock> lock_;
    uint64_t seen_;
    uint64_t left_;
};

} // namespace

FolderLock::FolderLock(files::FileSystem& system, std::string folder)
    : system_(system), folder_(std::move(folder)) {}

// The locks go before the files they were taken on.
FolderLock::~FolderLock() {
    // The member destructors run after this body in reverse declaration order. Resetting the
    // claims here ensures no RangeLock outlives the LockFile it was taken on.
    settingsClaim_.reset();
    claim_.reset();
}

// Pauses double from 1 ms up to 50 ms: 1, 2, 4, 8, 16, 32, then 50 each time. Each pause is added
// to `waited`, so the total wait can overshoot `waitMilliseconds` by at most one pause. A wait of
// 0 means a single try.
std::unique_ptr<files::RangeLock> FolderLock::lockWaiting(files::LockFile& file, uint64_t byte,
                                                          files::LockMode mode,
                                                          int waitMilliseconds, Outcome& outcome,
                                                          std::string& error) {
    // Short pauses first: a write lock is held for the moment of one write.
    int pause = 1;
    for (int waited = 0;;) {
        bool conflict = false;
        std::unique_ptr<files::RangeLock> lock = file.tryLock(byte, mode, conflict, error);
        if (lock != nullptr) {
            outcome = Outcome::Claimed;
            return lock;
        }
        // A null lock without `conflict` means the system refused the lock, which is not worth
        // waiting out.
        if (!conflict) {
            outcome = Outcome::Failed;
            return nullptr;
        }
        // The deadline is checked only after a try, so the last pause is always followed by one
        // more attempt.
        if (waited >= waitMilliseconds) {
            outcome = Outcome::HeldElsewhere;
            return nullptr;
        }
        system_.pause(pause);
        waited += pause;
        pause = std::min(pause * 2, 50);
    }
}

std::unique_ptr<FolderLock> FolderLock::claim(files::FileSystem& system, const std::string& folder,
                                              Claim claim, int waitMilliseconds, Outcome& outcome,
                                              std::string& error) {
    std::unique_ptr<FolderLock> lock(new FolderLock(system, folder));
    lock->claimMode_ =
        claim == Claim::Shared ? files::LockMode::Shared : files::LockMode::Exclusive;
    const std::string path = joinPath(folder, kFileName);
    std::string ignored;
    // Failures to open are ignored here (`ignored` is discarded). A folder whose lock file cannot
    // be opened is still claimed, but without a file, and lockWrites then hands out write locks
    // that cannot count.
    lock->file_ = system.openLockFile(path, true, ignored);
    if (lock->file_ == nullptr) {
        // Made by an earlier release on a disk that cannot be written now: opened as it is.
        lock->file_ = system.openLockFile(path, false, ignored);
    }
    if (lock->file_ == nullptr) {
        outcome = Outcome::Claimed;
        return lock;
    }
    // lockWaiting sets `outcome`. On HeldElsewhere or Failed the new FolderLock is destroyed and
    // null is returned.
    lock->claim_ = lock->lockWaiting(*lock->file_, kClaimByte, lock->claimMode_, waitMilliseconds,
                                     outcome, error);
    return lock->claim_ != nullptr ? std::move(lock) : nullptr;
}

bool FolderLock::claimSettings(int waitMilliseconds, Outcome& outcome, std::string& error) {
    // settings.txt is opened without creating it, so a missing file ends in Failed with the
    // system's reason. The claim uses the same byte and mode as the folder.lock claim.
    settings_ = system_.openLockFile(joinPath(folder_, "settings.txt"), false, error);
    if (settings_ == nullptr) {
        outcome = Outcome::Failed;
        return false;
    }
    settingsClaim_ =
        lockWaiting(*settings_, kClaimByte, claimMode_, waitMilliseconds, outcome, error);
    return settingsClaim_ != nullptr;
}

void FolderLock::releaseSettings() {
    // The lock is released before the file it was taken on.
    settingsClaim_.reset();
    settings_.reset();
}

std::unique_ptr<FolderLock::Held> FolderLock::lockWrites(files::LockMode mode, std::string& error) {
    // Shared locks are still taken on a read-only lock file. Only an exclusive lock needs the file
    // to be writable. The no-op Held reads a counter of 0 and never writes.
    if (file_ == nullptr || (mode == files::LockMode::Exclusive && !file_->writable())) {
        // This process cannot change the folder: what it tries fails with the disk's reason.
        return std::make_unique<HeldWrites>(nullptr, nullptr, 0);
    }
    Outcome outcome = Outcome::Failed;
    std::unique_ptr<files::RangeLock> lock =
        lockWaiting(*file_, kWriteByte, mode, kWriteWaitMilliseconds, outcome, error);
    if (lock == nullptr) {
        if (outcome == Outcome::HeldElsewhere) {
            // With kWriteWaitMilliseconds at 10000, this reads "for 10 s". On Failed, `error`
            // keeps the system's reason as it is.
            error = "another program has been changing the state folder " + folder_ + " for " +
                    std::to_string(kWriteWaitMilliseconds / 1000) + " s";
        }
        return nullptr;
    }
    std::string text;
    // The counter is read only once the lock is held, so it is the value the last writer left.
    if (!file_->readStart(kCounterWidth, text, error)) {
        return nullptr;
    }
    // Only the exclusive holder gets the file, so readers never bump the counter.
    return std::make_unique<HeldWrites>(mode == files::LockMode::Exclusive ? file_.get() : nullptr,
                                        std::move(lock), parseCounter(text));
}

std::unique_ptr<FolderLock::Held> FolderLock::lockForReading(std::string& error) {
    return lockWrites(files::LockMode::Shared, error);
}

std::unique_ptr<FolderLock::Held> FolderLock::lockForWriting(std::string& error) {
    return lockWrites(files::LockMode::Exclusive, error);
}

} // namespace standin
