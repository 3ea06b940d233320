#pragma once

#include <string>

namespace travo::emu {

// Turns SIGINT, SIGTERM and SIGHUP into a readable pipe for the poll loop (the handler only
// writes one byte, which is async-signal-safe). SIGPIPE is ignored. One per process.
class SignalPipe {
public:
    SignalPipe() = default;
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;
    ~SignalPipe();

    bool Install(std::string& error);

    // Readable once a signal has arrived.
    int fd() const { return readFd_; }

    // The last signal caught, 0 for none.
    int caught() const;

private:
    int readFd_ = -1;
    int writeFd_ = -1;
};

}  // namespace travo::emu
