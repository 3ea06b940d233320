/*
 * Opens a pseudo-terminal pair, keeps the master side non-blocking and records the slave's name
 * for the program under test to open. Drain gathers what that program writes into received_, and
 * Take and TakeLine hand it out.
 */
#include "support/PtyEnd.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace travo::test {

PtyEnd::PtyEnd(Line line) {
    int other = -1;
    char name[128] = {};
    if (::openpty(&master_, &other, name, nullptr, nullptr) != 0) {
        master_ = -1;
        return;
    }
    if (line == Line::Raw) {
        // cfmakeraw turns off echo, line editing and newline translation, so bytes pass through
        // unchanged.
        termios tio{};
        ::tcgetattr(other, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(other, TCSANOW, &tio);
    }
    ::close(other);  // the program under test opens it by its path
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    // path_ is set only on success, so it stays empty when openpty fails.
    path_ = name;
}

PtyEnd::~PtyEnd() {
    HangUp();
}

std::size_t PtyEnd::WriteSome(std::string_view bytes) {
    std::size_t done = 0;
    while (master_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        // On the non-blocking master a full buffer makes the write fail, so the count returned can
        // be less than bytes.size().
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void PtyEnd::Drain() {
    char buffer[4096];
    while (master_ >= 0) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        // Having no data waiting and the other side being closed both end the drain.
        if (n <= 0) {
            return;
        }
        received_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string PtyEnd::Take() {
    Drain();
    std::string all;
    // The swap leaves received_ empty.
    all.swap(received_);
    return all;
}

std::string PtyEnd::TakeLine(char terminator) {
    Drain();
    const std::size_t end = received_.find(terminator);
    if (end == std::string::npos) {
        // Without a terminator the partial bytes stay buffered for a later call.
        return {};
    }
    // The returned line includes its terminator.
    std::string line = received_.substr(0, end + 1);
    received_.erase(0, end + 1);
    return line;
}

void PtyEnd::HangUp() {
    if (master_ >= 0) {
        ::close(master_);
        // At -1, later writes, drains and a second HangUp do nothing.
        master_ = -1;
    }
}

}  // namespace travo::test
