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
// update cancelled with the tracker, a write's account, a station's table), up to the time
// Windows allows a handler (about 5 s).
namespace travo::cli {
namespace {

std::atomic<SignalWatch*> watching{nullptr};
// Set once the program's ending has run (the watch is destroyed last in main). Never closed: a
// handler may still be waiting on it while the program ends.
HANDLE ended = nullptr;

constexpr DWORD kEndingWaitMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    return SignalWatch::HandleConsoleEvent(event) ? TRUE : FALSE;
}

}  // namespace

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
    SignalWatch* watch = watching.load();
    if (watch == nullptr) {
        return false;
    }
    QMetaObject::invokeMethod(
        watch, [watch, number] { emit watch->interrupted(number); }, Qt::QueuedConnection);
    if (ending && ended != nullptr) {
        ::WaitForSingleObject(ended, kEndingWaitMs);
    }
    return true;
}

void IgnoreBrokenPipe() {}

SignalWatch::SignalWatch(QObject* parent) : QObject(parent) {
    if (ended == nullptr) {
        ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    } else {
        ::ResetEvent(ended);
    }
    watching.store(this);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

SignalWatch::~SignalWatch() {
    watching.store(nullptr);
    // The program's ending has run: a handler holding Windows back lets it go on.
    if (ended != nullptr) {
        ::SetEvent(ended);
    }
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

void SignalWatch::Drain() {}

}  // namespace travo::cli
