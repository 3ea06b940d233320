#pragma once

#include <QObject>

class QSocketNotifier;

namespace travo::cli {

// SIGINT and SIGTERM as a Qt signal, so everything the program does about them runs in the event
// loop, outside the handler. On Linux (SignalWatch_posix.cpp) the handler only writes a byte
// into a pipe that the event loop reads; on Windows (SignalWatch_win.cpp) the console control
// handler posts the news (Ctrl+C as SIGINT; Ctrl+Break, closing the console, logging off and
// shutting down as SIGTERM). One per process.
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
