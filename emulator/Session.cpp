#include "emulator/Session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "link/ByteOrder.h"
#include "link/Protocol.h"

namespace travo::emu {
namespace {

// A pty that keeps hanging up even after the slave is reopened is given a rest between tries.
constexpr int kReopenPauseMs = 100;
constexpr int kMaxReadsPerRound = 16;

Session::Clock::time_point After(Session::Clock::time_point start, double seconds) {
    return start + std::chrono::duration_cast<Session::Clock::duration>(
                       std::chrono::duration<double>(seconds));
}

int MillisecondsUntil(Session::Clock::time_point now, Session::Clock::time_point when) {
    if (when <= now) {
        return 0;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::min<decltype(wait)>(wait, 60000));
}

// Keeps the smaller of two poll timeouts, -1 meaning none.
int Sooner(int a, int b) {
    if (a < 0) {
        return b;
    }
    return b < 0 ? a : std::min(a, b);
}

// poll() for the sooner of `timeoutMs` (-1: none) and `wake` (nothing: none), the latter to
// the nanosecond.
int WaitFor(std::array<pollfd, 2>& fds, int timeoutMs,
            std::optional<Session::Clock::time_point> wake, Session::Clock::time_point now) {
    std::optional<std::chrono::nanoseconds> wait;
    if (timeoutMs >= 0) {
        wait = std::chrono::milliseconds(timeoutMs);
    }
    if (wake) {
        const auto untilWake =
            std::max(std::chrono::nanoseconds(0),
                     std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - now));
        if (!wait || untilWake < *wait) {
            wait = untilWake;
        }
    }
    if (!wait) {
        return ::ppoll(fds.data(), fds.size(), nullptr, nullptr);
    }
    timespec span{};
    span.tv_sec = static_cast<time_t>(wait->count() / 1'000'000'000);
    span.tv_nsec = static_cast<long>(wait->count() % 1'000'000'000);
    return ::ppoll(fds.data(), fds.size(), &span, nullptr);
}

const char* RequestName(std::uint8_t code) {
    switch (code) {
        case kCmdStatusRequest:
            return "status request";
        case kCmdIdentificationRequest:
            return "identification request";
        case kCmdReadConfiguration:
            return "read configuration";
        case kCmdWriteConfiguration:
            return "write configuration";
        case boot::kCmdEnter:
            return "enter bootloader";
        case boot::kCmdIdentify:
            return "bootloader identification";
        case boot::kCmdStart:
            return "start update";
        case boot::kCmdCancel:
            return "cancel update";
        case boot::kCmdPacket:
            return "packet";
        case boot::kCmdPacketRefused:
            return "packet refused";
        case boot::kCmdLineRate:
            return "line rate proposal";
        case boot::kCmdLineRateCheck:
            return "line rate check";
        case boot::kCmdWindow:
            return "request window offer";
        default:
            return "unknown code";
    }
}

// Whether the two ends of the line understand each other: the same rate, or, when neither is
// at a raised rate, whatever the tool's side has (unknown included).
bool RatesAgree(std::uint32_t farEnd, std::uint32_t line) {
    return farEnd == line || (!boot::IsRaisedLineRate(farEnd) && !boot::IsRaisedLineRate(line));
}

}  // namespace

SessionEnd Session::Run(int signalFd) {
    output_.farEndAgrees = [this](std::uint32_t rate) {
        return RatesAgree(port_.FarEndRate(), rate);
    };
    const Clock::time_point start = Clock::now();
    constexpr Clock::time_point kNever = Clock::time_point::max();
    const Clock::time_point silentAt =
        timers_.silentAfter ? After(start, *timers_.silentAfter) : kNever;
    const Clock::time_point hangupAt =
        timers_.hangupAfter ? After(start, *timers_.hangupAfter) : kNever;
    int pauseMs = 0;
    for (;;) {
        now_ = Clock::now();
        if (hangupAt != kNever && now_ >= hangupAt) {
            output_.Clear();
            port_.Close();
            if (verbose_) {
                std::fprintf(stderr, "hung up\n");
            }
            return SessionEnd::HungUp;
        }
        if (silentAt != kNever && !responder_.silent() && now_ >= silentAt) {
            responder_.SetSilent(true);
            if (verbose_) {
                std::fprintf(stderr, "silent from now on\n");
            }
        }
        // Paced bytes and the adapter's timer are waited for to the nanosecond, everything else
        // to the millisecond. The adapter's timer only while it holds bytes.
        std::optional<Clock::time_point> pacedWake =
            output_.paced() ? output_.NextPacedWrite(now_) : output_.AdapterRelease();
        int timeout = output_.paced() ? -1 : output_.MillisecondsUntilDue(now_);
        if (hangupAt != kNever) {
            timeout = Sooner(timeout, MillisecondsUntil(now_, hangupAt));
        }
        if (silentAt != kNever && !responder_.silent()) {
            timeout = Sooner(timeout, MillisecondsUntil(now_, silentAt));
        }
        if (pauseMs > 0) {
            timeout = Sooner(timeout, pauseMs);
        }
        if (bootloader_ != nullptr && !responder_.silent()) {
            timeout = Sooner(timeout, bootloader_->MillisecondsUntilDue(now_));
        }
        if (inputPacer_) {
            const std::optional<Clock::time_point> next = inputPacer_->NextArrival();
            if (next && (!pacedWake || *next < *pacedWake)) {
                pacedWake = next;
            }
        }
        // A paced line that has all it can hold leaves the rest waiting in the pty.
        const bool inputFull = inputPacer_ && pacedInput_.size() >= kPacedInputCapacity;
        std::array<pollfd, 2> fds{};
        fds[0] = {signalFd, POLLIN, 0};
        fds[1] = {pauseMs > 0 ? -1 : port_.master(), static_cast<short>(inputFull ? 0 : POLLIN), 0};
        pauseMs = 0;
        const int ready = WaitFor(fds, timeout, pacedWake, now_);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "poll: %s\n", std::strerror(errno));
            return SessionEnd::Failed;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return SessionEnd::Signal;
        }
        now_ = Clock::now();
        const short masterEvents = fds[1].revents;
        bool hungUp = (masterEvents & (POLLHUP | POLLERR)) != 0 && (masterEvents & POLLIN) == 0;
        if ((masterEvents & POLLIN) != 0 && !ReadMaster()) {
            hungUp = true;
        }
        if (hungUp) {
            // Someone hung the line up (the old slave descriptor is dead): open a fresh one.
            std::string error;
            if (!port_.ReopenSlave(error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return SessionEnd::Failed;
            }
            ++slaveReopens_;
            pauseMs = kReopenPauseMs;
        }
        now_ = Clock::now();
        FeedPacedInput();
        RunBootloaderClock();
        output_.WriteDue(port_.master(), Clock::now());
        FollowLineRate();
    }
}

// The output has reached a rate change: the reading side changes with it, and what the tool
// sent at the old rate that has not yet arrived is lost, with the line it belonged to.
void Session::FollowLineRate() {
    if (output_.lineRate() == lineRate_) {
        return;
    }
    lineRate_ = output_.lineRate();
    ++rateChanges_;
    if (inputPacer_) {
        inputPacer_.emplace(lineRate_ == boot::kBaseLineRate && basePace_ ? *basePace_ : lineRate_);
        bytesLostToRate_ += pacedInput_.size();
        pacedInput_.clear();
    }
    parser_.Reset();
    if (verbose_) {
        std::fprintf(stderr, "line rate %u bit/s\n", static_cast<unsigned>(lineRate_));
    }
}

// False when the master reports a hang-up.
bool Session::ReadMaster() {
    std::array<std::uint8_t, 4096> buffer{};
    // A bounded number of reads per round, so a flood from the tool cannot starve the replies.
    for (int reads = 0; reads < kMaxReadsPerRound;) {
        std::size_t room = buffer.size();
        if (inputPacer_) {
            room = kPacedInputCapacity - std::min(kPacedInputCapacity, pacedInput_.size());
            if (room == 0) {
                return true;
            }
        }
        const ssize_t n = ::read(port_.master(), buffer.data(), room);
        if (n > 0 && !RatesAgree(port_.FarEndRate(), lineRate_)) {
            // Sent at another rate than the line's: lost, and the line under way with them.
            bytesLostToRate_ += static_cast<std::uint64_t>(n);
            parser_.Reset();
            ++reads;
            continue;
        }
        if (n > 0) {
            const auto count = static_cast<std::size_t>(n);
            if (inputPacer_) {
                // Taken in as they would have come down the line, from now on.
                pacedInput_.insert(pacedInput_.end(), buffer.begin(), buffer.begin() + n);
                inputPacer_->Hand(count, now_);
            } else {
                parser_.Feed(buffer.data(), count, *this);
            }
            ++reads;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        return false;  // EIO (or end of file): the slave side is gone
    }
    return true;
}

void Session::FeedPacedInput() {
    if (!inputPacer_) {
        return;
    }
    std::size_t arrived = std::min(inputPacer_->Take(now_), pacedInput_.size());
    std::array<std::uint8_t, 256> chunk{};
    while (arrived > 0) {
        const std::size_t n = std::min(arrived, chunk.size());
        std::copy_n(pacedInput_.begin(), n, chunk.begin());
        pacedInput_.erase(pacedInput_.begin(),
                          pacedInput_.begin() + static_cast<std::ptrdiff_t>(n));
        parser_.Feed(chunk.data(), n, *this);
        arrived -= n;
    }
}

void Session::RunBootloaderClock() {
    if (bootloader_ == nullptr || responder_.silent()) {
        return;
    }
    bootReplies_.clear();
    const bool wasRunning = bootloader_->running();
    bootloader_->Tick(now_, bootReplies_);
    if (!bootReplies_.empty() && verbose_) {
        std::fprintf(stderr, "bootloader");
    }
    SendBootReplies();
    if (wasRunning && !bootloader_->running() && verbose_) {
        std::fprintf(stderr, "bootloader left, the application runs again\n");
    }
}

// Puts the bootloader's replies into frames and queues them; the log line is finished here.
void Session::SendBootReplies() {
    for (const BootReply& boot : bootReplies_) {
        if (boot.code == 0) {
            // A rate change alone.
            if (boot.rateAfter) {
                output_.PushRateChange(*boot.rateAfter);
                if (verbose_) {
                    std::fprintf(stderr, ", back to %u bit/s",
                                 static_cast<unsigned>(*boot.rateAfter));
                }
            }
            continue;
        }
        OutgoingFrame frame;
        bool queued = responder_.Send(boot.payload.data(), boot.length, boot.code, frame);
        if (queued && bootloader_->CorruptsReply(boot.code)) {
            // Flipping bits of the CRC's low byte always breaks the check.
            frame.bytes[frame.length - 2] ^= 0x5A;
        }
        queued = queued && output_.Push(frame.bytes.data(), frame.length, now_);
        if (boot.rateAfter) {
            output_.PushRateChange(*boot.rateAfter);
        }
        if (verbose_) {
            std::fprintf(stderr, ", -> 0x%02X", boot.code);
            for (std::uint16_t k = 0; k < boot.length; ++k) {
                std::fprintf(stderr, " %02X", boot.payload[k]);
            }
            if (!queued) {
                std::fprintf(stderr, " (not sent)");
            }
        }
    }
    if (verbose_ && !bootReplies_.empty()) {
        std::fprintf(stderr, "\n");
    }
}

void Session::OnFrameLine(std::uint8_t code, const std::uint8_t* payload, std::uint16_t length) {
    // A silent tracker's bootloader stands still as well: it neither answers nor moves on.
    if (bootloader_ != nullptr && !responder_.silent()) {
        bootReplies_.clear();
        const bool wasRunning = bootloader_->running();
        const std::uint64_t accepted = bootloader_->counters().packetsAccepted;
        if (bootloader_->Handle(code, payload, length, now_, bootReplies_)) {
            if (verbose_) {
                // Packet answers and refusals name their packet.
                std::string packet;
                if ((code == boot::kCmdPacket || code == boot::kCmdPacketRefused) && length >= 2) {
                    packet = " " + std::to_string(GetU16BE(payload));
                }
                std::fprintf(stderr, "<- 0x%02X %s%s (%u payload bytes)", code, RequestName(code),
                             packet.c_str(), static_cast<unsigned>(length));
                if (bootReplies_.empty()) {
                    // A packet of the request window kept while the bootloader waits for an
                    // earlier one.
                    const bool kept = bootloader_->counters().packetsAccepted > accepted;
                    std::fprintf(stderr, ", %s\n",
                                 kept         ? "kept"
                                 : wasRunning ? "no reply from the bootloader"
                                              : "the application restarts into the bootloader");
                }
            }
            SendBootReplies();
            return;
        }
    }
    OutgoingFrame reply;
    const bool answered = responder_.Answer(code, payload, length, std::time(nullptr), reply);
    bool queued = false;
    if (answered) {
        queued = output_.Push(reply.bytes.data(), reply.length, now_);
    }
    if (verbose_) {
        // Settings requests name their record.
        std::string record;
        if ((code == kCmdReadConfiguration || code == kCmdWriteConfiguration) && length > 0) {
            record = " of record " + std::to_string(payload[0]);
        }
        if (queued) {
            std::fprintf(stderr, "<- 0x%02X %s%s, -> 0x%02X (%u bytes)\n", code, RequestName(code),
                         record.c_str(), reply.bytes[3], static_cast<unsigned>(reply.length));
        } else {
            std::fprintf(stderr, "<- 0x%02X %s%s (%u payload bytes), not answered\n", code,
                         RequestName(code), record.c_str(), static_cast<unsigned>(length));
        }
    }
}

void Session::OnTextCommand(std::string_view line) {
    if (bootloader_ != nullptr && bootloader_->running()) {
        if (verbose_) {
            std::fprintf(stderr, "<- text command, ignored by the bootloader\n");
        }
        return;
    }
    OutgoingFrame reply;
    const bool answered = responder_.AnswerText(line, reply);
    const bool queued = answered && output_.Push(reply.bytes.data(), reply.length, now_);
    if (verbose_) {
        std::string shown(line.substr(0, 120));
        for (char& c : shown) {
            if (c < 0x20 || c > 0x7E) {
                c = '.';
            }
        }
        const char* more = shown.size() < line.size() ? "..." : "";
        if (queued) {
            std::fprintf(stderr, "<- text command \"%s%s\", -> 0x%02X (%u bytes)\n", shown.c_str(),
                         more, reply.bytes[3], static_cast<unsigned>(reply.length));
        } else {
            std::fprintf(stderr, "<- text command \"%s%s\", not answered\n", shown.c_str(), more);
        }
    }
}

void Session::OnMalformedLine(LineFault fault) {
    if (verbose_) {
        const std::string_view name = LineFaultName(fault);
        std::fprintf(stderr, "<- malformed line: %.*s\n", static_cast<int>(name.size()),
                     name.data());
    }
    if (bootloader_ != nullptr && !responder_.silent() && bootloader_->running()) {
        bootReplies_.clear();
        bootloader_->NoteBadLine(now_, bootReplies_);
        if (!bootReplies_.empty() && verbose_) {
            std::fprintf(stderr, "bootloader");
        }
        SendBootReplies();
    }
}

}  // namespace travo::emu
