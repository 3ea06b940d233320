/*
 * Timing helpers for tests without an event loop: a polling wait, a poll() timeout derived from a
 * deadline, and the process's CPU time.
 */
#include "support/Wait.h"

#include <time.h>

namespace travo::test {

bool WaitFor(const std::function<bool()>& condition, Millis deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // The condition is checked before the deadline, so it runs at least once even with a zero
        // deadline; between checks the thread sleeps 5 ms.
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        const timespec pause{0, 5'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

int RemainingMs(std::chrono::steady_clock::time_point end) {
    const auto left =
        std::chrono::duration_cast<Millis>(end - std::chrono::steady_clock::now()).count();
    // duration_cast truncates, so 4.9 ms left gives 4. A passed deadline gives 0 rather than a
    // negative value, which poll() would take as waiting forever.
    return left < 0 ? 0 : static_cast<int>(left);
}

double ProcessCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace travo::test
