#pragma once

#include <QTest>
#include <functional>

namespace travo::test {

// Runs the event loop until `condition` holds (true) or `timeoutMs` has passed (false). For a
// condition that is a signal, QSignalSpy::wait says the same more directly.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

}  // namespace travo::test
