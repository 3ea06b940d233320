#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/Bootloader.h"
#include "emulator/Responder.h"
#include "emulator/TrackerModel.h"

namespace travo::emu {

struct EmulatorOptions {
    std::optional<int> com;  // first free from 200 when not given
    TrackerIdentity identity;
    std::optional<std::uint64_t> seed;  // from the clock when not given
    bool pieces = false;
    FaultPlan faults;
    bool rejectWrites = false;                    // answer every settings write with a rejection
    std::optional<double> silentAfter;            // seconds
    std::optional<double> hangupAfter;            // seconds
    std::optional<std::uint8_t> bootloaderModel;  // a bootloader with this model code
    double bootWriteSeconds = 1.0;                // its time from transfer end to verdict
    BootloaderFaults bootFaults;
    std::optional<std::uint32_t> lineRate;  // baud: pace reading and writing to this line
    int adapterLatencyMs = 0;  // a USB-serial adapter's latency timer between line and pty; 0: none
    std::uint32_t maxBaud = boot::kRaisedLineRates[0];  // the highest rate the bootloader takes
    std::uint8_t bootWindow = boot::kRequestWindow;     // its request window; 1: none
    bool registerCom = true;
    bool quiet = false;
    bool help = false;
};

struct OptionsResult {
    EmulatorOptions options;
    std::string error;  // empty when the arguments are good
};

// Reads the arguments after the program name. Numbers are decimal or 0x-prefixed hex; each
// option takes its value as "--opt value" or "--opt=value".
OptionsResult ParseOptions(const std::vector<std::string>& arguments);

std::string UsageText(const std::string& program);

}  // namespace travo::emu
