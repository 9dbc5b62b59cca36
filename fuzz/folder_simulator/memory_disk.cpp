/*
 * Implements the in-memory disk and each process's view of it. Every ProcessDisk call first passes
 * enter(): a dead process's calls fail with an error, a death chosen by the gate throws Killed
 * after leaving any partial effect, and otherwise the call acts directly on the shared MemoryDisk
 * image. Locks live in MemoryDisk::locks, keyed by path and offset. MemoryLockFile adds holders
 * there, and MemoryRangeLock removes its own holder when destroyed, unless dropLocksOf already
 * removed it at the process's death. Paths are '/'-separated strings in sorted containers, which
 * children() scans by prefix.
 */
#include "memory_disk.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace folder_simulator {

using files::Comparison;
using files::DirectoryEntry;
using files::FileInfo;
using files::LockMode;
using files::PlaceResult;

// Equal when the images hold the same folders and the same files with the same bytes; modification
// times are not compared, so images that differ only in when a file was written count as equal.
bool DiskImage::operator==(const DiskImage& other) const {
    if (folders != other.folders || files.size() != other.files.size()) {
        return false;
    }
    return std::equal(files.begin(), files.end(), other.files.begin(),
                      [](const auto& left, const auto& right) {
                          return left.first == right.first && left.second.data == right.second.data;
                      });
}

// The root exists from the start, so files and folders can be made directly under it.
MemoryDisk::MemoryDisk() { image.folders.insert("/"); }

// Example: "/a/b" gives "/a"; "/a" (slash at 0) and a path with no slash both give the root "/".
std::string MemoryDisk::parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool MemoryDisk::isFolder(const std::string& path) const { return image.folders.contains(path); }

bool MemoryDisk::isFile(const std::string& path) const { return image.files.contains(path); }

// Everything starting with the prefix sits in one run of each sorted container beginning at
// lower_bound(prefix), so each loop stops at the first path outside it. Example: for "/a" the
// prefix is "/a/"; "/a/b" is listed as ("b", true), "/a/b/c" is skipped by direct() as deeper, and
// for the root the entry "/" itself fails the length test.
std::vector<std::pair<std::string, bool>> MemoryDisk::children(const std::string& folder) const {
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    std::vector<std::pair<std::string, bool>> found;
    const auto direct = [&](const std::string& path) {
        return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
               path.find('/', prefix.size()) == std::string::npos;
    };
    for (auto at = image.folders.lower_bound(prefix); at != image.folders.end(); ++at) {
        if (at->compare(0, prefix.size(), prefix) != 0) {
            break;
        }
        if (direct(*at)) {
            found.emplace_back(at->substr(prefix.size()), true);
        }
    }
    for (auto at = image.files.lower_bound(prefix); at != image.files.end(); ++at) {
        if (at->first.compare(0, prefix.size(), prefix) != 0) {
            break;
        }
        if (direct(at->first)) {
            found.emplace_back(at->first.substr(prefix.size()), false);
        }
    }
    // Merges the folder and file entries into one list ordered by name.
    std::sort(found.begin(), found.end());
    return found;
}

// Called when a process dies; its MemoryRangeLock objects may still be destroyed later, and their
// destructors then find no holder and do nothing.
void MemoryDisk::dropLocksOf(int process) {
    for (auto& [where, held] : locks) {
        held.erase(std::remove_if(held.begin(), held.end(),
                                  [&](const Held& lock) { return lock.process == process; }),
                   held.end());
    }
}

namespace {

constexpr const char* kDeadProcess = "the process has ended";

class MemoryRangeLock final : public files::RangeLock {
public:
    MemoryRangeLock(MemoryDisk& disk, std::pair<std::string, uint64_t> where)
        : disk_(disk), where_(std::move(where)) {}
    // The key's entry stays in the map even when its vector empties; tryLock creates entries on
    // demand anyway.
    ~MemoryRangeLock() override {
        auto found = disk_.locks.find(where_);
        if (found == disk_.locks.end()) {
            return;
        }
        auto& held = found->second;
        // A dead process's locks are gone already; a live one lets go of this one.
        const auto mine = std::find_if(held.begin(), held.end(), [&](const MemoryDisk::Held& lock) {
            return lock.holder == this;
        });
        if (mine != held.end()) {
            held.erase(mine);
        }
    }
    MemoryRangeLock(const MemoryRangeLock&) = delete;
    MemoryRangeLock& operator=(const MemoryRangeLock&) = delete;

private:
    MemoryDisk& disk_;
    std::pair<std::string, uint64_t> where_;
};

class MemoryLockFile final : public files::LockFile {
public:
    MemoryLockFile(ProcessDisk& process, std::string path, bool writable)
        : process_(process), path_(std::move(path)), writable_(writable) {}

    // A request conflicts with any lock already on the same path and offset when either side is
    // Exclusive, while shared locks stack. Holders from the same process, even from this same lock
    // file, count too, so a second exclusive request in one process fails. A conflict sets
    // `conflict` and clears `error`, which tells it apart from a dead-process failure.
    std::unique_ptr<files::RangeLock> tryLock(uint64_t offset, LockMode mode, bool& conflict,
                                              std::string& error) override {
        conflict = false;
        if (!process_.proceed("tryLock", error)) {
            return nullptr;
        }
        MemoryDisk& disk = process_.disk();
        // operator[] creates an empty holder list on the first use of this path and offset.
        auto& held = disk.locks[{path_, offset}];
        const bool conflicts = std::any_of(held.begin(), held.end(), [&](const auto& lock) {
            return mode == LockMode::Exclusive || lock.mode == LockMode::Exclusive;
        });
        if (conflicts) {
            conflict = true;
            error.clear();
            return nullptr;
        }
        // The holder is recorded by the lock object's address, which is what its destructor
        // searches for to remove just this one.
        auto lock = std::make_unique<MemoryRangeLock>(disk, std::make_pair(path_, offset));
        held.push_back({lock.get(), process_.process(), mode});
        return lock;
    }
    [[nodiscard]] bool writable() const override { return writable_; }
    // Reads at most `limit` bytes from the start; a shorter file gives all it has.
    bool readStart(std::size_t limit, std::string& text, std::string& error) override {
        if (!process_.proceed("readStart", error)) {
            return false;
        }
        auto found = process_.disk().image.files.find(path_);
        if (found == process_.disk().image.files.end()) {
            error = "the lock file is gone";
            return false;
        }
        text = found->second.data.substr(0, limit);
        return true;
    }
    // Overwrites the leading bytes in place and grows the file when needed, but never shrinks it:
    // "abcdef" written with "XY" becomes "XYcdef".
    bool writeStart(const std::string& text, std::string& error) override {
        if (!process_.proceed("writeStart", error)) {
            return false;
        }
        if (!writable_) {
            error = "opened to read only";
            return false;
        }
        auto found = process_.disk().image.files.find(path_);
        if (found == process_.disk().image.files.end()) {
            error = "the lock file is gone";
            return false;
        }
        std::string& data = found->second.data;
        if (data.size() < text.size()) {
            data.resize(text.size());
        }
        data.replace(0, text.size(), text);
        return true;
    }

private:
    ProcessDisk& process_;
    std::string path_;
    bool writable_;
};

} // namespace

// The dead check comes first, so once dead, the process's calls never reach the gate and cannot
// switch or die again.
ProcessDisk::Entry ProcessDisk::enter(const char* call) {
    if (dead_) {
        return Entry::Dead;
    }
    return gate_.gate(call) ? Entry::DieHere : Entry::Go;
}

// Dropping the locks at once lets other processes take them even before this one's lock objects
// are destroyed.
void ProcessDisk::kill() {
    dead_ = true;
    disk_.dropLocksOf(process_);
}

// The death and the lost locks are settled before the throw, so they hold while the stack unwinds.
void ProcessDisk::killed() {
    kill();
    throw Killed{};
}

bool ProcessDisk::proceed(const char* call, std::string& error) {
    // killed() never returns, so DieHere does not fall into the Dead case.
    switch (enter(call)) {
    case Entry::DieHere:
        killed();
    case Entry::Dead:
        error = kDeadProcess;
        return false;
    case Entry::Go:
        break;
    }
    return true;
}

// A dead process gets a default FileInfo. A folder reports only that it exists and is a directory,
// while a file also reports size and time.
FileInfo ProcessDisk::fileInfo(const std::string& path) {
    std::string error;
    if (!proceed("fileInfo", error)) {
        return FileInfo{};
    }
    FileInfo info;
    if (disk_.isFolder(path)) {
        info.exists = true;
        info.directory = true;
    } else if (auto found = disk_.image.files.find(path); found != disk_.image.files.end()) {
        info.exists = true;
        info.size = static_cast<int64_t>(found->second.data.size());
        info.modified = found->second.modified;
    }
    return info;
}

bool ProcessDisk::makeDirectory(const std::string& path, std::string& error) {
    if (!proceed("makeDirectory", error)) {
        return false;
    }
    // A path already taken by a file or folder fails, as does one whose parent folder is missing;
    // no parents are made.
    if (disk_.isFolder(path) || disk_.isFile(path)) {
        error = "it exists";
        return false;
    }
    if (!disk_.isFolder(MemoryDisk::parentOf(path))) {
        error = "no such folder";
        return false;
    }
    disk_.image.folders.insert(path);
    return true;
}

bool ProcessDisk::removeDirectory(const std::string& path, std::string& error) {
    if (!proceed("removeDirectory", error)) {
        return false;
    }
    if (!disk_.isFolder(path)) {
        error = "no such folder";
        return false;
    }
    // Only an empty folder is removed.
    if (!disk_.children(path).empty()) {
        error = "the folder is not empty";
        return false;
    }
    disk_.image.folders.erase(path);
    return true;
}

bool ProcessDisk::listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries,
                                std::string& error) {
    // Cleared before the gate, so every failure, a death included, leaves no entries.
    entries.clear();
    if (!proceed("listDirectory", error)) {
        return false;
    }
    if (!disk_.isFolder(path)) {
        error = "no such folder";
        return false;
    }
    for (const auto& [name, folder] : disk_.children(path)) {
        // Rebuilds the child's full path to look up its size; under the root this gives "/name",
        // not "//name".
        std::string full = path == "/" ? std::string() : path;
        full.append("/").append(name);
        entries.push_back(
            {name, folder, folder ? 0 : static_cast<int64_t>(disk_.image.files[full].data.size())});
    }
    return true;
}

bool ProcessDisk::removeFile(const std::string& path, std::string& error) {
    if (!proceed("removeFile", error)) {
        return false;
    }
    // erase returns the count removed, 0 when there is no such file; a folder is not in `files`,
    // so it is never removed here.
    if (disk_.image.files.erase(path) == 0) {
        error = "no such file";
        return false;
    }
    return true;
}

bool ProcessDisk::writeNewFile(const std::string& path, const void* data, std::size_t size,
                               std::string& error) {
    const char* bytes = static_cast<const char*>(data);
    // Not proceed(): a death here must leave a partial file before throwing.
    switch (enter("writeNewFile")) {
    case Entry::DieHere:
        // Killed while writing: the file made, with some of the bytes in it.
        if (disk_.isFolder(MemoryDisk::parentOf(path)) && !disk_.isFolder(path)) {
            // partialBytes chooses 0..size bytes, so a 10-byte write may leave anywhere from none
            // to all 10; the time is the clock in seconds, e.g. clock 2500 gives 2.
            disk_.image.files[path] = {std::string(bytes, gate_.partialBytes(size)),
                                       disk_.clock / 1000};
        }
        killed();
    case Entry::Dead:
        error = kDeadProcess;
        return false;
    case Entry::Go:
        break;
    }
    if (!disk_.isFolder(MemoryDisk::parentOf(path)) || disk_.isFolder(path)) {
        error = "cannot create the file";
        return false;
    }
    // Replaces any file already at the path as a whole.
    disk_.image.files[path] = {std::string(bytes, size), disk_.clock / 1000};
    return true;
}

bool ProcessDisk::renameReplacing(const std::string& from, const std::string& to,
                                  std::string& error) {
    if (!proceed("renameReplacing", error)) {
        return false;
    }
    // Only files move; a missing source, a folder as the target, or a missing target folder fails,
    // and an existing target file is replaced.
    auto found = disk_.image.files.find(from);
    if (found == disk_.image.files.end() || disk_.isFolder(to) ||
        !disk_.isFolder(MemoryDisk::parentOf(to))) {
        error = "cannot rename";
        return false;
    }
    // Moved out before erase, since erasing the node destroys the file it holds.
    MemoryFile moved = std::move(found->second);
    disk_.image.files.erase(found);
    disk_.image.files[to] = std::move(moved);
    return true;
}

PlaceResult ProcessDisk::renameIfAbsent(const std::string& from, const std::string& to,
                                        std::string& error) {
    if (!proceed("renameIfAbsent", error)) {
        return PlaceResult::Failed;
    }
    // TargetExists leaves `error` untouched.
    if (disk_.isFile(to) || disk_.isFolder(to)) {
        return PlaceResult::TargetExists;
    }
    if (!disk_.isFolder(MemoryDisk::parentOf(to))) {
        error = "no such folder";
        return PlaceResult::Failed;
    }
    // A file source moves as in renameReplacing; a folder source is handled below.
    if (auto found = disk_.image.files.find(from); found != disk_.image.files.end()) {
        MemoryFile moved = std::move(found->second);
        disk_.image.files.erase(found);
        disk_.image.files[to] = std::move(moved);
        return PlaceResult::Placed;
    }
    if (!disk_.isFolder(from)) {
        error = "no such file";
        return PlaceResult::Failed;
    }
    // A folder moves with everything below it.
    const std::string prefix = from + "/";
    DiskImage& image = disk_.image;
    // Paths are gathered first and moved afterward, because erasing and inserting while iterating
    // the same set would disturb the walk. Example: moving "/s" to "/t" moves "/s" and "/s/x" to
    // "/t" and "/t/x"; "/sx" is not below "/s/" and stays.
    std::vector<std::string> folders = {from};
    for (const std::string& folder : image.folders) {
        if (folder.compare(0, prefix.size(), prefix) == 0) {
            folders.push_back(folder);
        }
    }
    for (const std::string& folder : folders) {
        image.folders.erase(folder);
        image.folders.insert(to + folder.substr(from.size()));
    }
    std::vector<std::string> inside;
    for (const auto& [path, file] : image.files) {
        if (path.compare(0, prefix.size(), prefix) == 0) {
            inside.push_back(path);
        }
    }
    // Each path was gathered from the map, so operator[] finds an existing file here.
    for (const std::string& path : inside) {
        MemoryFile moved = std::move(image.files[path]);
        image.files.erase(path);
        image.files[to + path.substr(from.size())] = std::move(moved);
    }
    return PlaceResult::Placed;
}

int64_t ProcessDisk::readAt(const std::string& path, int64_t offset, void* buffer, std::size_t size,
                            std::string& error) {
    if (!proceed("readAt", error)) {
        return -1;
    }
    auto found = disk_.image.files.find(path);
    if (found == disk_.image.files.end()) {
        error = "no such file";
        return -1;
    }
    const std::string& data = found->second.data;
    // A negative offset, or one at or past the end, gives 0 bytes rather than an error. Example: a
    // 10-byte file read at offset 8 with size 5 copies 2 bytes.
    if (offset < 0 || static_cast<std::size_t>(offset) >= data.size()) {
        return 0;
    }
    const std::size_t count = std::min(size, data.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, data.data() + offset, count);
    return static_cast<int64_t>(count);
}

Comparison ProcessDisk::compareContents(const std::string& path, const void* data, std::size_t size,
                                        std::string& error) {
    if (!proceed("compareContents", error)) {
        return Comparison::Unreadable;
    }
    auto found = disk_.image.files.find(path);
    if (found == disk_.image.files.end()) {
        error = "no such file";
        return Comparison::Unreadable;
    }
    const std::string& held = found->second.data;
    // Same only when the length and every byte match; a shorter or longer file is Different.
    return held.size() == size && std::memcmp(held.data(), data, size) == 0 ? Comparison::Same
                                                                            : Comparison::Different;
}

bool ProcessDisk::readWhole(const std::string& path, std::string& contents, std::string& error) {
    if (!proceed("readWhole", error)) {
        return false;
    }
    auto found = disk_.image.files.find(path);
    if (found == disk_.image.files.end()) {
        error = "no such file";
        return false;
    }
    contents = found->second.data;
    return true;
}

std::unique_ptr<files::LockFile> ProcessDisk::openLockFile(const std::string& path, bool create,
                                                           std::string& error) {
    if (!proceed("openLockFile", error)) {
        return nullptr;
    }
    // An existing file is opened as it is; with `create`, a missing one is made empty when its
    // folder exists.
    if (!disk_.isFile(path)) {
        if (!create || !disk_.isFolder(MemoryDisk::parentOf(path))) {
            error = "no such file";
            return nullptr;
        }
        disk_.image.files[path] = {};
    }
    // Every lock file opened here is writable.
    return std::make_unique<MemoryLockFile>(*this, path, true);
}

// A dead process does not wait, so its unwinding lets no time pass and no other process run.
void ProcessDisk::pause(int milliseconds) {
    if (!dead_) {
        gate_.pause(milliseconds);
    }
}

} // namespace folder_simulator
