#pragma once

#include <cstdint>
#include <string>

namespace travo::emu {

// A pseudo-terminal standing in for the tracker's serial port. The tool opens the slave side
// (its path is what COM<n> points to); the emulator reads and writes the master.
//
// The emulator keeps the slave open itself: on Linux, while no process has the slave open,
// reading the master fails with EIO and poll() reports POLLHUP without end.
class PtyPort {
public:
    PtyPort() = default;
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;
    ~PtyPort() { Close(); }

    // Opens the pair, master non-blocking, the line set raw (no '\r' translation, no echo).
    bool Open(std::string& error);

    // Opens the slave anew after a hangup of the old descriptor.
    bool ReopenSlave(std::string& error);

    // Closes both sides: whoever has the slave open sees a hangup.
    void Close();

    // The line rate the tool has set on its side (the slave's output speed, which the master
    // sees); 0 when it cannot be read or is not a standard rate.
    std::uint32_t FarEndRate() const;

    bool open() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

private:
    bool OpenSlave(std::string& error);

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace travo::emu
