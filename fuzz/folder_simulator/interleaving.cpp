/*
 * Hands a single turn, held in running_, between the scheduler's thread and one worker thread per
 * process. start or resume sets running_ to a process and blocks until it is kScheduler again. The
 * worker runs its step outside the mutex and gives the turn back when the step ends or when it
 * calls handOver. Only the thread named by running_ proceeds, so at most one runs at once.
 */
#include "interleaving.h"

#include <utility>

namespace folder_simulator {

Interleaving::Interleaving(int processes)
    : steps_(static_cast<std::size_t>(processes)), busy_(static_cast<std::size_t>(processes)) {
    for (int process = 0; process < processes; ++process) {
        threads_.emplace_back([this, process] { work(process); });
    }
}

Interleaving::~Interleaving() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quitting_ = true;
    }
    turn_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void Interleaving::work(int process) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        turn_.wait(lock, [&] { return quitting_ || running_ == process; });
        if (quitting_) {
            return;
        }
        // Moved out under the lock, then run unlocked, so that the step can call handOver, which
        // takes the same mutex.
        std::function<void()> step = std::move(steps_[static_cast<std::size_t>(process)]);
        lock.unlock();
        step();
        lock.lock();
        busy_[static_cast<std::size_t>(process)] = false;
        running_ = kScheduler;
        turn_.notify_all();
    }
}

void Interleaving::runUntilHandedBack(int process) {
    std::unique_lock<std::mutex> lock(mutex_);
    running_ = process;
    turn_.notify_all();
    turn_.wait(lock, [&] { return running_ == kScheduler; });
}

void Interleaving::start(int process, std::function<void()> step) {
    steps_[static_cast<std::size_t>(process)] = std::move(step);
    busy_[static_cast<std::size_t>(process)] = true;
    runUntilHandedBack(process);
}

void Interleaving::resume(int process) { runUntilHandedBack(process); }

void Interleaving::handOver(int process) {
    std::unique_lock<std::mutex> lock(mutex_);
    running_ = kScheduler;
    turn_.notify_all();
    turn_.wait(lock, [&] { return running_ == process; });
}

} // namespace folder_simulator
