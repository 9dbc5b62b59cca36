#include "cloud_store_folder.h"

#include "platform_files.h"
#include "state_paths.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace standin {

FolderStore::FolderStore(std::string stateFolder, std::string filesFolder)
    : stateFolder_(std::move(stateFolder)), filesFolder_(std::move(filesFolder)) {
    reread();
}

std::string FolderStore::path(const std::string& name) const {
    return joinPath(filesFolder_, name);
}

std::vector<CloudEntry>::iterator FolderStore::find(const std::string& name) {
    auto at = std::lower_bound(
        listing_.begin(), listing_.end(), name,
        [](const CloudEntry& entry, const std::string& key) { return entry.name < key; });
    return at != listing_.end() && at->name == name ? at : listing_.end();
}

void FolderStore::reread() {
    std::vector<files::DirectoryEntry> entries;
    std::string ignored;
    files::listDirectory(filesFolder_, entries, ignored);
    listing_.clear();
    bytesStored_ = 0;
    for (files::DirectoryEntry& entry : entries) {
        if (!entry.directory) {
            bytesStored_ += entry.size;
            listing_.push_back({std::move(entry.name), entry.size});
        }
    }
    std::sort(
        listing_.begin(), listing_.end(),
        [](const CloudEntry& left, const CloudEntry& right) { return left.name < right.name; });
}

int64_t FolderStore::size(const std::string& name) {
    auto found = find(name);
    return found == listing_.end() ? -1 : found->size;
}

bool FolderStore::write(const std::string& name, const void* data, int32_t size,
                        std::string& error) {
    // Staged outside files/, so a half-written file is never listed.
    if (!replaceFile(path(name), stagingPath(stateFolder_, "cloud-write"), data,
                     static_cast<std::size_t>(size), error)) {
        return false;
    }
    auto found = find(name);
    if (found != listing_.end()) {
        bytesStored_ += size - found->size;
        found->size = size;
    } else {
        CloudEntry entry{name, size};
        auto at = std::lower_bound(
            listing_.begin(), listing_.end(), entry,
            [](const CloudEntry& left, const CloudEntry& right) { return left.name < right.name; });
        listing_.insert(at, std::move(entry));
        bytesStored_ += size;
    }
    return true;
}

int64_t FolderStore::read(const std::string& name, void* buffer, int32_t size, std::string& error) {
    const files::FileInfo info = files::fileInfo(path(name));
    if (!info.exists || info.directory) {
        error.clear();
        return -1;
    }
    // No more than the file holds is asked of the system: a caller's size may be far larger
    // than what its buffer needs, and the system may check the whole range it is given.
    const int64_t wanted = std::min<int64_t>(size, info.size);
    return files::readStart(path(name), buffer, static_cast<std::size_t>(wanted), error);
}

bool FolderStore::remove(const std::string& name, std::string& error) {
    const files::FileInfo info = files::fileInfo(path(name));
    if (!info.exists || info.directory) {
        error.clear();
        return false;
    }
    if (!files::removeFile(path(name), error)) {
        return false;
    }
    auto found = find(name);
    if (found != listing_.end()) {
        bytesStored_ -= found->size;
        listing_.erase(found);
    }
    return true;
}

int64_t FolderStore::timestamp(const std::string& name) {
    const files::FileInfo info = files::fileInfo(path(name));
    return info.exists && !info.directory ? info.modified : 0;
}

int32_t FolderStore::count() {
    reread();
    return static_cast<int32_t>(std::min<size_t>(listing_.size(), INT32_MAX));
}

const char* FolderStore::nameAt(int32_t index, int32_t* size) {
    if (index < 0 || static_cast<size_t>(index) >= listing_.size()) {
        return nullptr;
    }
    const CloudEntry& entry = listing_[static_cast<size_t>(index)];
    if (size != nullptr) {
        *size = static_cast<int32_t>(std::min<int64_t>(entry.size, INT32_MAX));
    }
    return handedOut_.insert(entry.name).first->c_str();
}

int64_t FolderStore::bytesStored() { return bytesStored_; }

} // namespace standin
