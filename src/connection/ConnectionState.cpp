/*
 * Keeps the per-second link bookkeeping in ConnectionState. PollingTick counts down the reply
 * watch and the identification poll, StartPolling and ForgetDevice reset parts of the state, and
 * ApplyIdentification stores a reply and builds the status text. PollingTick is meant to run once
 * per timer tick.
 */
#include "connection/ConnectionState.h"

namespace travo {

PollingTickResult PollingTick(ConnectionState& state, const PollingTickInputs& inputs) {
    PollingTickResult result;
    result.clockText = LocalDateText(inputs.now);

    ReplyWatch& watch = state.watch;
    // Clearing replySeen makes the "tracker went silent" result fire once per renewal. Only model
    // and version are cleared; the serial stays.
    if (watch.replyWatch > 0) {
        --watch.replyWatch;
        if (watch.replyWatch == 0 && watch.replySeen) {
            watch.replySeen = false;
            result.clearIdentification = true;
            state.deviceModel = 0;
            state.deviceVersion = 0;
        }
    }

    if (inputs.linkReady) {
        // The countdown runs only while the link is ready. Reloading it to kPollTicks at zero
        // sends one request every five ticks. While the diagnostics window is shown the request is
        // suppressed, but the countdown still reloads.
        if (state.pollCountdown > 0) {
            --state.pollCountdown;
        }
        if (state.pollCountdown == 0) {
            result.sendIdentificationRequest = !inputs.debugWindowShown;
            state.pollCountdown = ConnectionState::kPollTicks;
        }
    }
    return result;
}

void StartPolling(ConnectionState& state) {
    state.pollCountdown = ConnectionState::kPollTicks;
}

void ForgetDevice(ConnectionState& state) {
    state.deviceModel = 0;
    state.deviceVersion = 0;
}

std::string ApplyIdentification(ConnectionState& state, std::uint8_t model, std::uint8_t version,
                                std::uint32_t serial) {
    state.deviceModel = model;
    state.deviceVersion = version;
    state.deviceSerial = serial;
    // The serial is shown as a signed 32-bit number, so values from 2^31 up print as negative.
    return "Modelo: " + std::string(NomeModelo(model)) + "  -  Versão: " + TextoVersao(version) +
           "  -  Serial: " + std::to_string(static_cast<std::int32_t>(serial));
}

}  // namespace travo
