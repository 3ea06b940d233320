// The session's C interface, as the WebAssembly module exports it to the page. One session per
// module instance; every call returns at once.
#include <string>

#include "web/WebSession.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define TRAVO_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define TRAVO_EXPORT extern "C"
#endif

namespace {

travo::web::WebSession& Session() {
    static travo::web::WebSession session;
    return session;
}

std::string& Taken() {
    static std::string text;
    return text;
}

}  // namespace

// A JSON command, UTF-8, ended by a zero byte.
TRAVO_EXPORT void travo_command(const char* json, double nowMs) {
    Session().Command(json == nullptr ? "" : json, nowMs);
}

// Room for `count` bytes: the page copies bytes there, then calls travo_received or a command
// that takes them (a log to play back).
TRAVO_EXPORT unsigned char* travo_buffer(unsigned long count) {
    return Session().Buffer(count);
}

TRAVO_EXPORT void travo_received(unsigned long count, double nowMs) {
    travo::web::WebSession& session = Session();
    session.Received(session.Buffer(count), count, nowMs);
}

TRAVO_EXPORT void travo_tick(double nowMs) {
    Session().Tick(nowMs);
}

// What to do now, as JSON; valid until the next call of travo_take.
TRAVO_EXPORT const char* travo_take() {
    Taken() = Session().Take();
    return Taken().c_str();
}

// Frames whole and sound since the module started (for the receive path's benchmark).
TRAVO_EXPORT double travo_frames_received() {
    return static_cast<double>(Session().counters().framesDispatched);
}
