#pragma once

#include <chrono>
#include <functional>

namespace travo::test {

using Millis = std::chrono::milliseconds;

// Checks `condition` every few milliseconds until it holds (true) or `deadline` has passed
// (false), for tests without an event loop. Qt tests wait with the event loop running instead
// (support_qt/EventWait.h).
bool WaitFor(const std::function<bool()>& condition, Millis deadline);

// What is left of the time until `end`, in whole milliseconds and never negative: the timeout
// for a poll() that must not run past a deadline.
int RemainingMs(std::chrono::steady_clock::time_point end);

// CPU time this process has used so far (user and system), in seconds.
double ProcessCpuSeconds();

}  // namespace travo::test
