/*
 * Forks a child that opens the device and tries a non-blocking exclusive flock, reports the
 * outcome on one pipe, then blocks reading a second pipe. The parent keeps that second pipe's
 * write end. Closing it in release lets the child exit, and the parent then reaps it, killing it
 * if it takes longer than five seconds.
 */
#include "support/PortHolder.h"

#include "support/Wait.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace travo::test {

PortHolder::PortHolder(const std::string& devicePath) {
    int ready[2];
    int hold[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(hold, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = fork();
    // PR_SET_PDEATHSIG in the child kills it if the test process dies, so it does not keep holding
    // the lock.
    if (pid_ == 0) {
        // Child: only async-signal-safe calls from here on.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Closing every inherited descriptor except its two pipe ends keeps the child from holding
        // files or pipe ends the parent expects to be closed.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != ready[1] && fd != hold[0]) {
                ::close(fd);
            }
        }
        const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // The child reports '1' only when both the open and the flock succeed; with LOCK_NB the
        // flock fails at once if another process holds the lock.
        const char status = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
        if (::write(ready[1], &status, 1) != 1) {
            _exit(2);
        }
        char c;
        // The child has closed its own copy of hold[1], so this read returns 0 once the parent
        // closes the write end; EINTR retries.
        while (::read(hold[0], &c, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    // This is set before the fork-failure check so that release() closes it on that path too.
    releaseFd_ = hold[1];
    if (pid_ < 0) {
        ::close(ready[0]);
        release();
        return;
    }
    pollfd wait{ready[0], POLLIN, 0};
    char status = '0';
    // A timeout or a failed read leaves holding_ false, but the child is still kept until release.
    if (poll(&wait, 1, 5000) == 1 && ::read(ready[0], &status, 1) == 1) {
        holding_ = status == '1';
    }
    ::close(ready[0]);
}

PortHolder::~PortHolder() {
    release();
}

void PortHolder::release() {
    if (releaseFd_ >= 0) {
        ::close(releaseFd_);
        releaseFd_ = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        // The child leaves as soon as its pipe closes; should it hang, it is killed.
        if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, Millis(5000))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    // holding_ is cleared on every path.
    holding_ = false;
}

}  // namespace travo::test
