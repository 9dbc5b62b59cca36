#include "runtime_inspection.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>

namespace {

constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr uint16_t kDllCharacteristic = 0x2000;
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kNewHeaderOffsetField = 0x3c;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kExportDirectorySize = 40;

constexpr const char kRemoteStoragePrefix[] = "STEAMREMOTESTORAGE_INTERFACE_VERSION";
constexpr const char* kVersionPrefixes[] = {"STEAMUSERSTATS_INTERFACE_VERSION",
                                            kRemoteStoragePrefix, "SteamUser", "SteamUtils",
                                            "STEAMAPPS_INTERFACE_VERSION"};
constexpr std::size_t kVersionDigits = 3;

std::string hex(uint64_t value) {
    char digits[16];
    const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), value, 16);
    return "0x" + std::string(std::begin(digits), end.ptr);
}

// Little-endian reads that refuse to reach past the buffer.
class Bytes {
public:
    Bytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    [[nodiscard]] bool has(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    bool u16(uint64_t offset, uint16_t& value) const {
        if (!has(offset, 2)) {
            return false;
        }
        value = static_cast<uint16_t>(data_[offset] | data_[offset + 1] << 8);
        return true;
    }
    bool u32(uint64_t offset, uint32_t& value) const {
        if (!has(offset, 4)) {
            return false;
        }
        value = static_cast<uint32_t>(data_[offset]) |
                static_cast<uint32_t>(data_[offset + 1]) << 8 |
                static_cast<uint32_t>(data_[offset + 2]) << 16 |
                static_cast<uint32_t>(data_[offset + 3]) << 24;
        return true;
    }
    [[nodiscard]] const unsigned char* at(uint64_t offset) const { return data_ + offset; }
    [[nodiscard]] std::size_t size() const { return size_; }

private:
    const unsigned char* data_;
    std::size_t size_;
};

struct Section {
    std::string name;
    uint32_t virtualAddress;
    uint32_t mappedSize; // the section's extent in the loaded image
    uint32_t fileOffset;
    uint32_t fileBackedSize; // the part of mappedSize that comes from the file
};

// A run of file bytes that an RVA maps to: from the RVA to the end of its section's file data.
struct Span {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

Span mapRva(const Bytes& file, const std::vector<Section>& sections, uint32_t rva) {
    for (const Section& section : sections) {
        const uint64_t start = section.virtualAddress;
        if (rva >= start && rva - start < section.fileBackedSize) {
            const uint64_t into = rva - start;
            return {file.at(section.fileOffset + into),
                    static_cast<std::size_t>(section.fileBackedSize - into)};
        }
    }
    return {};
}

std::string truncated(const std::string& what, const Bytes& file) {
    return "truncated: " + what + " runs past the end of the file (" + std::to_string(file.size()) +
           " bytes)";
}

// Reads the section table; on damage says why and returns false.
bool readSections(const Bytes& file, uint64_t tableOffset, uint16_t count,
                  std::vector<Section>& sections, std::string& damage) {
    if (!file.has(tableOffset, uint64_t{count} * kSectionHeaderSize)) {
        damage = truncated("the section table", file);
        return false;
    }
    for (uint16_t index = 0; index < count; ++index) {
        const uint64_t header = tableOffset + uint64_t{index} * kSectionHeaderSize;
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the name's bytes as text
        const auto* nameBytes = reinterpret_cast<const char*>(file.at(header));
        Section section{std::string(nameBytes, std::find(nameBytes, nameBytes + 8, '\0')), 0, 0, 0,
                        0};
        uint32_t virtualSize = 0;
        uint32_t rawSize = 0;
        file.u32(header + 8, virtualSize);
        file.u32(header + 12, section.virtualAddress);
        file.u32(header + 16, rawSize);
        file.u32(header + 20, section.fileOffset);
        // Old linkers leave the virtual size 0; the loader then maps the raw size.
        section.mappedSize = virtualSize != 0 ? virtualSize : rawSize;
        section.fileBackedSize = std::min(section.mappedSize, rawSize);
        if (section.fileBackedSize == 0) {
            section.fileOffset = 0; // no file data: its pointer is meaningless
        } else if (!file.has(section.fileOffset, section.fileBackedSize)) {
            damage = truncated(
                "section " + std::to_string(index + 1) + " (" + section.name + ")'s data", file);
            return false;
        }
        sections.push_back(section);
    }
    return true;
}

// Collects the exported names; on damage says why and returns false.
bool readExportNames(const Bytes& file, const std::vector<Section>& sections, uint32_t directoryRva,
                     std::set<std::string>& names, std::string& damage) {
    const Span directory = mapRva(file, sections, directoryRva);
    if (directory.size < kExportDirectorySize) {
        damage = "the export directory (RVA " + hex(directoryRva) +
                 ") lies outside the file's section data";
        return false;
    }
    const Bytes fields(directory.data, directory.size);
    uint32_t nameCount = 0;
    uint32_t nameTableRva = 0;
    fields.u32(24, nameCount);
    fields.u32(32, nameTableRva);
    if (nameCount == 0) {
        return true;
    }
    const Span table = mapRva(file, sections, nameTableRva);
    if (uint64_t{nameCount} * 4 > table.size) {
        damage = "the export name table (" + std::to_string(nameCount) + " names at RVA " +
                 hex(nameTableRva) + ") lies outside the file's section data";
        return false;
    }
    const Bytes entries(table.data, table.size);
    for (uint32_t index = 0; index < nameCount; ++index) {
        uint32_t nameRva = 0;
        entries.u32(uint64_t{index} * 4, nameRva);
        const Span name = mapRva(file, sections, nameRva);
        const void* end = name.size > 0 ? std::memchr(name.data, '\0', name.size) : nullptr;
        if (end == nullptr) {
            damage = "export name " + std::to_string(index) + " (RVA " + hex(nameRva) +
                     ") does not end within the file's section data";
            return false;
        }
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the name's bytes as text
        names.emplace(reinterpret_cast<const char*>(name.data));
    }
    return true;
}

// Every prefix followed by three digits and a NUL byte in `bytes`.
void findVersionStrings(const std::vector<unsigned char>& bytes, std::set<std::string>& found) {
    for (const char* prefix : kVersionPrefixes) {
        const std::size_t prefixLength = std::strlen(prefix);
        const std::size_t needed = prefixLength + kVersionDigits + 1;
        auto at = bytes.begin();
        while (static_cast<std::size_t>(bytes.end() - at) >= needed) {
            at = std::search(at, bytes.end() - static_cast<std::ptrdiff_t>(needed - prefixLength),
                             prefix, prefix + prefixLength);
            if (static_cast<std::size_t>(bytes.end() - at) < needed) {
                break;
            }
            const auto digits = at + static_cast<std::ptrdiff_t>(prefixLength);
            const bool allDigits =
                std::all_of(digits, digits + kVersionDigits,
                            [](unsigned char byte) { return byte >= '0' && byte <= '9'; });
            if (allDigits && digits[kVersionDigits] == '\0') {
                found.emplace(at, digits + kVersionDigits);
            }
            ++at;
        }
    }
}

// The names of `wanted` that `exported` lacks, in their order.
template <std::size_t Count>
std::vector<std::string> missingFrom(const std::set<std::string>& exported,
                                     const char* const (&wanted)[Count]) {
    std::vector<std::string> missing;
    for (const char* name : wanted) {
        if (!exported.contains(name)) {
            missing.emplace_back(name);
        }
    }
    return missing;
}

} // namespace

bool RuntimeInspection::lacksOnlyAccessors() const {
    return missingExports == std::vector<std::string>(kImportedNames + kFirstAccessor,
                                                      kImportedNames + kImportedNameCount);
}

namespace {

// Where the headers lie, for what is read after them.
struct HeaderPlace {
    uint64_t optional = 0; // the optional header's offset
    uint16_t optionalSize = 0;
    uint16_t sectionCount = 0;
};

ImageHeaders readHeaders(const Bytes& file, HeaderPlace& place) {
    ImageHeaders headers;
    uint32_t newHeader = 0;
    if (file.size() < kDosHeaderSize || *file.at(0) != 'M' || *file.at(1) != 'Z') {
        headers.damage = "not a PE file (no MZ header)";
        return headers;
    }
    file.u32(kNewHeaderOffsetField, newHeader);
    if (!file.has(newHeader, 4) || std::memcmp(file.at(newHeader), "PE\0\0", 4) != 0) {
        headers.damage =
            "not a PE file (no PE signature at byte " + std::to_string(newHeader) + ")";
        return headers;
    }
    const uint64_t coff = uint64_t{newHeader} + 4;
    if (!file.has(coff, kCoffHeaderSize)) {
        headers.damage = truncated("the file header", file);
        return headers;
    }
    uint16_t characteristics = 0;
    file.u16(coff, headers.machine);
    file.u16(coff + 2, place.sectionCount);
    file.u16(coff + 16, place.optionalSize);
    file.u16(coff + 18, characteristics);
    headers.dll = (characteristics & kDllCharacteristic) != 0;

    place.optional = coff + kCoffHeaderSize;
    uint16_t magic = 0;
    if (place.optionalSize < 2 || !file.has(place.optional, place.optionalSize)) {
        headers.damage = truncated("the optional header", file);
        return headers;
    }
    file.u16(place.optional, magic);
    if (magic != kPe32Magic && magic != kPe32PlusMagic) {
        headers.damage = "not a PE image (optional header magic " + hex(magic) + ")";
        return headers;
    }
    headers.pe32Plus = magic == kPe32PlusMagic;
    return headers;
}

} // namespace

ImageHeaders readImageHeaders(const unsigned char* bytes, std::size_t size) {
    HeaderPlace place;
    return readHeaders(Bytes(bytes, size), place);
}

RuntimeInspection inspectRuntime(const unsigned char* bytes, std::size_t size) {
    RuntimeInspection result;
    const Bytes file(bytes, size);
    HeaderPlace place;
    ImageHeaders headers = readHeaders(file, place);
    result.damage = std::move(headers.damage);
    result.machine = headers.machine;
    result.pe32Plus = headers.pe32Plus;
    result.dll = headers.dll;
    if (!result.readable()) {
        return result;
    }
    const uint64_t optional = place.optional;
    const uint16_t optionalSize = place.optionalSize;
    // The data directories follow the fields whose width differs between PE32 and PE32+.
    const uint64_t directoryCountField = result.pe32Plus ? 108 : 92;
    uint32_t directoryCount = 0;
    uint32_t exportRva = 0;
    if (optionalSize >= directoryCountField + 4 + 8) {
        file.u32(optional + directoryCountField, directoryCount);
        if (directoryCount >= 1) {
            file.u32(optional + directoryCountField + 4, exportRva);
        }
    }

    std::vector<Section> sections;
    if (!readSections(file, optional + optionalSize, place.sectionCount, sections, result.damage)) {
        return result;
    }

    std::set<std::string> exported;
    if (exportRva != 0 && !readExportNames(file, sections, exportRva, exported, result.damage)) {
        return result;
    }
    result.missingExports = missingFrom(exported, kImportedNames);
    result.missingClientExports = missingFrom(exported, kClientNames);
    result.missingFlatExports = missingFrom(exported, kFlatNames);

    // Each section as the loader maps it: its file data, then zeros up to its mapped size. Past
    // the file data only one zero can matter (it ends a string there), so only one is added.
    std::set<std::string> versions;
    for (const Section& section : sections) {
        std::vector<unsigned char> mapped(file.at(section.fileOffset),
                                          file.at(section.fileOffset) + section.fileBackedSize);
        if (section.mappedSize > section.fileBackedSize) {
            mapped.push_back(0);
        }
        result.remoteStorage.scan(mapped.data(), mapped.size());
        findVersionStrings(mapped, versions);
    }
    result.interfaceVersions.assign(versions.begin(), versions.end());
    return result;
}

LayoutChoice howLayoutIsChosen(const pnx::RemoteStorageVersionSearch& search) {
    if (!search.found()) {
        return LayoutChoice::NoneFound;
    }
    if (search.conflicting()) {
        return LayoutChoice::Conflicting;
    }
    return pnx::remoteStorageLayoutForVersion(search.onlyVersion()) != nullptr
               ? LayoutChoice::Told
               : LayoutChoice::OutOfRange;
}

std::string layoutReason(const RuntimeInspection& inspection) {
    // A version as its three digits (003).
    const auto number = [](int32_t version) {
        std::string digits = std::to_string(version);
        digits.insert(0, digits.size() < 3 ? 3 - digits.size() : 0, '0');
        return digits;
    };
    switch (howLayoutIsChosen(inspection.remoteStorage)) {
    case LayoutChoice::Told:
        return "told by version " + number(inspection.remoteStorage.onlyVersion());
    case LayoutChoice::NoneFound:
        return "by default: the runtime holds no remote-storage version";
    case LayoutChoice::Conflicting: {
        const std::string prefix = kRemoteStoragePrefix;
        std::string numbers;
        for (const std::string& version : inspection.interfaceVersions) {
            if (version.compare(0, prefix.size(), prefix) == 0) {
                numbers += (numbers.empty() ? "" : ", ") + version.substr(prefix.size());
            }
        }
        return "by default: the runtime holds different remote-storage versions (" + numbers + ")";
    }
    case LayoutChoice::OutOfRange:
        break;
    }
    return "by default: version " + number(inspection.remoteStorage.onlyVersion()) +
           " is outside " + number(pnx::kRemoteStorageLayouts[0].firstVersion) + "-" +
           number(pnx::kRemoteStorageLayouts[pnx::kRemoteStorageLayoutCount - 1].lastVersion);
}

std::string hostingProblem(const RuntimeInspection& inspection) {
    if (inspection.pe32Plus) {
        return "a 64-bit (PE32+) image; pnx.dll is 32-bit and needs a 32-bit steam_api.dll";
    }
    if (inspection.machine != kMachineI386) {
        return "built for machine " + hex(inspection.machine) + ", not i386 (0x14c)";
    }
    if (!inspection.dll) {
        return "an executable, not a DLL";
    }
    if (inspection.missingExports.empty()) {
        return "";
    }
    if (inspection.lacksOnlyAccessors()) {
        return "no plain accessors (SteamUserStats, SteamRemoteStorage, SteamUser, SteamUtils, "
               "SteamApps not exported)";
    }
    std::string problem = "missing exports ";
    for (std::size_t index = 0; index < inspection.missingExports.size(); ++index) {
        problem += (index > 0 ? ", " : "") + inspection.missingExports[index];
    }
    return problem;
}

std::string fittingBuild(const RuntimeInspection& inspection) {
    const std::string problem = hostingProblem(inspection);
    if (problem.empty()) {
        return "pnx.dll";
    }
    const bool image32 =
        !inspection.pe32Plus && inspection.machine == kMachineI386 && inspection.dll;
    const bool image64 =
        inspection.pe32Plus && inspection.machine == kMachineAmd64 && inspection.dll;
    if (image32 && inspection.lacksOnlyAccessors() && inspection.missingClientExports.empty()) {
        return "sdk-1.37/pnx.dll";
    }
    if (inspection.missingFlatExports.empty() && (image32 || image64)) {
        return image32 ? kFlatBuild : kFlatBuild64;
    }
    return "";
}
