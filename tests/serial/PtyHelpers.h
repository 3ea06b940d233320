#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/types.h>

namespace travo::test {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// CPU time this process has used so far, in seconds.
double ProcessCpuSeconds();

// A pseudo-terminal whose master side the test holds; the port under test opens the slave.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool valid() const { return master_ >= 0 && !slavePath_.isEmpty(); }
    int master() const { return master_; }
    const QString& slavePath() const { return slavePath_; }

    // Hangs up whoever has the slave open.
    void closeMaster();

    // Writes all of `data`, running the event loop while the line is full.
    bool write(const QByteArray& data, int timeoutMs = 5000);

    // Collects what the port under test sends until `count` bytes are there (or time is up),
    // running the event loop meanwhile.
    QByteArray read(qsizetype count, int timeoutMs = 5000);

private:
    int master_ = -1;
    QString slavePath_;
};

// Another process that opens a device and holds an exclusive flock on it until released.
class PortHolder {
public:
    explicit PortHolder(const QString& devicePath);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    // Whether the child opened and locked the device.
    bool holding() const { return holding_; }

    // Lets the child go and reaps it.
    void release();

private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    bool holding_ = false;
};

}  // namespace travo::test
