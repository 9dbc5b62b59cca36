// Cloud files as real files in the state folder's files/. The listing is kept, sorted by name,
// and kept current by the store's own writes and deletes; it is read again from the folder when
// the store opens and when a listing starts (count()), so a listing costs one pass over the
// folder, not one per file.
#pragma once

#include "cloud_store.h"

#include <set>
#include <string>
#include <vector>

namespace standin {

struct CloudEntry {
    std::string name;
    int64_t size = 0;
};

class FolderStore final : public CloudStore {
public:
    // `stateFolder` holds the staging files, `filesFolder` the cloud files.
    FolderStore(std::string stateFolder, std::string filesFolder);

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

private:
    [[nodiscard]] std::string path(const std::string& name) const;
    std::vector<CloudEntry>::iterator find(const std::string& name);

    std::string stateFolder_;
    std::string filesFolder_;
    std::vector<CloudEntry> listing_; // sorted by name
    int64_t bytesStored_ = 0;
    std::set<std::string> handedOut_;
};

} // namespace standin
