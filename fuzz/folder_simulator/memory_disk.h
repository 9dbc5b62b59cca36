// One disk in memory, shared by the simulated processes, each seeing it through a file system of
// its own (ProcessDisk, the stand-in's file seam). Locks are granted as the system grants them:
// per lock file opened, so two processes (or two opens in one) meet; a process that dies loses
// every lock it held, and keeps every byte it wrote, as a killed process does (the system's cache
// outlives it). Every call of a process first passes its gate, where the simulation may switch to
// another process or kill this one.
#pragma once

#include "platform_files.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace folder_simulator {

namespace files = standin::files;

struct MemoryFile {
    std::string data;
    int64_t modified = 0;
};

// What a disk holds, comparable as a whole.
struct DiskImage {
    std::map<std::string, MemoryFile> files;
    std::set<std::string> folders;
    bool operator==(const DiskImage& other) const;
};

// A process's death, thrown from the call it died in; the simulation catches it at the top of
// the step.
struct Killed {};

class MemoryDisk {
public:
    MemoryDisk();

    DiskImage image;
    int64_t clock = 1; // milliseconds; pauses move it

    [[nodiscard]] static std::string parentOf(const std::string& path);
    [[nodiscard]] bool isFolder(const std::string& path) const;
    [[nodiscard]] bool isFile(const std::string& path) const;
    // The names directly inside `folder`.
    [[nodiscard]] std::vector<std::pair<std::string, bool>>
    children(const std::string& folder) const;

    // Locks: `holder` is a lock file opened by `process`.
    struct Held {
        const void* holder;
        int process;
        files::LockMode mode;
    };
    std::map<std::pair<std::string, uint64_t>, std::vector<Held>> locks;
    // Drops every lock `process` holds, as the system does when it dies.
    void dropLocksOf(int process);
};

// How a process's calls meet the simulation: `gate` runs before each one and may switch to
// another process, or throw Killed (after leaving what a death at that call leaves).
class ProcessGate {
public:
    virtual ~ProcessGate() = default;
    // `call` names the call. True: the process dies here (the caller leaves a partial effect,
    // then throws).
    virtual bool gate(const char* call) = 0;
    // How many bytes of a write a death in it leaves written (0..size).
    virtual std::size_t partialBytes(std::size_t size) = 0;
    // A wait: time passes for everyone, and others run meanwhile.
    virtual void pause(int milliseconds) = 0;
};

class ProcessDisk final : public files::FileSystem {
public:
    ProcessDisk(MemoryDisk& disk, int process, ProcessGate& gate)
        : disk_(disk), process_(process), gate_(gate) {}

    files::FileInfo fileInfo(const std::string& path) override;
    bool makeDirectory(const std::string& path, std::string& error) override;
    bool removeDirectory(const std::string& path, std::string& error) override;
    bool listDirectory(const std::string& path, std::vector<files::DirectoryEntry>& entries,
                       std::string& error) override;
    bool removeFile(const std::string& path, std::string& error) override;
    bool writeNewFile(const std::string& path, const void* data, std::size_t size,
                      std::string& error) override;
    bool renameReplacing(const std::string& from, const std::string& to,
                         std::string& error) override;
    files::PlaceResult renameIfAbsent(const std::string& from, const std::string& to,
                                      std::string& error) override;
    int64_t readAt(const std::string& path, int64_t offset, void* buffer, std::size_t size,
                   std::string& error) override;
    files::Comparison compareContents(const std::string& path, const void* data, std::size_t size,
                                      std::string& error) override;
    bool readWhole(const std::string& path, std::string& contents, std::string& error) override;
    std::unique_ptr<files::LockFile> openLockFile(const std::string& path, bool create,
                                                  std::string& error) override;
    [[nodiscard]] bool lastFailureWasBusy() const override { return false; }
    void pause(int milliseconds) override;

    enum class Entry { Go, DieHere, Dead };
    // Passes the gate: Go on; DieHere, the process dies in this call (the caller leaves what a
    // death there leaves, then calls killed()); Dead, a call made while the dead process's stack
    // unwinds, which does nothing.
    Entry enter(const char* call);
    [[noreturn]] void killed();
    // The process killed between calls: its locks go, its later calls do nothing.
    void kill();
    // enter() for a call with no partial effect: true to go on; false when the process is dead
    // (`error` says so); throws Killed when it dies here.
    bool proceed(const char* call, std::string& error);
    [[nodiscard]] bool dead() const { return dead_; }
    void die() { dead_ = true; }
    MemoryDisk& disk() { return disk_; }
    [[nodiscard]] int process() const { return process_; }

private:
    MemoryDisk& disk_;
    int process_;
    ProcessGate& gate_;
    bool dead_ = false;
};

} // namespace folder_simulator
