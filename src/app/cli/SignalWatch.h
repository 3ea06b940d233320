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

    // Windows: the console control handler's work, on the thread Windows calls it on (a test
    // calls it the same way). Posts the news; for the console closing, a logoff or a shutdown,
    // returns only once the program's ending has run (ProgramEnded) or after about 4.5 s.
    // False for an event it does not handle.
    static bool HandleConsoleEvent(unsigned long event);
    // Windows: `signalNumber` posted to the watch's thread, from any thread (the session's end
    // heard by travo-cli's window). False when there is no watch.
    static bool Post(int signalNumber);
    // Windows: waits, from any thread, until the program's ending has run, at most `ms`. True
    // when it has.
    static bool WaitForProgramEnd(unsigned long ms);
    // The program's ending has run: its work ended and its history written (the recorder
    // gone). Whoever keeps Windows waiting for that (the console control handler, the session's
    // end) lets it go on, as Windows ends the process then. Called by main once every object of
    // the program is gone, whatever order they went in. Nothing on Linux.
    static void ProgramEnded();
    // How long Windows is kept waiting for the program's ending: it allows a console handler,
    // and a program answering WM_ENDSESSION, about 5 s.
    static constexpr unsigned long kEndingWaitMs = 4500;

signals:
    void interrupted(int signalNumber);

private:
    void Drain();

    QSocketNotifier* notifier_ = nullptr;
};

// A reader of standard output that goes away (a pipe into "head", a viewer closed) makes the
// next write fail instead of ending the program, so every command ends as it would and says
// so. On Linux SIGPIPE is ignored; Windows has no such signal (the write fails by itself).
void IgnoreBrokenPipe();

}  // namespace travo::cli
