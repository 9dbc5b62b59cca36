// Cloud files as real files in the state folder's files/, a cloud name's folders as subfolders,
// each name stored as cloud_disk_names.h spells it. Names that differ only in case are one file,
// kept under the spelling it was first stored with. The listing is kept, sorted by name, and
// kept current by the store's own writes and deletes. Other processes share the folder
// (folder_lock.h): every call first looks at the folder's change counter and reads the listing
// again only when another process changed the folder since, and a listing that starts (count())
// reads it again whatever the counter says, to take in what the player changed by hand. A
// listing costs one pass over the folder, not one per file.
//
// Each write and delete is a change of the state folder (StateFolder::Change): made under its
// write lock, after the listing is read again if another process changed the folder, written
// through the change's disk. A write is staged in the folder of its file and renamed over it, so
// files/ may be a link to another drive; a write or a delete is reported done only once the disk
// shows it done. Reads go to the disk every time, under the write lock shared, so that a read
// never meets a write half made.
#pragma once

#include "cloud_store.h"
#include "platform_files.h"
#include "state_folder.h"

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
    // Made as part of the folder's opening, a change: the listing is read, and the staging files
    // that earlier sessions left in files/ are removed.
    FolderStore(StateFolder& folder, std::string filesFolder, StateFolder::Change& opening);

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

private:
    class FolderChange;
    // Reads the listing again if another process changed the folder since the store last
    // looked; the listing as it was when the folder cannot be looked at.
    void catchUp();
    // Runs `step` as a change: the one beginChange() holds, or one begun for it.
    template <class Step> bool changing(std::string& error, Step step);
    // Reads the listing from the folder again.
    void reread();
    // The spelling `name` is stored under: the listed one with the same case-folded name, else
    // `name` itself.
    [[nodiscard]] const std::string& storedName(const std::string& name) const;
    [[nodiscard]] std::string path(const std::string& name) const;
    std::vector<CloudEntry>::iterator find(const std::string& name);
    // Lists the cloud files below `top` into the listing, and the staging files into leftovers_.
    void collect(const std::string& top);
    bool writeChanging(files::FileSystem& disk, const std::string& name, const void* data,
                       int32_t size, std::string& error);
    bool removeChanging(files::FileSystem& disk, const std::string& name, std::string& error);
    bool makeParentFolders(files::FileSystem& disk, const std::string& name, std::string& error);
    void removeEmptyParentFolders(files::FileSystem& disk, const std::string& name);
    void setListed(const std::string& name, int64_t size);
    void unlist(const std::string& name);

    StateFolder& folder_;
    files::FileSystem& system_; // the folder's, to read: writes go through a change's disk
    std::string filesFolder_;
    uint64_t changesSeen_ = 0;
    StateFolder::Change* writing_ = nullptr;              // while a change holds the write lock
    std::vector<CloudEntry> listing_;                     // sorted by name
    std::unordered_map<std::string, std::string> folded_; // case-folded name -> listed name
    std::vector<std::string> leftovers_;                  // staging files the last reread saw
    int64_t bytesStored_ = 0;
    std::set<std::string> handedOut_;
};

} // namespace standin
