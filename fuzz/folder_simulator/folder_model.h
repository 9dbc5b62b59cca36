// What the simulated processes may see of the one state folder they share, kept apart from the
// code under test: for each achievement and each cloud file, every value it may hold now (one
// once a change is answered done, more while changes are in flight or after a process died in
// one), and for each step in flight what it may make of them. A step that reads (a read, a
// listing, RequestCurrentStats) may see any value the folder could hold at any moment it ran.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace folder_simulator {

using Contents = std::optional<std::string>; // nothing: no such file

struct Possible {
    std::map<std::string, std::set<bool>> achieved;  // identifier -> values
    std::map<std::string, std::set<Contents>> files; // cloud name -> contents
    void add(const Possible& other);
};

// A change in flight: what it may leave, whether it ends done, failed or killed.
struct ChangeInFlight {
    std::vector<std::string> unlocks;   // StoreStats: this process's pending unlocks
    std::optional<std::string> cleared; // a clear
    std::optional<std::pair<std::string, Contents>> file; // a write (contents) or delete (none)
    bool reset = false;
};

class FolderModel {
public:
    FolderModel(const std::vector<std::string>& identifiers, const std::vector<std::string>& names);

    // Values held now, each alone.
    Possible settled;
    // Settings the folder keeps through everything but a reset's quota.
    std::set<int32_t> quotas;

    // Steps in flight, by process.
    std::map<int, ChangeInFlight> changes;
    // Steps that read, by process: all the folder may have held since they began.
    std::map<int, Possible> observed;

    // What the folder may hold at this moment: settled values and what any change in flight may
    // have made of them.
    [[nodiscard]] Possible now() const;

    void beginChange(int process, ChangeInFlight change);
    // The change ended: done (its effect is the one value), or not (killed, failed: its effect
    // may or may not be there).
    void endChange(int process, bool done);
    // The change ended having changed nothing (refused before it wrote).
    void dropChange(int process);
    void beginObserving(int process);
    Possible endObserving(int process);

private:
    void apply(const ChangeInFlight& change, Possible& into, bool only) const;
    // Every reader sees what the folder may hold now.
    void widenObservers();

    std::vector<std::string> identifiers_;
    std::vector<std::string> names_;
};

} // namespace folder_simulator
