#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "emulator/Bootloader.h"
#include "emulator/LinePacer.h"
#include "emulator/LineParser.h"
#include "emulator/OutputQueue.h"
#include "emulator/PtyPort.h"
#include "emulator/Responder.h"

namespace travo::emu {

struct SessionTimers {
    std::optional<double> silentAfter;  // seconds from the start of Run
    std::optional<double> hangupAfter;
};

enum class SessionEnd { Signal, HungUp, Failed };

// The poll loop: reads the tool's lines from the pty master, answers the requests and writes
// the replies back, until a signal, the hang-up time or a failure of the pty. With a bootloader
// the requests go to it first; while it runs, it alone answers. The loop never sleeps: every
// wait (paced bytes, the bootloader's clock, the timers) is a poll time-out.
//
// The line rate follows the bootloader's changes, each taken once the replies before it have
// left, and printed on standard error. The tool's side is read from the pty (the speed the
// tool set on its end): what crosses the line while the two ends are at different rates is
// lost, either way, whenever one of them is at a raised rate. (At the base rate any other
// speed is taken, so that a terminal opened by hand still talks to the emulator.)
class Session final : private LineSink {
public:
    using Clock = std::chrono::steady_clock;
    // Bytes read ahead of a paced line; beyond that the tool's writes wait in the pty.
    static constexpr std::size_t kPacedInputCapacity = 4096;

    Session(PtyPort& port, Responder& responder, OutputQueue& output, const SessionTimers& timers,
            bool verbose)
        : port_(port), responder_(responder), output_(output), timers_(timers), verbose_(verbose) {}

    void SetBootloader(Bootloader* bootloader) { bootloader_ = bootloader; }

    // Takes the tool's bytes no faster than a serial line of `baud` bits a second carries them,
    // while the base rate is in force; at a raised rate, as fast as that rate carries them.
    void SetLineRate(std::uint32_t baud) {
        basePace_ = baud;
        inputPacer_.emplace(baud);
    }

    // signalFd becomes readable when the emulator is to stop.
    SessionEnd Run(int signalFd);

    const LineCounters& lineCounters() const { return parser_.counters(); }
    std::uint64_t slaveReopens() const { return slaveReopens_; }
    // Bytes from the tool lost because its side was at another rate than the line.
    std::uint64_t bytesLostToRate() const { return bytesLostToRate_; }
    std::uint64_t rateChanges() const { return rateChanges_; }
    std::uint32_t lineRate() const { return lineRate_; }

private:
    bool ReadMaster();
    void FeedPacedInput();
    void RunBootloaderClock();
    void SendBootReplies();
    void FollowLineRate();
    void OnFrameLine(std::uint8_t code, const std::uint8_t* payload, std::uint16_t length) override;
    void OnTextCommand(std::string_view line) override;
    void OnMalformedLine(LineFault fault) override;

    PtyPort& port_;
    Responder& responder_;
    OutputQueue& output_;
    SessionTimers timers_;
    bool verbose_;
    LineParser parser_;
    Bootloader* bootloader_ = nullptr;
    Bootloader::Replies bootReplies_;
    std::optional<LinePacer> inputPacer_;
    std::deque<std::uint8_t> pacedInput_;  // read, still crossing the line
    std::uint64_t slaveReopens_ = 0;
    std::optional<std::uint32_t> basePace_;
    std::uint32_t lineRate_ = boot::kBaseLineRate;  // in force on the line
    std::uint64_t bytesLostToRate_ = 0;
    std::uint64_t rateChanges_ = 0;
    Clock::time_point now_{};
};

}  // namespace travo::emu
