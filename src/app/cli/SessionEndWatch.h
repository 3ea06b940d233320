#pragma once

#include <QString>
#include <memory>

namespace travo::cli {

// The session's end (a logoff, a shutdown) for travo-cli on Windows. A program that loads
// user32 (Qt Core does) gets no CTRL_LOGOFF_EVENT or CTRL_SHUTDOWN_EVENT, and Qt's own window
// is message-only, which the session manager never asks: so travo-cli keeps a hidden top-level
// window of its own (class kWindowClass), on a thread with its own message loop, that answers
// the session manager.
//   - WM_QUERYENDSESSION: the work is ended as SIGTERM ends it (SignalWatch's interrupted), so
//     that an update is abandoned with the tracker and a write leaves its account; answered
//     (yes) once the program's ending has run, at most SignalWatch::kEndingWaitMs.
//   - WM_ENDSESSION (the session does end): Windows ends the process as soon as it is
//     answered, so the answer waits (at most SignalWatch::kEndingWaitMs) until the program's
//     ending has run, its history written (SignalWatch::ProgramEnded).
// While a block reason is set (an update, a station's batch), Windows shows it to whoever ends
// the session. On Linux nothing: SIGTERM is the session's end there.
class SessionEndWatch {
public:
    SessionEndWatch();
    ~SessionEndWatch();
    SessionEndWatch(const SessionEndWatch&) = delete;
    SessionEndWatch& operator=(const SessionEndWatch&) = delete;

    // What Windows shows while the session's end would cut the work short; empty: nothing.
    void SetBlockReason(const QString& reason);

    // The window's class, by which a test finds it (with the process's id).
    static constexpr const wchar_t* kWindowClass = L"TravoCliSessionEnd";

private:
    struct Window;
    std::unique_ptr<Window> window_;
};

}  // namespace travo::cli
