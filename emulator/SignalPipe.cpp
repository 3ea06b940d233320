/*
 * Sets up a non-blocking pipe whose write end the signal handler reaches through file-scope
 * globals, because a handler cannot reach the object. Install must succeed before fd() is polled,
 * and the destructor puts the default handlers back.
 */
#include "emulator/SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace travo::emu {
namespace {

volatile std::sig_atomic_t gCaught = 0;
volatile std::sig_atomic_t gWriteFd = -1;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnSignal(int signal) {
    // Restored at the end because write may change errno while the interrupted code still depends
    // on it.
    const int savedErrno = errno;
    gCaught = signal;
    const char byte = static_cast<char>(signal);
    if (gWriteFd >= 0) {
        // A full pipe already says a signal came; the byte may be lost.
        [[maybe_unused]] const ssize_t ignored = ::write(gWriteFd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

bool SignalPipe::Install(std::string& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    // Published before the handlers are installed, so the first signal already finds the pipe.
    gWriteFd = writeFd_;

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: let poll() return at once
    for (const int signal : kSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            error = std::string("sigaction: ") + std::strerror(errno);
            return false;
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    return true;
}

int SignalPipe::caught() const {
    return static_cast<int>(gCaught);
}

SignalPipe::~SignalPipe() {
    if (writeFd_ >= 0) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        for (const int signal : kSignals) {
            ::sigaction(signal, &fallback, nullptr);
        }
        // Cleared before the descriptors close, so a late signal cannot write to a closed or
        // reused descriptor.
        gWriteFd = -1;
        ::close(writeFd_);
        ::close(readFd_);
    }
}

}  // namespace travo::emu
