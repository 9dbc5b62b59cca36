#include "state_paths.h"

#include "platform_process.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace standin {
namespace {

// U+F700 in UTF-8: the stored form of a NUL byte, which no cloud name holds.
constexpr std::string_view kCloudStagingPrefix = "\xEF\x9C\x80pnx-staging.";

std::string stagingSuffix() {
    static std::atomic<uint32_t> counter{0};
    return std::to_string(files::processId()) + "." + std::to_string(counter.fetch_add(1) + 1) +
           ".tmp";
}

// "DIGITS.DIGITS.tmp"
bool isStagingSuffix(std::string_view text) {
    constexpr std::string_view kTail = ".tmp";
    if (text.size() <= kTail.size() || text.substr(text.size() - kTail.size()) != kTail) {
        return false;
    }
    text.remove_suffix(kTail.size());
    const std::size_t dot = text.find('.');
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dot != std::string_view::npos && digits(text.substr(0, dot)) &&
           digits(text.substr(dot + 1));
}

} // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

std::string stagingPath(const std::string& folder, const std::string& base) {
    return joinPath(folder, base + "." + stagingSuffix());
}

std::string cloudStagingPath(const std::string& folder) {
    return joinPath(folder, std::string(kCloudStagingPrefix) + stagingSuffix());
}

bool isStateStagingName(std::string_view name) {
    constexpr std::array<std::string_view, 3> kBases = {"achievements.txt.", "settings.txt.",
                                                        "cloud-write."};
    return std::any_of(kBases.begin(), kBases.end(), [&](std::string_view base) {
        return name.substr(0, base.size()) == base && isStagingSuffix(name.substr(base.size()));
    });
}

bool isCloudStagingName(std::string_view name) {
    return name.substr(0, kCloudStagingPrefix.size()) == kCloudStagingPrefix &&
           isStagingSuffix(name.substr(kCloudStagingPrefix.size()));
}

} // namespace standin
