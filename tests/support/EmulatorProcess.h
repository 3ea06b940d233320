#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/Hex.h"
#include "support/Wait.h"

namespace travo::test {

// The real tracker emulator program, started with XDG_RUNTIME_DIR pointing into a test's own
// directory (where it registers its COM port unless told not to) and its standard error going
// to a file there. Its standard output is read line by line: "device <path>", "com <n>",
// "record <id> <HEX>" and "ready". The destructor stops it (SIGTERM, then SIGKILL if it
// lingers) and always reaps it, whatever the test did.
class EmulatorProcess {
public:
    EmulatorProcess(const std::filesystem::path& runtimeDir, const std::vector<std::string>& args);
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;
    ~EmulatorProcess();

    bool started() const { return pid_ > 0; }

    // Reads the standard output lines up to "ready". False if "ready" does not come in time.
    bool ReadBanner(Millis deadline = Millis(10000));
    // Every line before "ready", in order.
    const std::vector<std::string>& bannerLines() const { return bannerLines_; }
    const std::string& device() const { return device_; }
    std::optional<int> com() const { return com_; }

    // The next whole line on standard output, without its '\n'; nothing when none comes within
    // the deadline (a deadline of 0 only takes what is there already).
    std::optional<std::string> ReadLine(Millis deadline);

    // The record the emulator holds now, as upper-case hex without spaces (empty if it never
    // printed one with this identifier). Takes every line printed so far, so these lines are
    // no longer there for ReadLine.
    std::string Record(int id);
    Bytes RecordBytes(int id);
    // The "record" lines printed after "ready", that is, records stored by writes.
    const std::vector<std::string>& stored();

    void Signal(int signal);
    // The exit status once the process has exited within the deadline; -1 for death by a
    // signal; nothing if it still runs.
    std::optional<int> WaitExit(Millis deadline);
    // Stops the program (SIGTERM, SIGKILL after three seconds), reaps it and takes the rest of
    // its output.
    void Stop();

    std::string StderrText() const;

private:
    // Keeps what a line tells: device, COM number, readiness, records.
    void Note(const std::string& line);
    void TakeWaitingLines();

    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::filesystem::path stderrPath_;
    std::string pendingOutput_;
    std::vector<std::string> bannerLines_;
    std::string device_;
    std::optional<int> com_;
    bool ready_ = false;
    std::map<int, std::string> records_;
    std::vector<std::string> stored_;
};

}  // namespace travo::test
