#pragma once

#include <QObject>

class QSocketNotifier;

namespace travo::cli {

// SIGINT and SIGTERM as a Qt signal: the handler only writes a byte into a pipe, and the event
// loop reads it, so everything the program does about it runs outside the signal handler.
// One per process.
class SignalWatch : public QObject {
    Q_OBJECT
public:
    explicit SignalWatch(QObject* parent = nullptr);
    ~SignalWatch() override;

signals:
    void interrupted(int signalNumber);

private:
    void Drain();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace travo::cli
