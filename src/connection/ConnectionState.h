#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "connection/DisplayTexts.h"
#include "connection/ReplyWatch.h"

namespace travo {

// What the tool knows of the tracker on the other end of the link.
struct ConnectionState {
    static constexpr std::uint8_t kPollTicks = 5;

    std::uint8_t deviceModel = 0;
    std::uint8_t deviceVersion = 0;
    std::uint32_t deviceSerial = 0;
    ReplyWatch watch;
    std::uint8_t pollCountdown = 0;

    bool IsDeviceConnected() const { return deviceModel == kSupportedModel; }
};

// What one tick of the one-second polling timer asks the window to do.
struct PollingTickResult {
    std::string clockText;             // status panel 0
    bool clearIdentification = false;  // the tracker went silent: empty status panel 1
    bool sendIdentificationRequest = false;
};

struct PollingTickInputs {
    std::int64_t now = 0;  // seconds since 1970
    bool linkReady = false;
    bool debugWindowShown = false;  // the diagnostics window's own requests keep the link alive
};

PollingTickResult PollingTick(ConnectionState& state, const PollingTickInputs& inputs);

// The port has just opened: the first identification request goes out at once and the next
// one after kPollTicks ticks.
void StartPolling(ConnectionState& state);

// Opening a port forgets the previous tracker.
void ForgetDevice(ConnectionState& state);

// Stores an identification reply and returns the text of status panel 1:
// "Modelo: <name>  -  Versão: <version>  -  Serial: <signed decimal>".
std::string ApplyIdentification(ConnectionState& state, std::uint8_t model, std::uint8_t version,
                                std::uint32_t serial);

}  // namespace travo
