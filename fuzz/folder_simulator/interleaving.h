// Steps of several simulated processes run one at a time, each on a thread of its own, switching
// only where the running process hands over (at a file-system call or a pause, as the input
// says) or its step ends. Exactly one thread runs at any moment, so a run is as repeatable as a
// single thread's, and a process can be stopped anywhere inside a step, holding what it holds.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace folder_simulator {

class Interleaving {
public:
    explicit Interleaving(int processes);
    ~Interleaving();
    Interleaving(const Interleaving&) = delete;
    Interleaving& operator=(const Interleaving&) = delete;

    // Starts `step` on idle process `process` and runs it until it hands over or ends.
    void start(int process, std::function<void()> step);
    // Runs process `process`, in the middle of a step, until it hands over again or ends.
    void resume(int process);
    // Whether the process is in the middle of a step.
    [[nodiscard]] bool busy(int process) const { return busy_[static_cast<std::size_t>(process)]; }

    // From the process's own thread: hands over to the scheduler until resumed.
    void handOver(int process);

private:
    void work(int process);
    void runUntilHandedBack(int process);

    static constexpr int kScheduler = -1;
    std::mutex mutex_;
    std::condition_variable turn_;
    int running_ = kScheduler;
    bool quitting_ = false;
    std::vector<std::function<void()>> steps_;
    std::vector<bool> busy_;
    std::vector<std::thread> threads_;
};

} // namespace folder_simulator
