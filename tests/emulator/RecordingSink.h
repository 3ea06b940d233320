/*
 * A LineSink test double that keeps, in arrival order, the code and payload of each frame line,
 * each text command and each fault a LineParser reports, plus a helper that feeds a string
 * straight into a parser.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/LineParser.h"

namespace travo::emu::test {

// Keeps everything a LineParser hands out, in order.
struct RecordingSink final : LineSink {
    struct Frame {
        std::uint8_t code;
        std::vector<std::uint8_t> payload;
    };
    std::vector<Frame> frames;
    std::vector<std::string> textCommands;
    std::vector<LineFault> faults;

    void OnFrameLine(std::uint8_t code, const std::uint8_t* payload,
                     std::uint16_t length) override {
        // Copies length bytes from the pointer, so the recorded frame holds its own bytes after
        // the call returns.
        frames.push_back({code, std::vector<std::uint8_t>(payload, payload + length)});
    }
    void OnTextCommand(std::string_view line) override { textCommands.emplace_back(line); }
    void OnMalformedLine(LineFault fault) override { faults.push_back(fault); }
};

inline void FeedText(LineParser& parser, std::string_view text, LineSink& sink) {
    parser.Feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), sink);
}

}  // namespace travo::emu::test
