#include "cloud_store_folder.h"

#include "cloud_disk_names.h"
#include "cloud_names.h"
#include "state_paths.h"
#include "whole_file_writes.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>

namespace standin {
namespace {

bool byName(const CloudEntry& left, const CloudEntry& right) { return left.name < right.name; }

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

} // namespace

FolderStore::FolderStore(StateFolder& folder, std::string filesFolder, StateFolder::Change& opening)
    : folder_(folder), system_(folder.disk()), filesFolder_(std::move(filesFolder)) {
    reread();
    std::string ignored;
    for (const std::string& leftover : leftovers_) {
        opening.disk().removeFile(leftover, ignored);
    }
    leftovers_.clear();
    // The counter as the removals leave it: they may have counted the opening's change.
    changesSeen_ = opening.changesLeft(); // NOLINT(cppcoreguidelines-prefer-member-initializer)
}

// A change begun for the store, which sees through it what the change leaves.
class FolderStore::FolderChange final : public CloudStore::Change {
public:
    FolderChange(FolderStore& store, std::unique_ptr<StateFolder::Change> change)
        : store_(store), change_(std::move(change)) {
        store_.writing_ = change_.get();
    }
    ~FolderChange() override { store_.writing_ = nullptr; }
    FolderChange(const FolderChange&) = delete;
    FolderChange& operator=(const FolderChange&) = delete;

private:
    FolderStore& store_;
    std::unique_ptr<StateFolder::Change> change_; // last: it sets the store's counter as it ends
};

std::unique_ptr<CloudStore::Change> FolderStore::beginChange(std::string& error) {
    if (writing_ != nullptr) {
        return std::make_unique<Change>(); // within a change already
    }
    std::unique_ptr<StateFolder::Change> change = folder_.beginChange(changesSeen_, error);
    if (!change) {
        return nullptr;
    }
    if (change->othersChanged()) {
        reread();
    }
    return std::make_unique<FolderChange>(*this, std::move(change));
}

void FolderStore::catchUp() {
    if (writing_ != nullptr) {
        return;
    }
    folder_.readBack(
        changesSeen_, false, [this] { reread(); }, [] {});
}

template <class Step> bool FolderStore::changing(std::string& error, Step step) {
    std::unique_ptr<CloudStore::Change> own;
    if (writing_ == nullptr) {
        own = beginChange(error);
        if (!own) {
            return false;
        }
    }
    return step(writing_->disk());
}

const std::string& FolderStore::storedName(const std::string& name) const {
    auto found = folded_.find(caseFoldedName(name));
    return found != folded_.end() ? found->second : name;
}

std::string FolderStore::path(const std::string& name) const {
    return joinPath(filesFolder_, diskNameOf(storedName(name)));
}

std::vector<CloudEntry>::iterator FolderStore::find(const std::string& name) {
    const std::string& stored = storedName(name);
    auto at = std::lower_bound(
        listing_.begin(), listing_.end(), stored,
        [](const CloudEntry& entry, const std::string& key) { return entry.name < key; });
    return at != listing_.end() && at->name == stored ? at : listing_.end();
}

void FolderStore::collect(const std::string& top) {
    // Folders still to walk, each with the cloud name its files' names start with.
    std::vector<std::pair<std::string, std::string>> folders = {{top, ""}};
    std::vector<files::DirectoryEntry> entries;
    std::string ignored;
    while (!folders.empty()) {
        const auto [folder, prefix] = std::move(folders.back());
        folders.pop_back();
        system_.listDirectory(folder, entries, ignored);
        // In name order, so that of two spellings of one name on a disk that tells them apart,
        // the same one is listed every time.
        std::sort(entries.begin(), entries.end(),
                  [](const files::DirectoryEntry& left, const files::DirectoryEntry& right) {
                      return left.name < right.name;
                  });
        for (files::DirectoryEntry& entry : entries) {
            if (isCloudStagingName(entry.name)) {
                leftovers_.push_back(joinPath(folder, entry.name));
                continue;
            }
            const std::optional<std::string> segment = cloudNameOfDisk(entry.name);
            if (!segment) {
                continue; // not a name the runtime stores files under
            }
            std::string name = prefix + *segment;
            if (entry.directory) {
                // A folder is only walked while a name inside it can still be a cloud name.
                if (name.size() < 255) {
                    folders.emplace_back(joinPath(folder, entry.name), name + "/");
                }
                continue;
            }
            if (!isSafeCloudName(name.c_str()) ||
                !folded_.emplace(caseFoldedName(name), name).second) {
                continue;
            }
            bytesStored_ += entry.size;
            listing_.push_back({std::move(name), entry.size});
        }
    }
}

void FolderStore::reread() {
    listing_.clear();
    folded_.clear();
    leftovers_.clear();
    bytesStored_ = 0;
    collect(filesFolder_);
    std::sort(listing_.begin(), listing_.end(), byName);
}

void FolderStore::setListed(const std::string& name, int64_t size) {
    auto found = find(name);
    if (found != listing_.end()) {
        bytesStored_ += size - found->size;
        found->size = size;
        return;
    }
    CloudEntry entry{name, size};
    listing_.insert(std::lower_bound(listing_.begin(), listing_.end(), entry, byName), entry);
    folded_.emplace(caseFoldedName(name), name);
    bytesStored_ += size;
}

void FolderStore::unlist(const std::string& name) {
    auto found = find(name);
    if (found != listing_.end()) {
        bytesStored_ -= found->size;
        folded_.erase(caseFoldedName(found->name));
        listing_.erase(found);
    }
}

int64_t FolderStore::size(const std::string& name) {
    catchUp();
    auto found = find(name);
    return found == listing_.end() ? -1 : found->size;
}

bool FolderStore::makeParentFolders(files::FileSystem& disk, const std::string& name,
                                    std::string& error) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        const std::string folder = joinPath(filesFolder_, diskNameOf(name.substr(0, slash)));
        const files::FileInfo info = disk.fileInfo(folder);
        if (info.exists && !info.directory) {
            error = name.substr(0, slash) + " is a file, not a folder";
            return false;
        }
        if (!info.exists && !disk.makeDirectory(folder, error) &&
            !disk.fileInfo(folder).directory) {
            return false;
        }
    }
    return true;
}

void FolderStore::removeEmptyParentFolders(files::FileSystem& disk, const std::string& name) {
    std::string ignored;
    for (std::size_t slash = name.rfind('/'); slash != std::string::npos && slash > 0;
         slash = name.rfind('/', slash - 1)) {
        // Only an empty folder can be removed: the first that holds anything ends it.
        if (!disk.removeDirectory(joinPath(filesFolder_, diskNameOf(name.substr(0, slash))),
                                  ignored)) {
            return;
        }
    }
}

bool FolderStore::write(const std::string& name, const void* data, int32_t size,
                        std::string& error) {
    return changing(error, [&](files::FileSystem& disk) {
        return writeChanging(disk, name, data, size, error);
    });
}

bool FolderStore::writeChanging(files::FileSystem& disk, const std::string& name, const void* data,
                                int32_t size, std::string& error) {
    const std::string stored = storedName(name);
    const std::string target = path(stored);
    // What the player made so is left so: Windows refuses to replace a read-only file while
    // Wine replaces it, so the store refuses it itself, the same on both.
    const files::FileInfo existing = disk.fileInfo(target);
    if (existing.exists && (existing.directory || existing.readOnly)) {
        error = existing.directory ? "a folder has that name" : "the file is read-only";
        return false;
    }
    // Staged beside its file, so the rename never leaves the drive files/ is on.
    const bool written = makeParentFolders(disk, stored, error) &&
                         replaceFile(disk, target, cloudStagingPath(parentOf(target)), data,
                                     static_cast<std::size_t>(size), error);
    if (written &&
        holdsAsWritten(disk, target, "the file", data, static_cast<std::size_t>(size), error)) {
        setListed(stored, size);
        return true;
    }
    // The listing says what the disk holds now.
    const files::FileInfo info = disk.fileInfo(target);
    if (info.exists && !info.directory) {
        setListed(stored, info.size);
    } else {
        unlist(stored);
    }
    return false;
}

int64_t FolderStore::read(const std::string& name, void* buffer, int32_t size, std::string& error) {
    // The file's size and its bytes are read while no other process writes it: a save renamed
    // over it between the two would be read cut short.
    const auto readFile = [&] {
        const std::string filePath = path(name);
        const files::FileInfo info = system_.fileInfo(filePath);
        if (!info.exists || info.directory) {
            error.clear();
            return int64_t{-1};
        }
        // No more than the file holds is asked of the system: a caller's size may be far larger
        // than what its buffer needs, and the system may check the whole range it is given.
        const int64_t wanted = std::min<int64_t>(size, info.size);
        return system_.readAt(filePath, 0, buffer, static_cast<std::size_t>(wanted), error);
    };
    if (writing_ != nullptr) {
        return readFile();
    }
    return folder_.readBack(
        changesSeen_, false, [this] { reread(); }, readFile);
}

bool FolderStore::remove(const std::string& name, std::string& error) {
    return changing(error,
                    [&](files::FileSystem& disk) { return removeChanging(disk, name, error); });
}

bool FolderStore::removeChanging(files::FileSystem& disk, const std::string& name,
                                 std::string& error) {
    const std::string stored = storedName(name);
    const std::string filePath = path(stored);
    const files::FileInfo info = disk.fileInfo(filePath);
    if (!info.exists || info.directory) {
        error.clear();
        unlist(stored);
        return false;
    }
    if (info.readOnly) {
        error = "the file is read-only";
        return false;
    }
    if (!disk.removeFile(filePath, error)) {
        return false;
    }
    // Some systems answer a delete they did not do (a read-only disk under Wine, say).
    if (disk.fileInfo(filePath).exists) {
        error = "the file is still there after the delete";
        return false;
    }
    unlist(stored);
    removeEmptyParentFolders(disk, stored);
    return true;
}

int64_t FolderStore::timestamp(const std::string& name) {
    catchUp();
    const files::FileInfo info = system_.fileInfo(path(name));
    return info.exists && !info.directory ? info.modified : 0;
}

int32_t FolderStore::count() {
    if (writing_ == nullptr) {
        folder_.readBack(
            changesSeen_, true, [this] { reread(); }, [] {});
    } else {
        reread();
    }
    return static_cast<int32_t>(std::min<size_t>(listing_.size(), INT32_MAX));
}

const char* FolderStore::nameAt(int32_t index, int32_t* size) {
    catchUp();
    if (index < 0 || static_cast<size_t>(index) >= listing_.size()) {
        return nullptr;
    }
    const CloudEntry& entry = listing_[static_cast<size_t>(index)];
    if (size != nullptr) {
        *size = static_cast<int32_t>(std::min<int64_t>(entry.size, INT32_MAX));
    }
    return handedOut_.insert(entry.name).first->c_str();
}

int64_t FolderStore::bytesStored() {
    catchUp();
    return bytesStored_;
}

} // namespace standin
