#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <string>

namespace travo::test {

// Runs the event loop for a while, sleeping when there is nothing to do.
inline void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The tracker's end of a pseudo-terminal, held by the test. The tool opens the other end.
class PtyPeer {
public:
    PtyPeer() {
        int slave = -1;
        char name[128] = {};
        if (openpty(&master_, &slave, name, nullptr, nullptr) == 0) {
            termios tio{};
            tcgetattr(slave, &tio);
            cfmakeraw(&tio);
            tcsetattr(slave, TCSANOW, &tio);
            ::close(slave);  // the tool opens it by its path
            slavePath_ = name;
            fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPeer() { Close(); }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool ok() const { return master_ >= 0 && !slavePath_.empty(); }
    const std::string& path() const { return slavePath_; }

    void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
    void Write(const void* data, std::size_t size) {
        const auto* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(master_, p, size);
            if (n <= 0) {
                return;
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    // Collects what the tool wrote, running the event loop, until the predicate holds for
    // everything received so far or the time runs out.
    std::string ReadUntil(const std::function<bool(const std::string&)>& done, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!done(received_) && timer.elapsed() < timeoutMs) {
            Drain();
            RunEventsFor(5);
            Drain();
        }
        return received_;
    }
    std::string ReadFor(int ms) {
        return ReadUntil([](const std::string&) { return false; }, ms);
    }
    // Everything received so far, which is then forgotten.
    std::string Take() {
        Drain();
        std::string all;
        all.swap(received_);
        return all;
    }

    void Close() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

private:
    void Drain() {
        char buffer[4096];
        while (master_ >= 0) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            received_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    int master_ = -1;
    std::string slavePath_;
    std::string received_;
};

// Runs the event loop until the condition holds or the time runs out.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        RunEventsFor(5);
    }
    return true;
}

}  // namespace travo::test
