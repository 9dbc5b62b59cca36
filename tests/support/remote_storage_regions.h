// Hand-made regions of a runtime's image, each with the remote-storage layout the library's rule
// must find in it: the rule alone (remote_storage_layout_tests), inspect's reading of a PE file
// (runtime_inspection_tests) and pnx.dll over a stand-in whose image holds the region as a
// section of its own (layout_session_tests) all take this one table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RemoteStorageRegion {
    const char* what;
    std::string bytes;
    char layout;     // the layout the rule must give
    int32_t version; // the one version found, or -1 for none or two different ones
};

inline std::string remoteStorageVersionText(const char* digits) {
    return std::string("STEAMREMOTESTORAGE_INTERFACE_VERSION") + digits;
}

// `digits` as a version string with its NUL.
inline std::string remoteStorageVersionString(const char* digits) {
    return remoteStorageVersionText(digits) + std::string(1, '\0');
}

inline std::vector<RemoteStorageRegion> remoteStorageRegions() {
    const auto version = remoteStorageVersionString;
    const auto text = remoteStorageVersionText;
    const std::string nul(1, '\0');
    return {
        // One version string, alone or among other bytes, at either end of the region.
        {"exactly one string and its NUL", version("007"), 'B', 7},
        {"the string at the region's last position", "padding" + nul + version("003"), 'A', 3},
        {"the string at the region's first position", version("013") + "more data", 'D', 13},
        {"the same version twice", version("006") + "x" + version("006"), 'B', 6},
        {"a false start before the string", "STEAMREMOTE" + version("012") + "x", 'C', 12},
        // Each digit from 0 to 9 is a digit.
        {"version 009", version("009") + "tail", 'C', 9},
        {"version 009 beside 013: two different", version("009") + version("013"), 'C', -1},
        {"version 008 beside 009: two different", version("008") + version("009"), 'C', -1},
        // Two different versions leave the default, whichever layouts they name.
        {"013 then 007", version("013") + version("007"), 'C', -1},
        {"007 then 013", version("007") + "x" + version("013"), 'C', -1},
        {"004 then 006, both layout B", version("004") + version("006"), 'C', -1},
        {"012 then 007", version("012") + version("007"), 'C', -1},
        // Not version strings: two or four digits, no NUL after the digits, cut short.
        {"two digits and a NUL, then more", text("13") + nul + "more data", 'C', -1},
        {"two digits, then a version string", text("13") + nul + version("004"), 'B', 4},
        {"four digits", text("0133") + nul + "x", 'C', -1},
        {"no NUL after the digits", text("013") + "X" + nul, 'C', -1},
        {"three digits at the region's end, no NUL", "x" + text("013"), 'C', -1},
        {"the prefix alone", text("") + nul + "013", 'C', -1},
        // A version outside 003 to 013 is found but names no layout.
        {"version 014", version("014"), 'C', 14},
        {"version 002", "x" + version("002"), 'C', 2},
    };
}
