/*
 * Reads the tool's byte stream as '\r'-terminated lines and sorts each into a frame line, a text
 * command or a fault. Feed collects bytes into the fixed line buffer and calls EndLine at each
 * '\r'. EndLine clears the buffer, tests the prefixes, and either passes a text command to the
 * sink or hands the part after "AT+BIN:" to ReadFrameLine, which turns the hex into bytes and
 * decodes them with DecodeFrame. Every rejected line goes through Refuse, which counts it under
 * its fault and tells the sink.
 */
#include "emulator/LineParser.h"

namespace travo::emu {
namespace {

constexpr std::string_view kFramePrefix = "AT+BIN:";
constexpr std::string_view kCommandPrefix = "AT+";
constexpr std::string_view kFrameCommand = "BIN";

bool IsLeadingBlank(std::uint8_t byte) {
    return byte == '\n' || byte == ' ' || byte == '\t';
}

bool IsCommandNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

// A value outside the enumerators, such as one cast from a byte, falls out of the switch to
// "unknown".
std::string_view LineFaultName(LineFault fault) {
    switch (fault) {
        case LineFault::BadPrefix:
            return "bad prefix";
        case LineFault::MissingColon:
            return "missing closing colon";
        case LineFault::NonHexChar:
            return "non-hex character";
        case LineFault::OddHexCount:
            return "odd hex digit count";
        case LineFault::TooLong:
            return "line too long";
        case LineFault::BadFrame:
            return "bad frame";
        case LineFault::CrcMismatch:
            return "CRC mismatch";
    }
    return "unknown";
}

std::uint64_t LineCounters::TotalFaults() const {
    std::uint64_t total = 0;
    for (const std::uint64_t count : faults) {
        total += count;
    }
    return total;
}

// A null pointer is ignored without counting anything, whatever count says. Every other byte is
// counted, including blanks and bytes dropped from an overlong line.
void LineParser::Feed(const std::uint8_t* data, std::size_t count, LineSink& sink) {
    if (data == nullptr) {
        return;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t byte = data[k];
        ++counters_.bytes;
        // '\r' is tested before the overflow state, so an overlong line still ends here and the
        // next line is read normally.
        if (byte == '\r') {
            EndLine(sink);
        } else if (overflow_) {
            // Dropping the rest of an overlong line.
        } else if (length_ == 0 && IsLeadingBlank(byte)) {
            // Blanks before a line are not part of it.
        } else if (length_ == line_.size()) {
            // A line of exactly 1024 characters fits; the 1025th byte that is not '\r' switches to
            // dropping and empties the buffer.
            overflow_ = true;
            length_ = 0;
        } else {
            line_[length_++] = static_cast<char>(byte);
        }
    }
}

void LineParser::EndLine(LineSink& sink) {
    const std::string_view line(line_.data(), length_);
    // The state is cleared before any sink call, so every return below leaves the parser ready for
    // the next line. The view still points into line_, which later bytes overwrite, so a sink must
    // copy any text it keeps.
    const bool overflow = overflow_;
    length_ = 0;
    overflow_ = false;
    if (overflow) {
        Refuse(LineFault::TooLong, sink);
        return;
    }
    if (line.empty()) {
        ++counters_.emptyLines;
        return;
    }
    if (line.substr(0, kFramePrefix.size()) == kFramePrefix) {
        ReadFrameLine(line.substr(kFramePrefix.size()), sink);
        return;
    }
    // "AT+" and a command name: a text command, unless it is a frame line gone wrong.
    if (line.substr(0, kCommandPrefix.size()) == kCommandPrefix) {
        // Only letters form the name. "AT+APN=x" gives "APN" and is a text command, while "AT+BIN"
        // without a colon, "AT+BINX", or "AT+=1" with its empty name all end as BadPrefix.
        std::size_t end = kCommandPrefix.size();
        while (end < line.size() && IsCommandNameChar(line[end])) {
            ++end;
        }
        const std::string_view name =
            line.substr(kCommandPrefix.size(), end - kCommandPrefix.size());
        if (!name.empty() && name.substr(0, kFrameCommand.size()) != kFrameCommand) {
            ++counters_.textCommands;
            sink.OnTextCommand(line);
            return;
        }
    }
    Refuse(LineFault::BadPrefix, sink);
}

void LineParser::ReadFrameLine(std::string_view body, LineSink& sink) {
    // "AT+BIN::" passes with no hex, leaving a zero-length buffer for DecodeFrame to judge.
    if (body.empty() || body.back() != ':') {
        Refuse(LineFault::MissingColon, sink);
        return;
    }
    const std::string_view hex = body.substr(0, body.size() - 1);
    // All characters are checked before the count, so "AT+BIN:ABC?:" is NonHexChar, not
    // OddHexCount.
    for (const char c : hex) {
        if (HexValue(c) < 0) {
            Refuse(LineFault::NonHexChar, sink);
            return;
        }
    }
    if (hex.size() % 2 != 0) {
        Refuse(LineFault::OddHexCount, sink);
        return;
    }
    // The line buffer holds at most kLineCapacity characters, so the bytes always fit.
    const std::size_t total = hex.size() / 2;
    for (std::size_t k = 0; k < total; ++k) {
        // The first digit of each pair is the high nibble: "3D" gives 0x3D.
        frame_[k] =
            static_cast<std::uint8_t>((HexValue(hex[2 * k]) << 4) | HexValue(hex[2 * k + 1]));
    }
    const DecodedFrame decoded =
        DecodeFrame(frame_.data(), static_cast<std::uint16_t>(total), payload_);
    // A CRC mismatch is counted apart from the other decode faults, which all become BadFrame.
    if (decoded.fault == FrameFault::CrcMismatch) {
        Refuse(LineFault::CrcMismatch, sink);
        return;
    }
    if (!decoded.ok()) {
        Refuse(LineFault::BadFrame, sink);
        return;
    }
    ++counters_.frames;
    sink.OnFrameLine(decoded.code, decoded.payload.data(),
                     static_cast<std::uint16_t>(decoded.payload.size()));
}

void LineParser::Refuse(LineFault fault, LineSink& sink) {
    // The enum value indexes faults directly, which relies on kLineFaultCount matching the seven
    // enumerators.
    ++counters_.faults[static_cast<std::size_t>(fault)];
    sink.OnMalformedLine(fault);
}

}  // namespace travo::emu
