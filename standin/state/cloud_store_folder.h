// Cloud files as real files in the state folder's files/, a cloud name's folders as subfolders,
// each name stored as cloud_disk_names.h spells it. Names that differ only in case are one file,
// kept under the spelling it was first stored with. The listing is kept, sorted by name, and
// kept current by the store's own writes and deletes. Other processes share the folder
// (folder_lock.h): every call first looks at the folder's change counter and reads the listing
// again only when another process changed the folder since, and a listing that starts (count())
// reads it again whatever the counter says, to take in what the player changed by hand. A
// listing costs one pass over the folder, not one per file.
//
// Each write is made under the folder's write lock, staged in the folder of its file and renamed
// over it, so files/ may be a link to another drive; a write or a delete is reported done only
// once the disk shows it done. Reads go to the disk every time.
#pragma once

#include "cloud_store.h"
#include "folder_lock.h"
#include "platform_files.h"

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace standin {

struct CloudEntry {
    std::string name; // as the game spelt it when it was first stored
    int64_t size = 0;
};

class FolderStore final : public CloudStore {
public:
    // `changesSeen`: the folder's change counter when the caller, holding the write lock, made
    // the store.
    FolderStore(files::FileSystem& system, std::string filesFolder, FolderLock& lock,
                uint64_t changesSeen);

    std::unique_ptr<Change> beginChange(std::string& error) override;

    int64_t size(const std::string& name) override;
    bool write(const std::string& name, const void* data, int32_t size,
               std::string& error) override;
    int64_t read(const std::string& name, void* buffer, int32_t size, std::string& error) override;
    bool remove(const std::string& name, std::string& error) override;
    int64_t timestamp(const std::string& name) override;
    int32_t count() override;
    const char* nameAt(int32_t index, int32_t* size) override;
    int64_t bytesStored() override;

    // Reads the listing from the folder again.
    void reread();
    // Removes the staging files that earlier sessions left in files/ (the last reread found
    // them); the store's own session must hold the state folder.
    void removeLeftovers();

private:
    class FolderChange;
    // Reads the listing again if another process changed the folder since the store last
    // looked; the listing as it was when the folder cannot be looked at.
    void catchUp();
    // Runs `change` under the write lock: the one beginChange() holds, or one taken for it.
    template <class Step> bool changing(std::string& error, Step step);
    // The spelling `name` is stored under: the listed one with the same case-folded name, else
    // `name` itself.
    [[nodiscard]] const std::string& storedName(const std::string& name) const;
    [[nodiscard]] std::string path(const std::string& name) const;
    std::vector<CloudEntry>::iterator find(const std::string& name);
    // Lists the cloud files below `top` into the listing, and the staging files into leftovers_.
    void collect(const std::string& top);
    bool writeLocked(const std::string& name, const void* data, int32_t size, std::string& error);
    bool removeLocked(const std::string& name, std::string& error);
    bool makeParentFolders(const std::string& name, std::string& error);
    void removeEmptyParentFolders(const std::string& name);
    bool holdsExactly(const std::string& filePath, const void* data, int32_t size);
    void setListed(const std::string& name, int64_t size);
    void unlist(const std::string& name);

    files::FileSystem& system_;
    std::string filesFolder_;
    FolderLock& lock_;
    uint64_t changesSeen_;
    FolderLock::Held* writing_ = nullptr;                 // while a change holds the write lock
    std::vector<CloudEntry> listing_;                     // sorted by name
    std::unordered_map<std::string, std::string> folded_; // case-folded name -> listed name
    std::vector<std::string> leftovers_;                  // staging files seen by reread()
    int64_t bytesStored_ = 0;
    std::set<std::string> handedOut_;
};

} // namespace standin
