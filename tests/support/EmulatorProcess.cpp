/*
 * Spawns the emulator with its standard output on a pipe and its standard error in a file of its
 * own. ReadLine buffers partial reads in pendingOutput_ and passes each whole line to Note. So
 * device, COM number, readiness and records update whenever anything reads, and ReadBanner, Record
 * and stored all rely on that. pid_ drops to -1 once the child is reaped, after which signalling,
 * waiting and stopping do nothing.
 */
#include "support/EmulatorProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace travo::test {

EmulatorProcess::EmulatorProcess(const std::filesystem::path& runtimeDir,
                                 const std::vector<std::string>& args) {
    // The process id and this object's address keep two emulators in one runtime directory from
    // sharing a stderr file.
    stderrPath_ = runtimeDir / ("emulator-stderr-" + std::to_string(::getpid()) + "-" +
                                std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".txt");
    int pipeFds[2];
    // On failure pid_ stays -1, so started() is false and the destructor has nothing to stop.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // 16 is the length of "XDG_RUNTIME_DIR="; every inherited entry is dropped so the child
        // sees only the one appended below.
        if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtimeDir.string());
    // envp and argv point into env and argStrings, which must not change until posix_spawn
    // returns.
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    std::vector<std::string> argStrings = {TRAVO_EMULATOR_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent's write end is closed just above, so once the child exits a read sees end of file
    // rather than waiting out the deadline.
    stdoutFd_ = pipeFds[0];
}

EmulatorProcess::~EmulatorProcess() {
    Stop();
    if (stdoutFd_ >= 0) {
        ::close(stdoutFd_);
    }
}

bool EmulatorProcess::ReadBanner(Millis deadline) {
    // One deadline covers the whole banner: each ReadLine gets only what remains of it.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!ready_) {
        const std::optional<std::string> line = ReadLine(Millis(RemainingMs(end)));
        if (!line) {
            return false;
        }
        // Note sets ready_ inside ReadLine, so the "ready" line itself is not kept in
        // bannerLines_.
        if (!ready_) {
            bannerLines_.push_back(*line);
        }
    }
    return true;
}

std::optional<std::string> EmulatorProcess::ReadLine(Millis deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // A buffered line is returned before polling, so several lines from one read come out one
        // at a time.
        const std::size_t newline = pendingOutput_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pendingOutput_.substr(0, newline);
            pendingOutput_.erase(0, newline + 1);
            Note(line);
            return line;
        }
        pollfd fd{stdoutFd_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, RemainingMs(end));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[512];
        const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        // 0 means the output was closed; a partial line left in pendingOutput_ is never returned.
        if (n <= 0) {
            return std::nullopt;
        }
        pendingOutput_.append(buffer, static_cast<std::size_t>(n));
    }
}

void EmulatorProcess::Note(const std::string& line) {
    if (line == "ready") {
        ready_ = true;
    } else if (line.rfind("device ", 0) == 0) {
        device_ = line.substr(7);
    } else if (line.rfind("com ", 0) == 0) {
        com_ = std::stoi(line.substr(4));
    } else if (line.rfind("record ", 0) == 0) {
        // "record 4 0A0B" stores "0A0B" under 4, replacing any earlier value; a line whose id or
        // hex does not parse is ignored.
        std::istringstream parts(line.substr(7));
        int id = 0;
        std::string hex;
        if (parts >> id >> hex) {
            records_[id] = hex;
            // Records printed before "ready" update records_ but not stored_.
            if (ready_) {
                stored_.push_back(line);
            }
        }
    }
}

void EmulatorProcess::TakeWaitingLines() {
    // With a zero deadline this consumes only output already available.
    while (ReadLine(Millis(0))) {
    }
}

std::string EmulatorProcess::Record(int id) {
    TakeWaitingLines();
    const auto found = records_.find(id);
    return found == records_.end() ? std::string() : found->second;
}

Bytes EmulatorProcess::RecordBytes(int id) {
    return ParseHex(Record(id));
}

const std::vector<std::string>& EmulatorProcess::stored() {
    TakeWaitingLines();
    return stored_;
}

void EmulatorProcess::Signal(int signal) {
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

std::optional<int> EmulatorProcess::WaitExit(Millis deadline) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    int status = 0;
    const bool exited =
        WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, deadline);
    if (!exited) {
        return std::nullopt;
    }
    pid_ = -1;
    // Death by a signal, or any status other than a normal exit, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void EmulatorProcess::Stop() {
    if (pid_ > 0) {
        Signal(SIGTERM);
        // A child that ignores SIGTERM is still running after 3000 ms, so it is killed and then
        // waited for without a timeout.
        if (!WaitExit(Millis(3000))) {
            Signal(SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
    }
    // Reading after the exit collects the last lines, so Record and stored still see them.
    TakeWaitingLines();
}

std::string EmulatorProcess::StderrText() const {
    // A missing file gives an empty string.
    std::ifstream in(stderrPath_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace travo::test
