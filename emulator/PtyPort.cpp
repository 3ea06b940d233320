/*
 * Creates a pseudo-terminal pair, keeps both ends open and reports the output speed the other side
 * has set. Open does the steps in a fixed order: master, grant and unlock, slave name,
 * non-blocking master, slave, then raw mode on the slave. Any failure along the way closes
 * whatever was already opened and leaves the reason in `error`, with the errno text appended.
 * ReopenSlave reuses the stored slave path and needs the master to still be open.
 */
#include "emulator/PtyPort.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace travo::emu {
namespace {

std::string Failure(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

bool PtyPort::Open(std::string& error) {
    // Closing first means a second Open releases the previous pair instead of leaking its
    // descriptors.
    Close();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        error = Failure("posix_openpt", errno);
        return false;
    }
    std::array<char, 128> name{};
    // The errno reported is whichever of the three calls failed first; the 128-byte buffer must
    // hold the slave's path.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name.data(), name.size()) != 0) {
        error = Failure("preparing the pseudo-terminal", errno);
        Close();
        return false;
    }
    slavePath_ = name.data();
    const int flags = ::fcntl(master_, F_GETFL);
    // Non-blocking, so reads and writes on the master return EAGAIN instead of stalling the
    // caller's loop.
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = Failure("fcntl", errno);
        Close();
        return false;
    }
    if (!OpenSlave(error)) {
        Close();
        return false;
    }
    termios mode{};
    if (::tcgetattr(slave_, &mode) != 0) {
        error = Failure("tcgetattr", errno);
        Close();
        return false;
    }
    ::cfmakeraw(&mode);
    // With VMIN 1 and VTIME 0, a read on the slave returns as soon as one byte is there, with no
    // inter-byte timer.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (::tcsetattr(slave_, TCSANOW, &mode) != 0) {
        error = Failure("tcsetattr", errno);
        Close();
        return false;
    }
    return true;
}

std::uint32_t PtyPort::FarEndRate() const {
    termios mode{};
    if (master_ < 0 || ::tcgetattr(master_, &mode) != 0) {
        return 0;
    }
    // Only the eight listed speeds map to a number; any other speed gives 0, the same as an
    // unreadable one.
    switch (::cfgetospeed(&mode)) {
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        case B460800:
            return 460800;
        case B921600:
            return 921600;
        default:
            return 0;
    }
}

bool PtyPort::OpenSlave(std::string& error) {
    // The new descriptor is opened before the old one is closed, so a failed reopen keeps the
    // existing slave.
    const int fd = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = Failure(("open " + slavePath_).c_str(), errno);
        return false;
    }
    if (slave_ >= 0) {
        ::close(slave_);
    }
    slave_ = fd;
    return true;
}

bool PtyPort::ReopenSlave(std::string& error) {
    if (master_ < 0) {
        error = "pseudo-terminal closed";
        return false;
    }
    return OpenSlave(error);
}

// Each descriptor is reset to -1 after closing, so calling Close again, or destroying the port
// after Close, does nothing.
void PtyPort::Close() {
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

}  // namespace travo::emu
