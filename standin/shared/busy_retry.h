// How long a file that another program holds is waited for. Virus scanners, search indexers and
// sync clients open a file without sharing for a moment, typically right after it changes; a
// call that meets such a hold is tried again after short, growing pauses (25, 50, ... 250 ms:
// ten more tries, 1.375 s in all) before its failure is reported. Header-only: pnx-host, which
// links none of the stand-in, waits by the same rule.
#pragma once

namespace standin::files {

constexpr int kBusyRetries = 10;
constexpr int kBusyFirstPauseMilliseconds = 25;

// The pause before retry number `retry` (0 for the first).
constexpr int busyPauseMilliseconds(int retry) { return kBusyFirstPauseMilliseconds * (retry + 1); }

// The longest a call waits in all.
constexpr int busyWaitBoundMilliseconds() {
    int total = 0;
    for (int retry = 0; retry < kBusyRetries; ++retry) {
        total += busyPauseMilliseconds(retry);
    }
    return total;
}
static_assert(busyWaitBoundMilliseconds() == 1375);

// Runs `attempt` until it succeeds, fails for another reason than a busy file, or the retries
// are spent; `failed(result)` tells a failure, `busy()` whether it was a busy file, and
// `pause(ms)` waits. The last attempt's result is returned.
template <class Attempt, class Failed, class Busy, class Pause>
auto retryWhileBusy(Attempt attempt, Failed failed, Busy busy, Pause pause) {
    auto result = attempt();
    for (int retry = 0; retry < kBusyRetries && failed(result) && busy(); ++retry) {
        pause(busyPauseMilliseconds(retry));
        result = attempt();
    }
    return result;
}

} // namespace standin::files
