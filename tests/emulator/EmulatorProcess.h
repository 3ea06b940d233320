#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace travo::emu::test {

using Millis = std::chrono::milliseconds;

// The real travo-emulator program, started with XDG_RUNTIME_DIR pointing into a test's own
// directory. Its standard error goes to a file there. The destructor kills it if it still runs
// and always reaps it, whatever the test did.
class EmulatorProcess {
public:
    EmulatorProcess(const std::filesystem::path& runtimeDir, const std::vector<std::string>& args);
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;
    ~EmulatorProcess();

    bool started() const { return pid_ > 0; }

    // Reads the standard output lines up to "ready" (keeping "device" and "com"). False if
    // "ready" does not come in time.
    bool ReadBanner(Millis deadline = Millis(10000));

    // The next whole line on standard output, without its '\n'; nothing when none comes
    // within the deadline (a deadline of 0 only takes what is there already).
    std::optional<std::string> ReadLine(Millis deadline);

    // Every line before "ready", in order.
    const std::vector<std::string>& bannerLines() const { return bannerLines_; }

    void Signal(int signal);

    // The exit status once the process has exited within the deadline; -1 for death by a
    // signal; nothing if it still runs.
    std::optional<int> WaitExit(Millis deadline);

    std::string StderrText() const;

    const std::string& device() const { return device_; }
    std::optional<int> com() const { return com_; }

private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::filesystem::path stderrPath_;
    std::string pendingOutput_;
    std::vector<std::string> bannerLines_;
    std::string device_;
    std::optional<int> com_;
};

// Waits, in short polls, until condition() holds or the deadline passes.
template <typename Condition>
bool WaitFor(Condition condition, Millis deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        struct timespec pause {
            0, 5'000'000
        };
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace travo::emu::test
