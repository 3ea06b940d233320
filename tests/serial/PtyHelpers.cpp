/*
 * Test helpers that run the Qt event loop while working a pseudo-terminal, and that hold a device
 * lock from a second process. WaitUntil is the shared pump: Pty::write and Pty::read each hand it
 * a lambda that fills or drains the non-blocking master, so the code under test keeps running
 * between attempts. PortHolder forks a child that opens and flocks the device, reports the result
 * over one pipe, then blocks on a second pipe until release() closes it and reaps the child.
 */
#include "PtyHelpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace travo::test {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The condition may depend on the pty master, which the event loop does not watch; the
    // ticking timer bounds each wait for events.
    QTimer tick;
    // Without this 2 ms timer, WaitForMoreEvents could block indefinitely, and done() would not be
    // checked again until some unrelated event arrived.
    tick.start(2);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // Example: tv_sec 1 and tv_nsec 500000000 give 1.5.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

Pty::Pty() {
    // O_NONBLOCK makes every read and write return at once, with EAGAIN, instead of blocking the
    // event loop.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) {
        return;
    }
    char name[128] = {};
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        // Any failed setup step leaves master_ at -1 and slavePath_ empty, so valid() reports
        // false.
        closeMaster();
        return;
    }
    slavePath_ = QString::fromLocal8Bit(name);
}

Pty::~Pty() {
    closeMaster();
}

void Pty::closeMaster() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

bool Pty::write(const QByteArray& data, int timeoutMs) {
    // done lives outside the lambda, so a partial write resumes where it stopped: for example, if
    // 4096 of 10000 bytes go out before EAGAIN, the next call starts at offset 4096.
    qsizetype done = 0;
    return WaitUntil(
        [&] {
            while (done < data.size()) {
                const ssize_t n = ::write(master_, data.constData() + done,
                                          static_cast<size_t>(data.size() - done));
                if (n <= 0) {
                    break;
                }
                done += n;
            }
            return done == data.size();
        },
        timeoutMs);
}

QByteArray Pty::read(qsizetype count, int timeoutMs) {
    QByteArray got;
    WaitUntil(
        [&] {
            char buffer[4096];
            // A single read can take up to 4096 bytes, so more than count bytes may be collected;
            // whatever arrived is returned even on timeout.
            while (got.size() < count) {
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                got.append(buffer, n);
            }
            return got.size() >= count;
        },
        timeoutMs);
    return got;
}

PortHolder::PortHolder(const QString& devicePath) {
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
    const QByteArray path = devicePath.toLocal8Bit();
    pid_ = fork();
    if (pid_ == 0) {
        // Child: only async-signal-safe calls from here on.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Closing every inherited descriptor except the two pipe ends keeps the child from holding
        // the test's own files, including the pty master.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != ready[1] && fd != hold[0]) {
                ::close(fd);
            }
        }
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const char status = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
        if (::write(ready[1], &status, 1) != 1) {
            _exit(2);
        }
        char c;
        // Closing hold[1] in release() makes this read return 0 and the child exit; EINTR is
        // retried so a signal does not end the hold early.
        while (::read(hold[0], &c, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    releaseFd_ = hold[1];
    if (pid_ < 0) {
        ::close(ready[0]);
        release();
        return;
    }
    pollfd wait{ready[0], POLLIN, 0};
    char status = '0';
    // The parent waits at most 5 s for the status byte; if none arrives, holding_ stays false.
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
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            pollfd none{-1, 0, 0};
            // A negative descriptor is ignored by poll, so this is a 10 ms sleep, making about 5 s
            // of waiting in all.
            poll(&none, 1, 10);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    holding_ = false;
}

}  // namespace travo::test
