// Arbitrary bytes from "the tool" into the emulator's line parser, cut into chunks whose size
// the first input byte chooses. Nothing may crash, read out of bounds or grow without limit,
// and every line the parser ends must be counted exactly once. Text commands also go through
// the APN command parser and, when well-formed, into a settings store.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "emulator/ApnCommand.h"
#include "emulator/LineParser.h"
#include "emulator/SettingsStore.h"
#include "link/FrameCodec.h"

namespace {

struct CheckingSink final : travo::emu::LineSink {
    std::uint64_t lines = 0;
    travo::emu::SettingsStore store;

    void OnFrameLine(std::uint8_t /*code*/, const std::uint8_t* payload,
                     std::uint16_t length) override {
        if (length > travo::kMaxPayload || (length > 0 && payload == nullptr)) {
            std::abort();
        }
        // Touch every payload byte so the sanitizers see any bad range.
        volatile std::uint8_t sum = 0;
        for (std::uint16_t k = 0; k < length; ++k) {
            sum = static_cast<std::uint8_t>(sum + payload[k]);
        }
        ++lines;
    }
    void OnTextCommand(std::string_view line) override {
        if (line.empty() || line.size() > travo::emu::LineParser::kLineCapacity ||
            line.substr(0, 3) != "AT+") {
            std::abort();
        }
        const auto apn = travo::emu::ParseApnCommand(line);
        if (apn) {
            // A well-formed command always fits the APN record.
            if (!travo::emu::IsApnCommand(line) || !store.SetApn(*apn)) {
                std::abort();
            }
            const auto record = store.Record(travo::emu::kRecordApn);
            if (record.size() != 94 || record[travo::emu::kApnOffset] == 0 ||
                record[travo::emu::kApnUserOffset - 1] != 0 ||
                record[travo::emu::kApnPasswordOffset - 1] != 0 || record[93] != 0) {
                std::abort();
            }
        }
        ++lines;
    }
    void OnMalformedLine(travo::emu::LineFault /*fault*/) override { ++lines; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // 1..64 bytes per Feed call; 0 feeds everything at once.
    const std::size_t chunk = data[0] % 65;
    ++data;
    --size;

    travo::emu::LineParser parser;
    CheckingSink sink;
    if (chunk == 0) {
        parser.Feed(data, size, sink);
    } else {
        for (std::size_t at = 0; at < size; at += chunk) {
            parser.Feed(data + at, size - at < chunk ? size - at : chunk, sink);
        }
    }

    const travo::emu::LineCounters& counters = parser.counters();
    if (counters.bytes != size ||
        counters.frames + counters.textCommands + counters.TotalFaults() != sink.lines) {
        std::abort();
    }
    return 0;
}
