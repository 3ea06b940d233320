/*
 * Turns SIGINT and SIGTERM into the interrupted signal through a self-pipe. The handler writes the
 * signal's number as one byte, the notifier wakes the event loop on the read end, and Drain emits
 * interrupted once per byte. The Windows-side statics answer as if nothing were handled and
 * nothing waited for.
 */
#include "app/cli/SignalWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace travo::cli {
namespace {

int pipeEnds[2] = {-1, -1};

// Only write is called here, and errno is saved and restored so the interrupted code sees its own
// value. The write end is non-blocking, so a full pipe drops the byte instead of stalling the
// handler.
void OnSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

}  // namespace

void IgnoreBrokenPipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

SignalWatch::SignalWatch(QObject* parent) : QObject(parent) {
    // If the pipe cannot be made, notifier_ stays null and no handler is installed, so both
    // signals keep their default action and the destructor does nothing.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalWatch::Drain);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

SignalWatch::~SignalWatch() {
    if (notifier_ == nullptr) {
        return;
    }
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

bool SignalWatch::HandleConsoleEvent(unsigned long) {
    return false;
}

bool SignalWatch::Post(int) {
    return false;
}

bool SignalWatch::WaitForProgramEnd(unsigned long) {
    return true;
}

void SignalWatch::ProgramEnded() {}

void SignalWatch::Drain() {
    unsigned char byte = 0;
    // Reads until the non-blocking pipe is empty, so several signals that arrive before one wakeup
    // each emit their own interrupted.
    while (::read(pipeEnds[0], &byte, 1) == 1) {
        emit interrupted(byte);
    }
}

}  // namespace travo::cli
