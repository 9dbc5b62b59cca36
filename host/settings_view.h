// The effective settings of a state folder: each key of the runtime's defaults with the value
// settings.txt gives it, or the default's where it gives none. The runtime has checked the file
// before this runs, so lines are read simply: "key = value", # comments, blank lines, in UTF-8 or
// UTF-16 as the runtime reads them (text_encoding.h). Plain C++.
#pragma once

#include <string>
#include <vector>

struct SettingView {
    std::string key;
    std::string value;
    bool fromDefault; // settings.txt does not set it
};

// Both are a file's bytes. `defaultsText` is a settings.txt as the runtime writes it for a new
// folder; its keys, in its order, are the ones shown.
std::vector<SettingView> effectiveSettings(const std::string& settingsText,
                                           const std::string& defaultsText);
