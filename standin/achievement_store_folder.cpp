// The achievements kept in the state folder's achievements.txt. Each line of the file holds its
// text, or the table's entry for its achievement: one copy of each achievement, the table's, and
// a rewrite reads it through the line's pointer (the table never drops an entry while the store
// lives: both go with the runtime).
#include "achievement_store.h"

#include <utility>
#include <vector>

namespace standin {
namespace {

class FolderAchievements final : public AchievementStore {
public:
    FolderAchievements(StateFolder& folder, std::map<std::string, Achievement>& table)
        : folder_(folder) {
        for (AchievementsLine& line : folder.takeAchievementLines()) {
            Line kept{std::move(line.text), {}, nullptr};
            if (line.achievement) {
                AchievementState& read = *line.achievement;
                Achievement& entry = table[read.identifier];
                entry = Achievement{};
                entry.achieved = read.achieved;
                entry.name = std::move(read.name);
                entry.description = std::move(read.description);
                kept.identifier = std::move(read.identifier);
                kept.entry = &entry;
            }
            lines_.push_back(std::move(kept));
        }
    }

    void noteSet(Achievement& entry) override { unsaved_.push_back(&entry); }

    bool keep(std::string& error) override {
        std::vector<AchievementsLine> now;
        now.reserve(lines_.size());
        for (const Line& line : lines_) {
            AchievementsLine shown{line.text, std::nullopt};
            if (line.entry != nullptr) {
                shown.achievement = AchievementState{line.identifier, line.entry->achieved,
                                                     line.entry->name.value_or(""),
                                                     line.entry->description.value_or("")};
            }
            now.push_back(std::move(shown));
        }
        const bool kept = folder_.writeAchievements(now, error);
        if (!kept) {
            // Nothing shows achieved that the folder does not hold.
            for (Achievement* entry : unsaved_) {
                entry->achieved = false;
            }
        }
        unsaved_.clear();
        return kept;
    }

private:
    struct Line {
        std::string text;       // a comment or blank line, as it was
        std::string identifier; // an achievement's line: its identifier and its entry
        Achievement* entry;
    };

    StateFolder& folder_;
    std::vector<Line> lines_;
    std::vector<Achievement*> unsaved_; // set since the last keep
};

} // namespace

std::unique_ptr<AchievementStore>
folderAchievementStore(StateFolder& folder, std::map<std::string, Achievement>& table) {
    return std::make_unique<FolderAchievements>(folder, table);
}

} // namespace standin
