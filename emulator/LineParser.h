#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/FrameCodec.h"

namespace travo::emu {

// Why a line from the tool was thrown away.
enum class LineFault : std::uint8_t {
    BadPrefix,     // neither "AT+BIN:" nor a text command ("AT+" and a name not starting BIN)
    MissingColon,  // "AT+BIN:" line without the closing ':'
    NonHexChar,    // something other than a hex digit between the colons
    OddHexCount,   // half a byte
    TooLong,       // longer than the line buffer; dropped up to the next '\r'
    BadFrame,      // the bytes are not a frame (markers, length, size)
    CrcMismatch,
};
inline constexpr std::size_t kLineFaultCount = 7;

std::string_view LineFaultName(LineFault fault);

struct LineCounters {
    std::uint64_t bytes = 0;
    std::uint64_t frames = 0;
    std::uint64_t textCommands = 0;
    std::uint64_t emptyLines = 0;
    std::array<std::uint64_t, kLineFaultCount> faults{};

    std::uint64_t Fault(LineFault fault) const { return faults[static_cast<std::size_t>(fault)]; }
    std::uint64_t TotalFaults() const;
};

// Receives what the parser finds, line by line, in the order the lines arrived.
class LineSink {
public:
    // A frame line with a good CRC: its code and deciphered payload (length 0 for none).
    virtual void OnFrameLine(std::uint8_t code, const std::uint8_t* payload,
                             std::uint16_t length) = 0;
    // Any other "AT+<name>..." line, without its '\r'.
    virtual void OnTextCommand(std::string_view line) = 0;
    virtual void OnMalformedLine(LineFault /*fault*/) {}

protected:
    ~LineSink() = default;
};

// Splits the bytes the tool writes into lines ending in '\r' and reads each one. Whitespace
// (a stray '\n' from a "\r\n", spaces, tabs) before a line is skipped. Nothing is ever fatal:
// a bad line is counted under its fault and forgotten. Fixed buffers only.
class LineParser {
public:
    static constexpr std::size_t kLineCapacity = 1024;

    void Feed(const std::uint8_t* data, std::size_t count, LineSink& sink);
    // Forgets the line under way, as a receiver does when its line breaks (a rate change,
    // bytes at another rate).
    void Reset() {
        length_ = 0;
        overflow_ = false;
    }

    const LineCounters& counters() const { return counters_; }

private:
    void EndLine(LineSink& sink);
    void ReadFrameLine(std::string_view body, LineSink& sink);
    void Refuse(LineFault fault, LineSink& sink);

    std::array<char, kLineCapacity> line_{};
    std::size_t length_ = 0;
    bool overflow_ = false;
    std::array<std::uint8_t, kLineCapacity / 2> frame_{};
    std::array<std::uint8_t, kMaxPayload> payload_{};
    LineCounters counters_;
};

}  // namespace travo::emu
