// The scripted runtime's achievements: the table in memory is all there is, so a store keeps
// what it holds already.
#include "achievement_store.h"

namespace standin {
namespace {

class NothingToKeep final : public AchievementStore {
public:
    void unlock(Achievement& entry) override { entry.achieved = true; }
    bool keep(std::string& /*error*/) override { return true; }
    void refresh() override {}
};

} // namespace

AchievementStore& memoryAchievementStore() {
    static NothingToKeep store;
    return store;
}

} // namespace standin
