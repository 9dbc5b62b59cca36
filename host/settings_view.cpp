// The effective settings of a state folder.
#include "settings_view.h"

#include "text_encoding.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

namespace {

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The "key = value" lines of a settings file's bytes, in order, in UTF-8: the file may be saved
// as UTF-8 or UTF-16, with a byte-order mark, as Notepad writes.
std::vector<std::pair<std::string, std::string>> keyValues(const std::string& bytes) {
    std::string ignored; // the runtime has refused a file that is not text
    const std::string text = standin::decodeText(bytes, "", ignored).value_or(std::string());
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) {
            continue;
        }
        pairs.emplace_back(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
    }
    return pairs;
}

// Keys a new folder is given whose absence reads otherwise than the new folder's value: a folder
// of an earlier release lacks them.
struct AbsentKey {
    const char* key;
    const char* value;
};
constexpr AbsentKey kAbsentKeys[] = {{"refuse_other_app_ids", "no"}};

} // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the file's text, then the defaults'
std::vector<SettingView> effectiveSettings(const std::string& settingsText,
                                           const std::string& defaultsText) {
    std::map<std::string, std::string> given;
    for (const auto& [key, value] : keyValues(settingsText)) {
        given.emplace(key, value);
    }
    std::vector<SettingView> views;
    for (const auto& [key, value] : keyValues(defaultsText)) {
        const auto found = given.find(key);
        const std::string& name = key;
        const auto* const absent =
            std::find_if(std::begin(kAbsentKeys), std::end(kAbsentKeys),
                         [&name](const AbsentKey& known) { return name == known.key; });
        views.push_back(found != given.end()              ? SettingView{key, found->second, false}
                        : absent != std::end(kAbsentKeys) ? SettingView{key, absent->value, true}
                                                          : SettingView{key, value, true});
    }
    return views;
}
