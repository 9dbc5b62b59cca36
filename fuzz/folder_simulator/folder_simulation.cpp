/*
 * Runs two to four simulated processes against one state folder on an in-memory disk. The fuzzer's
 * bytes choose which process acts and what it does, and where a step hands over to another process
 * or is killed. Each action registers in FolderModel what its step may change or observe, launches
 * the step on the interleaving, and judges the step's answer in a finish callback once it ends.
 * After every step, checkDisk compares the disk with the model. Any failed check writes the step
 * journal to stderr and aborts. When the input runs out, every step runs to its end, then each
 * open process refreshes and releases, and one last start runs over what is left.
 */
#include "folder_simulation.h"

#include "achievement_store.h"
#include "folder_model.h"
#include "game_achievements.h"
#include "interleaving.h"
#include "memory_disk.h"
#include "state_files.h"
#include "state_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace folder_simulator {
namespace {

using standin::Achievement;
using standin::AchievementStore;
using standin::StateFolder;

constexpr const char* kFolder = "/state";
constexpr int kAchievements = 5;
// Two names sit at the top of files/ and one in a subfolder, which playerCopies creates on disk
// before it copies.
const char* const kNames[] = {"a.sav", "b.sav", "saves/c.sav"};
// A few writes of up to 47 bytes already exceed this quota: three files of 47 bytes spend 141.
constexpr int32_t kSmallQuota = 120;
// This is the quota a start writes into a new folder and a reset leaves, 2^30 bytes.
// noticeNewFolder and judgeReset expect exactly this value.
constexpr int32_t kDefaultQuota = int32_t{1} << 30;
// A pre-made folder belongs to this app, and a refusing folder turns away games of the second app.
constexpr uint32_t kFolderAppId = 480;
constexpr uint32_t kOtherAppId = 570;
// Longer than any run's steps could need: a run that takes more has hung.
constexpr std::size_t kMostHandOvers = 2000000;

// The fuzzer's bytes as choices; past the end, every choice is 0 (go on, nothing special).
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Past the end, the read returns 0 without advancing, so a short input still drives every
    // remaining choice.
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    [[nodiscard]] bool more() const { return at_ < size_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::vector<std::string> identifiers() {
    std::vector<std::string> all;
    all.reserve(kAchievements);
    for (int number = 0; number < kAchievements; ++number) {
        all.push_back(standin::gameAchievementIdentifier(number));
    }
    return all;
}

std::vector<std::string> names() { return {std::begin(kNames), std::end(kNames)}; }

std::string describe(const Contents& contents) {
    if (!contents) {
        return "(no file)";
    }
    std::string text = "\"";
    return text.append(*contents).append("\"");
}

template <class Value> std::string describe(const std::set<Value>& values) {
    std::string text = "{";
    for (const Value& value : values) {
        if constexpr (std::is_same_v<Value, bool>) {
            text += value ? " yes" : " no";
        } else {
            text.append(" ").append(describe(value));
        }
    }
    return text + " }";
}

// The folder's own files, read straight from the disk, without the code under test.
std::string pathOf(const std::string& name) { return std::string(kFolder) + "/" + name; }
std::string cloudPathOf(const std::string& name) { return pathOf("files/" + name); }

// The process is the gate its ProcessDisk is built with. Through the gate calls, the fuzzer can
// hand over before a disk call, cut a write short, or deliver a kill. The fields hold the session
// the code under test gave the process.
struct Process final : ProcessGate {
    int number = 0;
    Input* input = nullptr;
    Interleaving* interleaving = nullptr;
    MemoryDisk* disk = nullptr;

    std::unique_ptr<ProcessDisk> files;
    std::unique_ptr<StateFolder> folder;
    std::map<std::string, Achievement> table;
    std::unique_ptr<AchievementStore> achievements;
    std::set<std::string> pending; // unlocked since the last StoreStats
    std::optional<uint32_t> appId;
    bool open = false;
    // The player changed files/ by hand since the process last listed it: its sizes and quota
    // may not show that until its next listing, which looks whatever the counter says.
    bool handEdited = false;

    // The step in progress.
    bool killRequested = false;
    bool killed = false;
    bool overlapped = false; // another process ran during it
    int waited = 0;          // milliseconds it paused
    std::function<void()> finish;

    // A byte equal to 1 mod 16 hands over before the call. Returning killRequested lets a kill
    // requested meanwhile take effect at this call.
    bool gate(const char* /*call*/) override {
        if (input->next() % 16 == 1) {
            interleaving->handOver(number);
        }
        return killRequested;
    }
    // Chooses how many of size bytes land, from 0 to size inclusive. For size 10, a byte of 25
    // gives 25 % 11 = 3.
    std::size_t partialBytes(std::size_t size) override { return input->next() % (size + 1); }
    // A pause moves the shared disk clock and adds to waited, which outwaited and the start's wait
    // check read. A pause always hands over, and a kill requested meanwhile is delivered through
    // files->killed().
    void pause(int milliseconds) override {
        disk->clock += milliseconds;
        waited += milliseconds;
        interleaving->handOver(number);
        if (killRequested) {
            files->killed();
        }
    }

    // Whatever the process held goes with it, and its calls from now on do nothing.
    void drop() {
        // The store is reset before the folder it was built from.
        achievements.reset();
        folder.reset();
        table.clear();
        pending.clear();
        open = false;
    }
};

class Simulation {
public:
    // The initialisers rely on declaration order: input_ and processes_ come before interleaving_
    // and model_. The count is 2 to 4; a byte of 7 gives 2 + 7 % 3 = 3.
    Simulation(const uint8_t* data, std::size_t size)
        : input_(data, size), processes_(2 + input_.next() % 3), interleaving_(processes_),
          model_(identifiers(), names()) {
        for (int number = 0; number < processes_; ++number) {
            Process& process = process_[number];
            process.number = number;
            process.input = &input_;
            process.interleaving = &interleaving_;
            process.disk = &disk_;
            // Each game names no app, the folder's app or the other app, chosen by the byte mod 3.
            const int app = input_.next() % 3;
            process.appId = app == 0   ? std::nullopt
                            : app == 1 ? std::optional<uint32_t>(kFolderAppId)
                                       : std::optional<uint32_t>(kOtherAppId);
        }
        // The folder's kind is drawn after the processes' apps: 0 means no folder, 1 one of this
        // release that refuses other apps, and 2 an earlier release's folder that takes any game.
        prepareFolder(input_.next() % 3);
    }

    Outcome run() {
        while (input_.more()) {
            const int number = input_.next() % processes_;
            Process& process = process_[number];
            // A busy process can only be resumed, with one chance in 16 of a kill request first.
            // An idle process takes an open or a closed action.
            if (interleaving_.busy(number)) {
                if (input_.next() % 16 == 0) {
                    log(number, "is killed in the middle of its step");
                    process.killRequested = true;
                }
                resume(number);
            } else if (process.open) {
                openAction(process, input_.next() % 15);
            } else {
                closedAction(process, input_.next() % 6);
            }
        }
        // Every step in flight runs to its end, then every process looks once more.
        for (bool any = true; any;) {
            // A resumed step may hand over again, so the sweep repeats until a whole pass finds no
            // busy process.
            any = false;
            for (int number = 0; number < processes_; ++number) {
                if (interleaving_.busy(number)) {
                    any = true;
                    resume(number);
                }
            }
        }
        // These refreshes run only once every step has ended, so each one sees a settled folder.
        for (int number = 0; number < processes_; ++number) {
            if (process_[number].open) {
                requestCurrentStats(process_[number]);
            }
        }
        for (int number = 0; number < processes_; ++number) {
            if (process_[number].open) {
                release(process_[number]);
            }
        }
        // The folder opens at once after whatever happened, and the first start left alone
        // clears every leftover.
        if (folderExists_) {
            // Process 0 starts once more as a game naming no app, so isOtherGame never refuses it.
            // Every other process has released by now.
            Process& last = process_[0];
            last.appId = std::nullopt;
            start(last);
            if (last.open) {
                release(last);
            }
        }
        return {steps_, kills_};
    }

private:
    // --- The folder before the first step ---

    void prepareFolder(int kind) {
        // With no folder, folderExists_ stays false until noticeNewFolder finds the settings.txt a
        // start writes.
        if (kind == 0) {
            return; // the first start makes it
        }
        // A folder of this release, or one an earlier release made: no folder.lock, and a
        // settings.txt without refuse_other_app_ids, so it takes any game.
        standin::Settings settings;
        settings.appId = kFolderAppId;
        settings.quotaBytes = kSmallQuota;
        // Only kind 1 writes refuse_other_app_ids as yes.
        settings.refuseOtherAppIds = kind == 1;
        std::string text = standin::formatSettings(settings);
        // Kind 2 cuts the text at that key's comment line, so nothing from there on stays in
        // settings.txt.
        if (kind == 2) {
            const std::size_t key = text.find("# yes: this folder is app_id");
            text.erase(key);
        }
        disk_.image.folders.insert(kFolder);
        disk_.image.folders.insert(pathOf("files"));
        disk_.image.files[pathOf("settings.txt")] = {text, 0};
        disk_.image.files[pathOf("achievements.txt")] = {standin::defaultAchievements(), 0};
        folderExists_ = true;
        folderAppId_ = kFolderAppId;
        folderRefuses_ = kind == 1;
        // The folder's quota is known exactly, so the model holds one value for it.
        model_.quotas = {kSmallQuota};
    }

    // --- Running steps ---

    void log(int number, const std::string& text) {
        // Each entry is numbered by steps_, and number -1 marks the player rather than a process.
        journal_.append("  ").append(std::to_string(steps_)).append(". ");
        if (number >= 0) {
            journal_.append("process ").append(std::to_string(number)).append(" ");
        }
        journal_.append(text).append("\n");
    }

    [[noreturn]] void fail(const std::string& what) {
        const std::string report = "folder simulation: " + what + "\nsteps:\n" + journal_;
        static_cast<void>(std::fputs(report.c_str(), stderr));
        static_cast<void>(std::fflush(stderr));
        std::abort();
    }

    // Marks every process already mid-step, and the one about to run, as overlapped. That mark
    // excuses a listing or a quota that differs from the disk, or a wait that ran out. Each call
    // counts one hand-over toward the hang limit.
    void markOverlaps(int running) {
        for (int number = 0; number < processes_; ++number) {
            if (number != running && interleaving_.busy(number)) {
                process_[number].overlapped = true;
                process_[running].overlapped = true;
            }
        }
        if (++handOvers_ > kMostHandOvers) {
            fail("the run does not end: a process waits for ever");
        }
    }

    // Runs `work` as a step of `process` (on its own thread); `finish` judges it once it ends.
    void launch(Process& process, const std::string& name, std::function<void()> work,
                std::function<void()> finish) {
        ++steps_;
        log(process.number, name);
        // These flags are cleared before the step starts, because finish reads them only when the
        // step ends, possibly after many resumes.
        process.killRequested = false;
        process.killed = false;
        process.overlapped = false;
        process.waited = 0;
        process.finish = std::move(finish);
        markOverlaps(process.number);
        // A Killed thrown at a gate or pause unwinds the step's work and drops the session, so the
        // step ends marked killed rather than failed.
        interleaving_.start(process.number, [&process, work = std::move(work)] {
            try {
                work();
            } catch (const Killed&) {
                process.killed = true;
                process.drop();
            }
        });
        // A step that never handed over is judged here at once. Otherwise it stays busy until a
        // later resume ends it.
        ended(process);
    }

    void resume(int number) {
        markOverlaps(number);
        interleaving_.resume(number);
        ended(process_[number]);
    }

    void ended(Process& process) {
        // Nothing is judged while the step is still busy on the interleaving.
        if (interleaving_.busy(process.number)) {
            return;
        }
        if (process.killed) {
            log(process.number, "died in its step");
            ++kills_;
        }
        // The new folder is noticed before finish runs, so finish sees folderExists_, folderAppId_
        // and folderRefuses_ as the step left them.
        noticeNewFolder();
        // The callable is moved into a local, so it stays alive while it runs even if
        // process.finish is reassigned.
        const std::function<void()> finish = std::move(process.finish);
        finish();
        checkDisk();
    }

    // Whether the step failed because another process held the write lock past the wait: a
    // process handed over for that long, which is how a slow disk looks, and nothing else.
    [[nodiscard]] static bool outwaited(const Process& process, const std::string& error) {
        // All three must hold: a failure with that text but no overlap, or too short a wait, still
        // fails the run.
        return process.overlapped &&
               process.waited >= standin::FolderLock::kWriteWaitMilliseconds &&
               error.find("has been changing the state folder") != std::string::npos;
    }

    // A step's failure that only a long wait for another process excuses.
    void expectDone(Process& process, bool done, const std::string& what,
                    const std::string& error) {
        // A killed step's failure is expected, so it is not judged.
        if (done || process.killed) {
            return;
        }
        if (!outwaited(process, error)) {
            fail("process " + std::to_string(process.number) + ": " + what + " failed: " + error);
        }
    }

    [[nodiscard]] bool resetInFlight(const Process& except) const {
        // A reset started by the given process itself does not count.
        return std::any_of(model_.changes.begin(), model_.changes.end(), [&](const auto& change) {
            return change.first != except.number && change.second.reset;
        });
    }

    // --- Actions ---

    // The player copies a save into files/ by hand, while no process is in a step: it is there,
    // whatever the processes' listings say.
    void playerCopies(const std::string& name) {
        // The copy is made only between steps and once the folder exists, so it never lands inside
        // a change the model does not know of.
        if (!folderExists_ || std::any_of(process_.begin(), process_.end(), [&](const auto& each) {
                return interleaving_.busy(each.first);
            })) {
            return;
        }
        const std::string contents = "player" + std::to_string(++writes_);
        ++steps_;
        log(-1,
            "(the player) copies " + name + " = " + describe(Contents(contents)) + " into files/");
        disk_.image.folders.insert(pathOf("files/saves"));
        // The time stamp is the disk clock in whole seconds.
        disk_.image.files[cloudPathOf(name)] = {contents, disk_.clock / 1000};
        // No change is in flight, so the copy is the one settled value.
        model_.settled.files[name] = {contents};
        for (auto& [number, process] : process_) {
            // Every process, open or not, may now report sizes or a quota from before the copy
            // until its next listing.
            process.handEdited = true;
        }
        checkDisk();
    }

    void closedAction(Process& process, int action) {
        // Closed processes start twice as often as they take any other action, since 0 and 1 both
        // start.
        switch (action) {
        case 0:
        case 1:
            start(process);
            return;
        case 2:
            reset(process);
            return;
        case 3:
            settings(process);
            return;
        case 4:
            playerCopies(kNames[input_.next() % std::size(kNames)]);
            return;
        default:
            // Toggles between naming no app and naming the folder's app. The other app is set only
            // at construction.
            process.appId = process.appId ? std::nullopt : std::optional<uint32_t>(kFolderAppId);
            log(process.number, "is now a game whose steam_appid.txt names " +
                                    (process.appId ? std::to_string(*process.appId) : "nothing"));
            return;
        }
    }

    void openAction(Process& process, int action) {
        // One byte picks both the file (mod 3) and the achievement (mod 5): byte 7 gives b.sav and
        // achievement 2.
        const int which = input_.next();
        const std::string name = kNames[which % std::size(kNames)];
        const std::string identifier = standin::gameAchievementIdentifier(which % kAchievements);
        switch (action) {
        case 0:
        case 1:
            write(process, name, input_.next() % 48);
            return;
        case 2:
            remove(process, name);
            return;
        case 3:
            read(process, name);
            return;
        case 4:
            list(process);
            return;
        case 5:
            quota(process);
            return;
        case 6:
        case 7:
            unlock(process, identifier);
            return;
        case 8:
            clear(process, identifier);
            return;
        case 9:
            storeStats(process);
            return;
        case 10:
            requestCurrentStats(process);
            return;
        case 11:
            release(process);
            return;
        case 12:
            playerCopies(name);
            return;
        default:
            // No step is launched and no model change is open for this process, so the kill goes
            // straight to its disk and its session is dropped.
            log(process.number, "is killed between steps");
            process.files->kill();
            ++kills_;
            process.drop();
            checkDisk();
            return;
        }
    }

    // A start gets a fresh ProcessDisk. Observation begins before launch, so the table check
    // covers every state the folder passed through while the start read it.
    void start(Process& process) {
        process.files = std::make_unique<ProcessDisk>(disk_, process.number, process);
        model_.beginObserving(process.number);
        // The answer and the created flag travel in shared pointers from the work, which may end
        // in a later resume, to finish.
        auto result = std::make_shared<std::pair<bool, std::string>>();
        auto created = std::make_shared<bool>(false);
        launch(
            process,
            "starts a session" +
                (process.appId ? " (steam_appid.txt: " + std::to_string(*process.appId) + ")" : ""),
            [&process, result, created] {
                StateFolder::Options options;
                options.gameAppId = process.appId;
                StateFolder::Failure failure = StateFolder::Failure::None;
                process.folder = StateFolder::open(*process.files, kFolder, *created,
                                                   result->second, failure, options);
                if (process.folder) {
                    std::string error;
                    process.achievements =
                        standin::folderAchievementStore(*process.folder, process.table, error);
                    // A folder whose achievement store cannot be built counts as a refused start,
                    // with the store's error as the message.
                    if (!process.achievements) {
                        result->second = error;
                        process.folder.reset();
                    }
                }
                result->first = process.folder != nullptr;
            },
            [this, &process, result, created] {
                const Possible seen = model_.endObserving(process.number);
                if (process.killed) {
                    return;
                }
                // Whoever made the folder must have made it for its own app, or for the folder's
                // app when the game names none. noticeNewFolder has already read that app from
                // settings.txt.
                if (*created && folderAppId_ != process.appId.value_or(kFolderAppId)) {
                    fail("process " + std::to_string(process.number) +
                         " made the folder, but not for its app");
                }
                const bool otherGame = isOtherGame(process);
                if (!result->first) {
                    judgeRefusal(process, result->second);
                    process.drop();
                    return;
                }
                if (otherGame) {
                    fail("process " + std::to_string(process.number) +
                         ": a game of another app was given the folder");
                }
                // A successful start may wait three seconds or more only while another process's
                // reset is in flight.
                if (process.waited >= 3000 && !resetInFlight(process)) {
                    fail("process " + std::to_string(process.number) + ": the start waited " +
                         std::to_string(process.waited) + " ms for the folder");
                }
                process.open = true;
                process.pending.clear();
                checkTable(process, seen, "the start");
                // Leftovers are judged only when no other process ran during the start.
                if (!process.overlapped) {
                    checkNoLeftovers();
                }
            });
    }

    [[nodiscard]] bool isOtherGame(const Process& process) const {
        // Only a refusing folder turns a game away, and only one whose steam_appid.txt names a
        // different app. A game naming no app is always let in.
        return folderExists_ && folderRefuses_ && process.appId && *process.appId != folderAppId_;
    }

    // A start refused: only for another app's game, while a reset holds the folder, or after a
    // wait for a process that kept the write lock past the wait.
    void judgeRefusal(Process& process, const std::string& message) {
        // For another app's game, the refusal message must also mention steam_appid.txt.
        const bool legit =
            (isOtherGame(process) && message.find("steam_appid.txt") != std::string::npos) ||
            resetInFlight(process) || outwaited(process, message);
        if (!legit) {
            fail("process " + std::to_string(process.number) +
                 ": the start was refused: " + message);
        }
    }

    void release(Process& process) {
        // Release is a launched step whose work only drops the session, so it too can be
        // overlapped; there is nothing to judge.
        launch(
            process, "releases its session", [&process] { process.drop(); }, [] {});
    }

    void reset(Process& process) {
        process.files = std::make_unique<ProcessDisk>(disk_, process.number, process);
        // The image from before the reset and the processes open as it starts are copied into
        // finish. That way a refusal can be checked to have changed nothing and to have had a
        // holder.
        const DiskImage before = disk_.image;
        const bool existed = folderExists_;
        std::set<int> heldBy; // open as the reset begins
        for (int number = 0; number < processes_; ++number) {
            if (process_[number].open) {
                heldBy.insert(number);
            }
        }
        ChangeInFlight change;
        change.reset = true;
        // The reset enters the model before launch, so reads that overlap it may see every file
        // gone and every achievement cleared.
        model_.beginChange(process.number, change);
        auto result = std::make_shared<std::pair<bool, std::string>>();
        launch(
            process, "resets the folder (pnx-host reset)",
            [&process, result] {
                result->first = StateFolder::reset(*process.files, kFolder, result->second);
            },
            [this, &process, result, before, existed, heldBy] {
                judgeReset(process, result->first, result->second, before, existed, heldBy);
            });
    }

    // A reset succeeds only while no session holds the folder, and keeps the folder's game;
    // refused, it changes nothing, and it is refused only while one does.
    void judgeReset(Process& process, bool answered, const std::string& message,
                    const DiskImage& before, bool existed, const std::set<int>& heldBy) {
        // Killed or refused, the reset keeps its effect only as possible beside the old values.
        // Done, it becomes the one settled value.
        const bool done = answered && !process.killed;
        model_.endChange(process.number, done);
        if (process.killed) {
            // A killed reset may have rewritten settings.txt, so the default quota becomes
            // possible beside the old one.
            model_.quotas.insert(kDefaultQuota);
            return;
        }
        bool held = false;
        for (const int holder : heldBy) {
            // A holder counts only if it is still open when the reset ends. One that released
            // meanwhile no longer holds the folder.
            held = held || process_[holder].open;
        }
        if (done) {
            if (!folderExists_) {
                fail("reset succeeded on a folder that is not there");
            }
            if (held) {
                fail("reset succeeded while a process held the folder");
            }
            // A successful reset leaves exactly the default quota but must keep settings.txt's app
            // id and refusal, checked straight on disk.
            model_.quotas = {kDefaultQuota};
            checkSettingsOnDisk("after the reset");
            return;
        }
        // Without overlap, a refused reset must leave the image identical. With overlap, another
        // step may have changed it.
        if (!process.overlapped && !(disk_.image == before)) {
            fail("a refused reset changed the folder: " + message);
        }
        // A refusal is excused when a holder stayed open, another process overlapped, or there was
        // no folder to reset.
        if (!held && !process.overlapped && existed) {
            fail("reset refused while no process held the folder: " + message);
        }
    }

    void settings(Process& process) {
        process.files = std::make_unique<ProcessDisk>(disk_, process.number, process);
        auto result = std::make_shared<std::pair<std::optional<standin::Settings>, std::string>>();
        launch(
            process, "shows the settings (pnx-host settings)",
            [&process, result] {
                bool created = false;
                StateFolder::Options options;
                options.gameAppId = process.appId;
                // This open is kept only for the settings call and changes nothing in the model.
                std::unique_ptr<StateFolder> folder =
                    StateFolder::open(*process.files, kFolder, created, result->second, options);
                if (folder) {
                    result->first = folder->settings();
                }
            },
            [this, &process, result] {
                // With no folder even after noticeNewFolder ran, there is nothing to compare.
                if (process.killed || !folderExists_) {
                    return;
                }
                if (!result->first) {
                    judgeRefusal(process, result->second);
                    return;
                }
                const standin::Settings& seen = *result->first;
                // The quota may be any value the model allows; after a killed reset that is two.
                if (seen.appId != folderAppId_ || seen.refuseOtherAppIds != folderRefuses_ ||
                    !model_.quotas.contains(seen.quotaBytes)) {
                    fail("settings show app " + std::to_string(seen.appId) + ", refuse " +
                         (seen.refuseOtherAppIds ? "yes" : "no") + ", quota " +
                         std::to_string(seen.quotaBytes) + "; the folder's are app " +
                         std::to_string(folderAppId_) + ", refuse " +
                         (folderRefuses_ ? "yes" : "no"));
                }
            });
    }

    void write(Process& process, const std::string& name, int length) {
        // Contents name the writer and the global write count, padded to the chosen length with a
        // letter from the count. Length 20 on the 3rd write, by process 1, gives "p1w3:" followed
        // by 15 'd's.
        std::string contents =
            "p" + std::to_string(process.number) + "w" + std::to_string(++writes_) + ":";
        contents.resize(std::max<std::size_t>(contents.size(), static_cast<std::size_t>(length)),
                        static_cast<char>('a' + writes_ % 26));
        ChangeInFlight change;
        change.file = {name, contents};
        model_.beginChange(process.number, change);
        // Taken after the change is registered, so the new contents are already among the file's
        // values. checkQuota skips them for that reason.
        const Possible before = model_.now();
        auto result = std::make_shared<std::pair<int, std::string>>(); // 1 done, 0 failed, -1 over
        launch(
            process, "writes " + name + " = " + describe(Contents(contents)),
            [&process, result, name, contents] {
                // As FileWrite does: the quota checked and the write made in one change.
                standin::CloudStore& store = process.folder->files();
                std::string& error = result->second;
                const std::unique_ptr<standin::CloudStore::Change> held = store.beginChange(error);
                // Without a change, the step answers 0 with the store's error.
                if (!held) {
                    result->first = 0;
                    return;
                }
                // replaced is the file's current size, with an absent file's size clamped to 0.
                // free is the quota less what the other files spend.
                const int64_t replaced = std::max<int64_t>(store.size(name), 0);
                const int64_t free = int64_t{process.folder->settings().quotaBytes} -
                                     (store.bytesStored() - replaced);
                const auto size = static_cast<int64_t>(contents.size());
                // A write is refused only if it grows the file beyond free space. With quota 120
                // and 100 bytes stored, 30 of them this file, free is 120 - 70 = 50: 40 bytes are
                // taken and 60 are refused.
                if (size > replaced && size > free) {
                    result->first = -1;
                    return;
                }
                result->first =
                    store.write(name, contents.data(), static_cast<int32_t>(contents.size()), error)
                        ? 1
                        : 0;
            },
            [this, &process, result, name, contents, before] {
                // A killed write may or may not have landed.
                if (process.killed) {
                    model_.endChange(process.number, false);
                    return;
                }
                if (result->first == 1) {
                    model_.endChange(process.number, true);
                } else {
                    // A refused or failed write changed nothing, so its change is dropped, not
                    // kept as possible.
                    model_.dropChange(process.number);
                }
                if (result->first == 0) {
                    expectDone(process, false, "writing " + name, result->second);
                    return;
                }
                // An over-quota refusal (-1) is never judged. A landed write's quota is checked
                // only when the process's sizes are current.
                if (result->first == 1 && !process.handEdited) {
                    checkQuota(name, contents, before);
                }
            });
    }

    // A write over the quota is refused; one that does not grow is always taken.
    void checkQuota(const std::string& name, const std::string& contents, const Possible& before) {
        // used is the total size of the cloud files on disk after the write.
        int64_t used = 0;
        for (const auto& [each, size] : filesOnDisk()) {
            used += size;
        }
        int64_t largestBefore = 0;
        // largestBefore is the largest earlier contents of the file other than this write's own. A
        // write no longer than that may not have grown the file.
        for (const Contents& was : before.files.at(name)) {
            if (was && *was != contents) {
                largestBefore = std::max<int64_t>(largestBefore, static_cast<int64_t>(was->size()));
            }
        }
        // The largest quota the folder may have is used, so the check fails only when every
        // possible quota is exceeded. For example, quota 120, a file that held 30 bytes, and a
        // 40-byte write leaving 130 in use fails.
        const int32_t quota = *model_.quotas.rbegin();
        if (used > quota && static_cast<int64_t>(contents.size()) > largestBefore) {
            fail("a write of " + name + " went over the quota: the files spend " +
                 std::to_string(used) + " of " + std::to_string(quota) + " bytes");
        }
    }

    void remove(Process& process, const std::string& name) {
        ChangeInFlight change;
        change.file = {name, std::nullopt};
        model_.beginChange(process.number, change);
        auto result = std::make_shared<std::pair<bool, std::string>>();
        launch(
            process, "deletes " + name,
            [&process, result, name] {
                result->first = process.folder->files().remove(name, result->second);
            },
            [this, &process, result, name] {
                // A delete of no file answers false with no error: the file is not there.
                const bool absent = !result->first && result->second.empty();
                // Deleting an absent file counts as done, so the file settles as absent.
                model_.endChange(process.number, (result->first || absent) && !process.killed);
                if (!absent) {
                    expectDone(process, result->first, "deleting " + name, result->second);
                }
            });
    }

    void read(Process& process, const std::string& name) {
        model_.beginObserving(process.number);
        auto result = std::make_shared<std::pair<Contents, int64_t>>();
        launch(
            process, "reads " + name,
            [&process, result, name] {
                standin::CloudStore& store = process.folder->files();
                result->second = store.size(name);
                // A read that answers a negative count leaves the contents as no file.
                std::string buffer(64, '\0');
                std::string error;
                const int64_t count =
                    store.read(name, buffer.data(), static_cast<int32_t>(buffer.size()), error);
                if (count >= 0) {
                    result->first = buffer.substr(0, static_cast<std::size_t>(count));
                }
            },
            [this, &process, result, name] {
                const Possible seen = model_.endObserving(process.number);
                if (process.killed) {
                    return;
                }
                // The contents must be a value the file held at some moment of the read. The size,
                // asked separately, must also match such a value, with -1 for no file.
                const std::set<Contents>& could = seen.files.at(name);
                if (!could.contains(result->first)) {
                    fail("process " + std::to_string(process.number) + " read " + name + " as " +
                         describe(result->first) + "; it could hold only " + describe(could));
                }
                const bool sizeSeen =
                    std::any_of(could.begin(), could.end(), [&](const Contents& contents) {
                        return contents ? static_cast<int64_t>(contents->size()) == result->second
                                        : result->second == -1;
                    });
                // After a hand copy, a size from before the copy is excused until the process
                // lists again.
                if (!sizeSeen && !process.handEdited) {
                    fail("process " + std::to_string(process.number) + " was told " + name +
                         " has " + std::to_string(result->second) + " bytes; it could hold only " +
                         describe(could));
                }
            });
    }

    // The cloud files on disk now: name -> size.
    [[nodiscard]] std::map<std::string, int64_t> filesOnDisk() const {
        std::map<std::string, int64_t> found;
        for (const char* name : kNames) {
            auto file = disk_.image.files.find(cloudPathOf(name));
            if (file != disk_.image.files.end()) {
                found[name] = static_cast<int64_t>(file->second.data.size());
            }
        }
        return found;
    }

    void list(Process& process) {
        model_.beginObserving(process.number);
        auto listed = std::make_shared<std::map<std::string, int64_t>>();
        launch(
            process, "lists the cloud files",
            [&process, listed] {
                standin::CloudStore& store = process.folder->files();
                // An entry whose nameAt answers null is left out of the listing.
                const int32_t count = store.count();
                for (int32_t index = 0; index < count; ++index) {
                    int32_t size = 0;
                    if (const char* name = store.nameAt(index, &size)) {
                        (*listed)[name] = size;
                    }
                }
            },
            [this, &process, listed] {
                const Possible seen = model_.endObserving(process.number);
                if (process.killed) {
                    return;
                }
                // A listing brings the process up to date with hand copies, so size and quota
                // checks apply to it again.
                process.handEdited = false;
                // Without overlap, the listing must equal the disk exactly. In every case, each
                // entry must match a size the file held while the listing ran.
                if (!process.overlapped && *listed != filesOnDisk()) {
                    fail("process " + std::to_string(process.number) +
                         " listed files that are not the disk's");
                }
                for (const auto& [name, listedSize] : *listed) {
                    const int64_t size = listedSize;
                    auto could = seen.files.find(name);
                    const bool possible =
                        could != seen.files.end() &&
                        std::any_of(could->second.begin(), could->second.end(),
                                    [&](const Contents& contents) {
                                        return contents &&
                                               static_cast<int64_t>(contents->size()) == size;
                                    });
                    if (!possible) {
                        fail("process " + std::to_string(process.number) + " listed " + name +
                             " with " + std::to_string(size) + " bytes, which it never held");
                    }
                }
            });
    }

    void quota(Process& process) {
        auto used = std::make_shared<int64_t>(0);
        launch(
            process, "asks the quota's used bytes",
            [&process, used] { *used = process.folder->files().bytesStored(); },
            [this, &process, used] {
                // Only a quota asked with no overlap and no unlisted hand copy must equal the sum
                // of file sizes on disk.
                if (process.killed || process.overlapped || process.handEdited) {
                    return;
                }
                int64_t onDisk = 0;
                for (const auto& [name, size] : filesOnDisk()) {
                    onDisk += size;
                }
                if (*used != onDisk) {
                    fail("process " + std::to_string(process.number) + " counts " +
                         std::to_string(*used) + " bytes used; the disk holds " +
                         std::to_string(onDisk));
                }
            });
    }

    void unlock(Process& process, const std::string& identifier) {
        // As SetAchievement does.
        process.achievements->unlock(process.table[identifier]);
        // The unlock runs at once without a launch, so no hand-over or kill falls inside it. It
        // stays pending until StoreStats, and checkTable requires it to show achieved until then.
        process.pending.insert(identifier);
        ++steps_;
        log(process.number, "unlocks " + identifier);
    }

    void clear(Process& process, const std::string& identifier) {
        ChangeInFlight change;
        change.cleared = identifier;
        model_.beginChange(process.number, change);
        auto result = std::make_shared<std::pair<bool, std::string>>();
        launch(
            process, "clears " + identifier + " in achievements.txt, as a tool would",
            [&process, result, identifier] {
                uint64_t seen = 0;
                // The clear reads achievements.txt and writes it back inside one folder change,
                // with the matching line set unachieved and every other line as read.
                StateFolder& folder = *process.folder;
                result->first =
                    folder.change(seen, result->second, [&](StateFolder::Change& clearing) {
                        std::vector<standin::AchievementsLine> lines;
                        if (!folder.readAchievements(lines, result->second)) {
                            return false;
                        }
                        for (standin::AchievementsLine& line : lines) {
                            if (line.achievement && line.achievement->identifier == identifier) {
                                line.achievement->achieved = false;
                            }
                        }
                        return clearing.writeAchievements(lines, result->second);
                    });
            },
            [this, &process, result, identifier] {
                // A killed clear may have landed; a failed one changed nothing and is dropped.
                if (result->first || process.killed) {
                    model_.endChange(process.number, !process.killed);
                } else {
                    model_.dropChange(process.number);
                }
                expectDone(process, result->first, "clearing " + identifier, result->second);
            });
    }

    void storeStats(Process& process) {
        ChangeInFlight change;
        // The model expects every unlock made since the last StoreStats to be written.
        change.unlocks.assign(process.pending.begin(), process.pending.end());
        model_.beginChange(process.number, change);
        auto result = std::make_shared<std::pair<bool, std::string>>();
        launch(
            process, "calls StoreStats",
            [&process, result] { result->first = process.achievements->keep(result->second); },
            [this, &process, result] {
                if (result->first || process.killed) {
                    model_.endChange(process.number, !process.killed);
                } else {
                    model_.dropChange(process.number);
                }
                // Pending is cleared whether the store succeeded or not, so checkTable stops
                // protecting those unlocks.
                process.pending.clear();
                expectDone(process, result->first, "StoreStats", result->second);
            });
    }

    void requestCurrentStats(Process& process) {
        // Observing spans the whole refresh, so the table may show any value achievements.txt held
        // during it.
        model_.beginObserving(process.number);
        launch(
            process, "calls RequestCurrentStats", [&process] { process.achievements->refresh(); },
            [this, &process] {
                const Possible seen = model_.endObserving(process.number);
                if (!process.killed) {
                    checkTable(process, seen, "RequestCurrentStats");
                }
            });
    }

    // --- Checks ---

    // The process's table shows what the folder held while it looked, and its own unlocks.
    void checkTable(Process& process, const Possible& seen, const std::string& after) {
        // Every tracked identifier is judged, and a row missing from the table counts as not
        // achieved.
        for (const auto& [identifier, could] : seen.achieved) {
            auto found = process.table.find(identifier);
            const bool shown = found != process.table.end() && found->second.achieved;
            // A pending unlock must still show achieved, whatever the file held.
            if (process.pending.contains(identifier)) {
                if (!shown) {
                    fail(std::string("after ")
                             .append(after)
                             .append(", process ")
                             .append(std::to_string(process.number))
                             .append(" lost its own unsaved unlock of ")
                             .append(identifier));
                }
                continue;
            }
            if (!could.contains(shown)) {
                fail(std::string("after ")
                         .append(after)
                         .append(", process ")
                         .append(std::to_string(process.number))
                         .append(" shows ")
                         .append(identifier)
                         .append(shown ? " achieved" : " not achieved")
                         .append("; achievements.txt held only ")
                         .append(describe(could)));
            }
        }
    }

    void checkSettingsOnDisk(const std::string& when) {
        auto found = disk_.image.files.find(pathOf("settings.txt"));
        if (found == disk_.image.files.end()) {
            fail(when + ": settings.txt is gone");
        }
        const std::string& text = found->second.data;
        const std::string appLine = "app_id = " + std::to_string(folderAppId_) + "\n";
        // Refusal is read from the key set to yes, so a settings.txt without the key counts as not
        // refusing.
        const bool refuses = text.find("refuse_other_app_ids = yes") != std::string::npos;
        if (text.find(appLine) == std::string::npos || refuses != folderRefuses_) {
            fail(when +
                 ": settings.txt no longer keeps the folder's app id and whether it "
                 "refuses other games:\n" +
                 text);
        }
    }

    void checkNoLeftovers() {
        const std::set<std::string> allowed = {pathOf("settings.txt"), pathOf("achievements.txt"),
                                               pathOf("folder.lock")};
        for (const auto& [path, file] : disk_.image.files) {
            // Paths outside the folder and the three bookkeeping files are skipped. Any other file
            // inside must be one of the cloud files.
            if (path.compare(0, pathOf("").size(), pathOf("")) != 0 || allowed.contains(path)) {
                continue;
            }
            bool cloud = false;
            for (const char* name : kNames) {
                cloud = cloud || path == cloudPathOf(name);
            }
            if (!cloud) {
                fail("a start with no other process running left " + path + " in the folder");
            }
        }
    }

    void checkDisk() {
        noticeNewFolder();
        if (!folderExists_) {
            return;
        }
        checkFolder();
    }

    void noticeNewFolder() {
        if (!folderExists_) {
            // A new folder is the first start's, made for its game (one killed in its start
            // may have made it).
            auto settings = disk_.image.files.find(pathOf("settings.txt"));
            if (settings == disk_.image.files.end()) {
                return;
            }
            std::string error;
            const auto parsed =
                standin::parseSettings(settings->second.data, "settings.txt", error);
            if (!parsed) {
                fail("a new folder's settings.txt cannot be read: " + error);
            }
            folderExists_ = true;
            folderAppId_ = parsed->appId;
            // A folder that a start creates must refuse other apps. That is set here, and the
            // check below fails the run if settings.txt says otherwise.
            folderRefuses_ = true;
            model_.quotas = {kDefaultQuota};
            // The app must be the folder's app or the other app, whichever game made the folder.
            if (!parsed->refuseOtherAppIds || parsed->quotaBytes != kDefaultQuota ||
                (folderAppId_ != kFolderAppId && folderAppId_ != kOtherAppId)) {
                fail("a new folder's settings are not the defaults:\n" + settings->second.data);
            }
        }
    }

    void checkFolder() {
        checkCounter();
        const Possible possible = model_.now();
        checkAchievementsFile(possible);
        checkCloudFiles(possible);
    }

    // The change counter never goes back.
    void checkCounter() {
        auto lock = disk_.image.files.find(pathOf("folder.lock"));
        if (lock == disk_.image.files.end()) {
            return;
        }
        uint64_t counter = 0;
        // Reads the leading decimal digits of at most 20 bytes, stopping at the first non-digit. A
        // file starting "42\n" reads 42; one starting with a letter reads 0.
        for (const char digit : lock->second.data.substr(0, 20)) {
            if (digit < '0' || digit > '9') {
                break;
            }
            counter = counter * 10 + static_cast<uint64_t>(digit - '0');
        }
        // counter_ starts at 0 and is updated only while folder.lock exists; a missing lock file
        // leaves it as it was.
        if (counter < counter_) {
            fail("the change counter went back from " + std::to_string(counter_) + " to " +
                 std::to_string(counter));
        }
        counter_ = counter;
    }

    // achievements.txt is always there, and holds what the stores answered, or what a change in
    // flight wrote.
    void checkAchievementsFile(const Possible& possible) {
        auto achievements = disk_.image.files.find(pathOf("achievements.txt"));
        if (achievements == disk_.image.files.end()) {
            fail("achievements.txt is gone");
        }
        std::string error;
        const auto lines =
            standin::parseAchievements(achievements->second.data, "achievements.txt", error);
        if (!lines) {
            fail("achievements.txt cannot be read: " + error);
        }
        for (const standin::AchievementsLine& line : *lines) {
            if (!line.achievement) {
                continue;
            }
            // Lines for identifiers the model does not track are not judged.
            auto could = possible.achieved.find(line.achievement->identifier);
            if (could != possible.achieved.end() &&
                !could->second.contains(line.achievement->achieved)) {
                fail("achievements.txt says " + line.achievement->identifier + " is " +
                     (line.achievement->achieved ? "achieved" : "not achieved") +
                     "; it may only be " + describe(could->second));
            }
        }
    }

    // Each cloud file whole, as some write left it.
    void checkCloudFiles(const Possible& possible) {
        for (const char* name : kNames) {
            auto file = disk_.image.files.find(cloudPathOf(name));
            // A missing file is compared as no file, so a delete or reset in flight makes absence
            // acceptable.
            const Contents held =
                file == disk_.image.files.end() ? Contents{} : Contents(file->second.data);
            const std::set<Contents>& could = possible.files.at(name);
            if (!could.contains(held)) {
                fail(std::string("files/") + name + " holds " + describe(held) +
                     "; it may only hold " + describe(could));
            }
        }
    }

    Input input_;
    int processes_;
    MemoryDisk disk_;
    // A std::map keeps each Process at one address, so the references that steps and callbacks
    // capture stay valid.
    std::map<int, Process> process_;
    Interleaving interleaving_;
    FolderModel model_;
    bool folderExists_ = false;
    uint32_t folderAppId_ = kFolderAppId;
    bool folderRefuses_ = true;
    // The highest change counter seen so far; checkCounter fails if the counter drops below it.
    uint64_t counter_ = 0;
    std::size_t steps_ = 0;
    std::size_t kills_ = 0;
    std::size_t handOvers_ = 0;
    // Writes and hand copies share this count, so every contents string they make is distinct.
    int writes_ = 0;
    std::string journal_;
};

} // namespace

// Each call builds a fresh simulation from the bytes and returns its step and kill counts. A
// failed check aborts instead of returning.
Outcome simulate(const uint8_t* data, std::size_t size) {
    Simulation simulation(data, size);
    return simulation.run();
}

} // namespace folder_simulator
