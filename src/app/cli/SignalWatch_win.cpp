#include "app/cli/SignalWatch.h"

#include <QMetaObject>
#include <atomic>
#include <csignal>

#include <windows.h>

// Ctrl+C and Ctrl+Break, and the console being closed, logged off or shut down, through the
// console control handler. Windows calls it on a thread of its own: it only posts the news to
// the watch's thread, where everything the program does about it runs. Ctrl+C is reported as
// SIGINT, the others as SIGTERM, as on Linux.
namespace travo::cli {
namespace {

std::atomic<SignalWatch*> watching{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    int number = 0;
    switch (event) {
        case CTRL_C_EVENT:
            number = SIGINT;
            break;
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            number = SIGTERM;
            break;
        default:
            return FALSE;
    }
    SignalWatch* watch = watching.load();
    if (watch == nullptr) {
        return FALSE;
    }
    QMetaObject::invokeMethod(
        watch, [watch, number] { emit watch->interrupted(number); }, Qt::QueuedConnection);
    return TRUE;
}

}  // namespace

void IgnoreBrokenPipe() {}

SignalWatch::SignalWatch(QObject* parent) : QObject(parent) {
    watching.store(this);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

SignalWatch::~SignalWatch() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    watching.store(nullptr);
}

void SignalWatch::Drain() {}

}  // namespace travo::cli
