/*
 * Drives a serial device node from the tool's side with plain POSIX calls. The constructor opens
 * it non-blocking in raw mode at 115200 baud, and every later read or write waits through poll(),
 * bounded by RemainingMs() of a deadline fixed when the call starts. Bytes that ReadFrame reads
 * past the frame it returns stay in buffer_, so the next ReadFrame starts from them and ReadAll
 * hands them out first.
 */
#include "support/ToolPort.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "link/ByteOrder.h"
#include "link/FrameCodec.h"

namespace travo::test {

ToolPort::ToolPort(const std::string& device) {
    // O_NOCTTY keeps the device from becoming the test process's controlling terminal. O_NONBLOCK
    // makes read and write return EAGAIN instead of blocking, which is why every wait below goes
    // through poll().
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        return;
    }
    termios mode{};
    // When the line settings cannot be read, the descriptor is closed, so ok() reports false.
    if (::tcgetattr(fd_, &mode) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    ::cfmakeraw(&mode);
    ::cfsetispeed(&mode, B115200);
    ::cfsetospeed(&mode, B115200);
    ::tcsetattr(fd_, TCSANOW, &mode);
}

ToolPort::~ToolPort() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool ToolPort::SetSpeed(std::uint32_t baud) {
    speed_t speed = B0;
    // Only these four rates are mapped. Any other returns false before the line is touched.
    switch (baud) {
        case 115200:
            speed = B115200;
            break;
        case 230400:
            speed = B230400;
            break;
        case 460800:
            speed = B460800;
            break;
        case 921600:
            speed = B921600;
            break;
        default:
            return false;
    }
    termios mode{};
    return ::tcgetattr(fd_, &mode) == 0 && ::cfsetispeed(&mode, speed) == 0 &&
           ::cfsetospeed(&mode, speed) == 0 && ::tcsetattr(fd_, TCSANOW, &mode) == 0;
}

bool ToolPort::Write(std::string_view text, Millis deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!text.empty()) {
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        // A zero-byte write, EAGAIN or EINTR falls through to the wait; any other error ends the
        // write.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // The pty is full: wait until the other side reads some of it.
        pollfd p{fd_, POLLOUT, 0};
        // Returns false when poll() times out (0) or fails. Once the deadline is spent,
        // RemainingMs() gives 0 and poll() returns at once.
        if (::poll(&p, 1, RemainingMs(end)) <= 0) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> ToolPort::ReadFrame(Millis deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // Whatever comes before a start marker is not part of the frame.
        while (!buffer_.empty() && buffer_[0] != kFrameStart) {
            buffer_.erase(buffer_.begin());
        }
        if (buffer_.size() >= 3) {
            // The big-endian length field after the marker counts all but the frame's first two
            // bytes, so a field of 5 makes a 7-byte frame. With fewer than three bytes buffered,
            // the field is not there yet.
            const std::size_t total = GetU16BE(&buffer_[1]) + 2u;
            if (buffer_.size() >= total) {
                std::vector<std::uint8_t> frame(buffer_.begin(), buffer_.begin() + total);
                buffer_.erase(buffer_.begin(), buffer_.begin() + total);
                return frame;
            }
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, RemainingMs(end)) <= 0) {
            return {};
        }
        std::array<std::uint8_t, 512> chunk{};
        const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
        // After poll(), EAGAIN or EINTR just loops back. End of file or any other error returns
        // empty and leaves the partial frame in buffer_.
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            return {};
        }
        buffer_.insert(buffer_.end(), chunk.begin(), chunk.begin() + n);
    }
}

std::vector<std::uint8_t> ToolPort::ReadAll(Millis deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::vector<std::uint8_t> bytes;
    // The swap makes what ReadFrame left buffered the start of the result and leaves buffer_
    // empty.
    std::swap(bytes, buffer_);
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, RemainingMs(end)) <= 0) {
            return bytes;
        }
        std::array<std::uint8_t, 512> chunk{};
        const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
        if (n > 0) {
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return bytes;
        }
    }
}

bool ToolPort::WaitHangup(Millis deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMs(end));
        if (ready <= 0) {
            return false;
        }
        std::array<std::uint8_t, 512> chunk{};
        const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
        // End of file or EIO is how a read reports the other end closed. Data that arrives
        // meanwhile is dropped, not kept in buffer_.
        if (n == 0 || (n < 0 && errno == EIO)) {
            return true;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
    }
}

}  // namespace travo::test
