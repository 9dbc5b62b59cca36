// How the processes that use one state folder share it (a game and its launcher, two instances,
// pnx-host): the folder's lock file, folder.lock, with locks on bytes of it that the system drops
// when a process ends, however it ends, so a killed process never leaves the folder locked.
//
//  - The session claim. Every session holds it shared from its start to its end, so any number
//    of sessions are open at once; a command that rewrites or removes the folder's files (reset)
//    takes it exclusively, so it only runs while no session is open, and a session arriving
//    meanwhile waits for it.
//  - The write lock. Held exclusively for the moment a change is made (a save staged, flushed
//    and renamed; achievements.txt read, merged and rewritten), and shared while a process reads
//    what it keeps in memory (the cloud listing) back from the folder. Nothing is staged outside
//    it, so whoever holds it knows that every staging file in the folder is a leftover.
//  - The change counter, the file's text. Every writer bumps it under the write lock before it
//    changes anything, so a process that sees the number it saw last knows its view is current,
//    and one that sees another reads the folder again; a writer killed half-way leaves a number
//    that tells the others to look.
//
// settings.txt carries the session claim too, at the byte where earlier releases held the whole
// folder exclusively: a game on an earlier release and a session of this one never share one.
//
// A folder that cannot hold the lock file (one on a read-only disk, made by an earlier release)
// is opened without one, and a process that may not write the lock file takes no write lock:
// neither can change the folder, so what they try fails with the disk's own reason.
#pragma once

#include "platform_files.h"

#include <cstdint>
#include <memory>
#include <string>

namespace standin {

class FolderLock {
public:
    static constexpr const char* kFileName = "folder.lock";
    // The three waits differ because what is waited for does. A file another program holds for a
    // moment (a scanner, an indexer) is let go within a fraction of a second, so a busy file is
    // tried again after 25 to 250 ms (patient_files.h). The session claim is held alone only by
    // a reset, or by a game on an earlier release for its whole session: a start waits 3 s
    // (StateFolderOptions) and then says who holds the folder, rather than hang. The write lock
    // is held by another process for one change, which may itself wait out busy files: 10 s,
    // so that a slow disk delays a save but never fails one.
    static constexpr int kWriteWaitMilliseconds = 10000;

    enum class Claim { Shared, Exclusive };
    enum class Outcome { Claimed, HeldElsewhere, Failed };

    // Claims the existing state folder `folder`, waiting up to `waitMilliseconds` while a
    // claim that conflicts is held. Null with HeldElsewhere when one still is, or with Failed
    // and the system's reason in `error`.
    static std::unique_ptr<FolderLock> claim(files::FileSystem& system, const std::string& folder,
                                             Claim claim, int waitMilliseconds, Outcome& outcome,
                                             std::string& error);

    // Adds the claim on settings.txt (made by then), waiting as claim() does.
    bool claimSettings(int waitMilliseconds, Outcome& outcome, std::string& error);

    // Lets go of the claim on settings.txt (before the file is removed).
    void releaseSettings();

    // The write lock, held while the object lives.
    class Held {
    public:
        virtual ~Held() = default;
        // The counter as it was when the lock was taken.
        [[nodiscard]] virtual uint64_t changesSeen() const = 0;
        // The counter as the holder leaves it: one more than changesSeen() once it changed
        // anything.
        [[nodiscard]] virtual uint64_t changesLeft() const = 0;
        // Bumps the counter (once however often it is called), before the holder of the
        // exclusive lock changes anything; false with the reason in `error` when it cannot.
        virtual bool countChange(std::string& error) = 0;
    };
    // Shared, to read the folder back; null with the reason in `error` when it cannot be had
    // within kWriteWaitMilliseconds.
    std::unique_ptr<Held> lockForReading(std::string& error);
    // Exclusive, to change the folder (countChange() first). Only StateFolder::beginChange takes
    // it for a change, so that every change follows one rule (state_folder.h).
    std::unique_ptr<Held> lockForWriting(std::string& error);

    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    FolderLock(files::FileSystem& system, std::string folder);
    std::unique_ptr<Held> lockWrites(files::LockMode mode, std::string& error);
    // The lock on `byte` of `file`, waiting up to `waitMilliseconds` while it conflicts.
    std::unique_ptr<files::RangeLock> lockWaiting(files::LockFile& file, uint64_t byte,
                                                  files::LockMode mode, int waitMilliseconds,
                                                  Outcome& outcome, std::string& error);

    files::FileSystem& system_;
    std::string folder_;
    std::unique_ptr<files::LockFile> file_;           // null: a folder no one can change
    std::unique_ptr<files::LockFile> settings_;       // settings.txt, for earlier releases
    std::unique_ptr<files::RangeLock> claim_;         // on file_
    std::unique_ptr<files::RangeLock> settingsClaim_; // on settings_
    files::LockMode claimMode_ = files::LockMode::Shared;
};

} // namespace standin
