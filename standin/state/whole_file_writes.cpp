#include "whole_file_writes.h"

namespace standin {

bool replaceFile(files::FileSystem& system, const std::string& path,
                 const std::string& temporaryPath, const void* data, std::size_t size,
                 std::string& error) {
    std::string ignored;
    if (!system.writeNewFile(temporaryPath, data, size, error) ||
        !system.renameReplacing(temporaryPath, path, error)) {
        system.removeFile(temporaryPath, ignored);
        return false;
    }
    return true;
}

bool holdsAsWritten(files::FileSystem& system, const std::string& path, const std::string& what,
                    const void* data, std::size_t size, std::string& error) {
    error.clear();
    switch (system.compareContents(path, data, size, error)) {
    case files::Comparison::Same:
        return true;
    case files::Comparison::Different:
        error = what + " does not hold what was written";
        return false;
    case files::Comparison::Unreadable:
        if (error.empty()) {
            error = what + " does not hold what was written";
        }
        return false;
    }
    return false;
}

files::PlaceResult placeNewFile(files::FileSystem& system, const std::string& path,
                                const std::string& temporaryPath, const void* data,
                                std::size_t size, std::string& error) {
    std::string ignored;
    if (!system.writeNewFile(temporaryPath, data, size, error)) {
        system.removeFile(temporaryPath, ignored);
        return files::PlaceResult::Failed;
    }
    const files::PlaceResult result = system.renameIfAbsent(temporaryPath, path, error);
    if (result != files::PlaceResult::Placed) {
        system.removeFile(temporaryPath, ignored);
    }
    return result;
}

} // namespace standin
