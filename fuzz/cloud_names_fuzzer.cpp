// Cloud names as a game passes them and disk names as a player or an earlier release leaves them
// in files/: any bytes. The input is two names, split at its first NUL byte (a cloud name ends
// there; the second may hold more). Each name is checked against the cloud-name rule, stored as
// a disk name and read back, and read as an earlier release's code-page name, without a crash;
// and the two are compared, as two files of one folder are:
//  - every cloud name comes back from its disk name byte for byte, and "/" parts it into the same
//    folders on disk;
//  - a safe cloud name is stored under folder and file names Windows takes;
//  - two cloud names are one file (caseFoldedName) exactly when their disk names are, so no save
//    is written over another's file and no two spellings of one file are two files on disk;
//  - two different names are never stored under one disk name, and two disk names never read as
//    one cloud name;
//  - a code-page name is brought back only to a safe cloud name beyond ASCII.
#include "cloud_disk_names.h"
#include "cloud_names.h"
#include "code_page_names.h"
#include "harness_check.h"
#include "utf8_sequence.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::vector<std::string_view> folderParts(std::string_view name) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = name.find('/', start);
        parts.push_back(
            name.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) {
            return parts;
        }
        start = slash + 1;
    }
}

// The UTF-16 code units of well-formed UTF-8 `text`, as Windows counts a name's length; 0 when it
// is not well-formed.
std::size_t utf16Length(std::string_view text, bool& wellFormed) {
    std::size_t units = 0;
    wellFormed = true;
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = standin::utf8SequenceAt(text, at, codePoint);
        if (length == 0) {
            wellFormed = false;
            return 0;
        }
        units += codePoint >= 0x10000 ? 2 : 1;
        at += length;
    }
    return units;
}

void checkOne(const std::string& name) {
    // A game's name ends at its first NUL: the rule sees what comes before.
    const bool safeBeforeNul = standin::isSafeCloudName(name.c_str());
    const bool safe = safeBeforeNul && name.find('\0') == std::string::npos;
    REQUIRE(!safe || (!name.empty() && name.size() <= 255), "an empty or long name is safe");
    const std::string folded = standin::caseFoldedName(name);
    REQUIRE(standin::caseFoldedName(folded) == folded, "case folding is not done in one pass");
    REQUIRE(safeBeforeNul == standin::isSafeCloudName(folded.c_str()),
            "'%s' and its case-folded form '%s' are not both safe or both unsafe", name.c_str(),
            folded.c_str());

    const std::string disk = standin::diskNameOf(name);
    const std::optional<std::string> back = standin::cloudNameOfDisk(disk);
    REQUIRE(back.has_value() && *back == name, "the cloud name '%s' does not come back from disk",
            name.c_str());
    const std::vector<std::string_view> cloudParts = folderParts(name);
    const std::vector<std::string_view> diskParts = folderParts(disk);
    REQUIRE(cloudParts.size() == diskParts.size(), "'%s' is %zu folder parts, its disk name %zu",
            name.c_str(), cloudParts.size(), diskParts.size());
    for (std::size_t index = 0; index < cloudParts.size(); ++index) {
        REQUIRE(standin::diskNameOf(cloudParts[index]) == diskParts[index],
                "part %zu of '%s' is stored otherwise alone than in the name", index, name.c_str());
        if (!safe) {
            continue;
        }
        bool wellFormed = false;
        const std::size_t units = utf16Length(diskParts[index], wellFormed);
        REQUIRE(wellFormed && units <= 255,
                "a part of the safe name '%s' is stored as %zu UTF-16 units%s", name.c_str(), units,
                wellFormed ? "" : " (not UTF-8)");
        if (diskParts[index].size() <= 255) {
            const std::string part(diskParts[index]);
            const char* partProblem = standin::cloudNameProblem(part.c_str());
            REQUIRE(partProblem == nullptr, "the safe name '%s' is stored under a part that %s",
                    name.c_str(), partProblem);
        }
    }

    if (const std::optional<std::string> restored = standin::nameBeforeCodePage(name)) {
        const std::optional<std::string> cloud = standin::cloudNameOfDisk(*restored);
        REQUIRE(cloud.has_value() && standin::isSafeCloudName(cloud->c_str()),
                "the code-page name '%s' is brought back to a name that is not a safe cloud name",
                name.c_str());
        REQUIRE(*restored != name, "the code-page name '%s' is brought back to itself",
                name.c_str());
    }
}

void checkPair(const std::string& one, const std::string& other) {
    const std::string oneDisk = standin::diskNameOf(one);
    const std::string otherDisk = standin::diskNameOf(other);
    REQUIRE(one == other || oneDisk != otherDisk,
            "two cloud names ('%s' and '%s') are stored under one disk name", one.c_str(),
            other.c_str());
    const bool oneFile = standin::caseFoldedName(one) == standin::caseFoldedName(other);
    const bool oneDiskFile = standin::caseFoldedName(oneDisk) == standin::caseFoldedName(otherDisk);
    REQUIRE(oneFile == oneDiskFile, "'%s' and '%s' are %s as cloud names but %s on disk",
            one.c_str(), other.c_str(), oneFile ? "one file" : "two files",
            oneDiskFile ? "one file" : "two files");

    // Read the other way: the two as names found on disk.
    const std::optional<std::string> oneCloud = standin::cloudNameOfDisk(one);
    const std::optional<std::string> otherCloud = standin::cloudNameOfDisk(other);
    for (const auto& [disk, cloud] : {std::pair(&one, &oneCloud), std::pair(&other, &otherCloud)}) {
        REQUIRE(!cloud->has_value() || standin::diskNameOf(**cloud) == *disk,
                "the disk name '%s' reads as a cloud name stored elsewhere", disk->c_str());
    }
    REQUIRE(one == other || !oneCloud || !otherCloud || *oneCloud != *otherCloud,
            "two disk names ('%s' and '%s') read as one cloud name", one.c_str(), other.c_str());
}

} // namespace

// libFuzzer's name for what it calls, and its bytes read as the characters of a file.
// NOLINTBEGIN(readability-identifier-naming,cppcoreguidelines-pro-type-reinterpret-cast)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find('\0');
    const std::string one(input.substr(0, end));
    const std::string other(end == std::string_view::npos ? std::string_view()
                                                          : input.substr(end + 1));
    checkOne(one);
    checkOne(other);
    checkPair(one, other);
    return 0;
}
// NOLINTEND(readability-identifier-naming,cppcoreguidelines-pro-type-reinterpret-cast)
