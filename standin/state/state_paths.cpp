#include "state_paths.h"

#include "platform_files.h"

#include <atomic>

namespace standin {

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

std::string stagingPath(const std::string& folder, const std::string& base) {
    static std::atomic<uint32_t> counter{0};
    return joinPath(folder, base + "." + std::to_string(files::processId()) + "." +
                                std::to_string(counter.fetch_add(1) + 1) + ".tmp");
}

bool replaceFile(const std::string& path, const std::string& temporaryPath, const void* data,
                 std::size_t size, std::string& error) {
    if (!files::writeNewFile(temporaryPath, data, size, error)) {
        std::string ignored;
        files::removeFile(temporaryPath, ignored);
        return false;
    }
    if (!files::renameReplacing(temporaryPath, path, error)) {
        std::string ignored;
        files::removeFile(temporaryPath, ignored);
        return false;
    }
    return true;
}

} // namespace standin
