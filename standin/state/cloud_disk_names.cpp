#include "cloud_disk_names.h"

#include "utf8_sequence.h"

namespace standin {
namespace {

constexpr char32_t kByteCharacters = 0xF700;

bool isByteCharacter(char32_t codePoint) {
    return codePoint >= kByteCharacters && codePoint <= kByteCharacters + 0xFF;
}

} // namespace

std::string diskNameOf(std::string_view cloudName) {
    std::string disk;
    disk.reserve(cloudName.size());
    for (std::size_t at = 0; at < cloudName.size();) {
        char32_t codePoint = 0;
        std::size_t length = utf8SequenceAt(cloudName, at, codePoint);
        if (length != 0 && !isByteCharacter(codePoint)) {
            disk.append(cloudName.substr(at, length));
        } else {
            length = length == 0 ? 1 : length;
            for (std::size_t index = 0; index < length; ++index) {
                appendUtf8(disk,
                           kByteCharacters + static_cast<unsigned char>(cloudName[at + index]));
            }
        }
        at += length;
    }
    return disk;
}

std::optional<std::string> cloudNameOfDisk(std::string_view diskName) {
    std::string cloud;
    cloud.reserve(diskName.size());
    for (std::size_t at = 0; at < diskName.size();) {
        char32_t codePoint = 0;
        const std::size_t length = utf8SequenceAt(diskName, at, codePoint);
        if (length == 0) {
            return std::nullopt;
        }
        if (isByteCharacter(codePoint)) {
            cloud += static_cast<char>(codePoint - kByteCharacters);
        } else {
            cloud.append(diskName.substr(at, length));
        }
        at += length;
    }
    if (diskNameOf(cloud) != diskName) {
        return std::nullopt;
    }
    return cloud;
}

} // namespace standin
