#include "app/cli/SignalWatch.h"

#include <QMetaObject>
#include <atomic>
#include <csignal>

#include <windows.h>

// Ctrl+C and Ctrl+Break, and the console being closed, logged off or shut down, through the
// console control handler. Windows calls it on a thread of its own: it posts the news to the
// watch's thread, where everything the program does about it runs. Ctrl+C is reported as
// SIGINT, the others as SIGTERM, as on Linux.
//
// For the console closing, a logoff or a shutdown, Windows ends the process as soon as the
// handler returns: the handler keeps Windows waiting until the program's own ending has run (an
// update cancelled with the tracker, a write's account, a station's table, the job's last entry
// in the history), up to the time Windows allows a handler (about 5 s). That ending is what main
// says through ProgramEnded once everything is gone, not the watch's own destruction: the
// history's recorder may well outlive the watch.
//
// A program that loads user32 (Qt Core does) gets no logoff or shutdown event here; travo-cli
// hears those through a window of its own (SessionEndWatch), which uses the same posting and
// waiting.
namespace travo::cli {
namespace {

std::atomic<SignalWatch*> watching{nullptr};

// Set once the program's ending has run. Made on first use (by any thread) and never closed: a
// handler may still be waiting on it while the program ends.
HANDLE EndedEvent() {
    static const HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return ended;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    return SignalWatch::HandleConsoleEvent(event) ? TRUE : FALSE;
}

}  // namespace

bool SignalWatch::Post(int signalNumber) {
    SignalWatch* watch = watching.load();
    if (watch == nullptr) {
        return false;
    }
    QMetaObject::invokeMethod(
        watch, [watch, signalNumber] { emit watch->interrupted(signalNumber); },
        Qt::QueuedConnection);
    return true;
}

bool SignalWatch::WaitForProgramEnd(unsigned long ms) {
    const HANDLE ended = EndedEvent();
    return ended != nullptr && ::WaitForSingleObject(ended, ms) == WAIT_OBJECT_0;
}

void SignalWatch::ProgramEnded() {
    if (const HANDLE ended = EndedEvent(); ended != nullptr) {
        ::SetEvent(ended);
    }
}

bool SignalWatch::HandleConsoleEvent(unsigned long event) {
    int number = 0;
    bool ending = false;
    switch (event) {
        case CTRL_C_EVENT:
            number = SIGINT;
            break;
        case CTRL_BREAK_EVENT:
            number = SIGTERM;
            break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            number = SIGTERM;
            ending = true;
            break;
        default:
            return false;
    }
    const bool posted = Post(number);
    if (ending) {
        // Once the watch is gone the program is ending anyway: its history may still be written.
        WaitForProgramEnd(kEndingWaitMs);
        return true;
    }
    return posted;
}

void IgnoreBrokenPipe() {}

SignalWatch::SignalWatch(QObject* parent) : QObject(parent) {
    EndedEvent();
    watching.store(this);
    // Kept for the rest of the process: the console closing after the watch is gone, while the
    // history's recorder still writes, is held back the same way.
    static const bool registered = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != FALSE;
    (void)registered;
}

SignalWatch::~SignalWatch() {
    watching.store(nullptr);
}

void SignalWatch::Drain() {}

}  // namespace travo::cli
