/*
 * Keeps, for each achievement and each cloud file, the set of values the shared folder may hold.
 * settled holds what ended changes left, and now() adds what each change in flight may leave.
 * Every process that began observing gathers each state reachable until it ends, because
 * widenObservers runs after every begin, end or drop of a change. The sets only narrow to one
 * value when a change ends done.
 */
#include "folder_model.h"

#include <utility>

namespace folder_simulator {

// Merges set by set, and a key found only in other is created here.
void Possible::add(const Possible& other) {
    for (const auto& [identifier, values] : other.achieved) {
        achieved[identifier].insert(values.begin(), values.end());
    }
    for (const auto& [name, values] : other.files) {
        files[name].insert(values.begin(), values.end());
    }
}

FolderModel::FolderModel(const std::vector<std::string>& identifiers,
                         const std::vector<std::string>& names)
    : identifiers_(identifiers), names_(names) {
    for (const std::string& identifier : identifiers) {
        settled.achieved[identifier] = {false};
    }
    for (const std::string& name : names) {
        settled.files[name] = {std::nullopt};
    }
}

// With only set, each value the change touches is replaced by the change's result, as for a change
// answered done. Otherwise the result is added beside the old values, as for a change that may or
// may not have landed.
void FolderModel::apply(const ChangeInFlight& change, Possible& into, bool only) const {
    const auto place = [&](auto& values, auto value) {
        if (only) {
            values.clear();
        }
        values.insert(std::move(value));
    };
    for (const std::string& identifier : change.unlocks) {
        place(into.achieved[identifier], true);
    }
    if (change.cleared) {
        place(into.achieved[*change.cleared], false);
    }
    if (change.file) {
        place(into.files[change.file->first], change.file->second);
    }
    // A reset makes every known achievement unachieved and every known file absent: Contents{} is
    // no file, not an empty one.
    if (change.reset) {
        for (const std::string& identifier : identifiers_) {
            place(into.achieved[identifier], false);
        }
        for (const std::string& name : names_) {
            place(into.files[name], Contents{});
        }
    }
}

// Every change in flight is applied with only false, so each touched key holds both its settled
// values and the change's result.
Possible FolderModel::now() const {
    Possible possible = settled;
    for (const auto& [process, change] : changes) {
        apply(change, possible, false);
    }
    return possible;
}

// Because this runs after every change begins or ends, a read in progress collects each
// intermediate state, not only those at its start and end.
void FolderModel::widenObservers() {
    const Possible possible = now();
    for (auto& [process, seen] : observed) {
        seen.add(possible);
    }
}

void FolderModel::beginChange(int process, ChangeInFlight change) {
    changes[process] = std::move(change);
    widenObservers();
}

void FolderModel::endChange(int process, bool done) {
    auto found = changes.find(process);
    if (found == changes.end()) {
        return;
    }
    // A change that was killed or failed (done false) leaves its result beside the old values in
    // settled, so later reads may see either one.
    apply(found->second, settled, done);
    changes.erase(found);
    widenObservers();
}

void FolderModel::dropChange(int process) {
    changes.erase(process);
    widenObservers();
}

void FolderModel::beginObserving(int process) { observed[process] = now(); }

// For a process that never began observing, operator[] makes an empty Possible, so the caller gets
// empty sets.
Possible FolderModel::endObserving(int process) {
    Possible seen = std::move(observed[process]);
    observed.erase(process);
    return seen;
}

} // namespace folder_simulator
