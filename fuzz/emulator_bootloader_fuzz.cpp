// Arbitrary requests from "the tool" into the emulator's bootloader (a request window offer
// among them), with the clock moving in between. Nothing may crash or read out of bounds, every
// reply must have its code's length, a packet is only ever requested within the start's count (one
// past it with the past-end fault), an ended update never claims more packets than it had, every
// line rate change is to 115200 bit/s or a raised rate the bootloader supports and leaves it at
// that rate, and the application never runs at any rate but 115200 bit/s.
//
// Input: one byte of faults, then events: a kind byte, a length byte and that many payload
// bytes (fewer at the end of the input).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "emulator/Bootloader.h"

namespace {

using travo::emu::Bootloader;
using travo::emu::BootReply;
using travo::emu::UpdateResult;

constexpr std::uint8_t kCodes[] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0x83,
                                   0x84, 0x8D, 0x8E, 0xB6, 0xB7, 0xB8};

struct CheckingObserver final : travo::emu::UpdateObserver {
    std::uint16_t count = 0;
    void OnUpdateEnded(const UpdateResult& result) override {
        if (result.packets > count || result.bytes > std::uint64_t{result.packets} * 192) {
            std::abort();
        }
    }
};

std::uint16_t ExpectedLength(std::uint8_t code) {
    switch (code) {
        case 0x31:
        case 0x32:
        case 0x36:
        case 0x38:
            return 1;
        case 0x33:
        case 0x37:
            return 4;
        case 0x34:
            return 2;
        case 0x35:
            return 0;
        default:
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    travo::emu::BootloaderSettings settings;
    settings.model = 37;
    settings.writeSeconds = (data[0] & 0x01) != 0 ? 0.0 : 1.0;
    settings.faults.outOfOrder = (data[0] & 0x02) != 0;
    settings.faults.pastEnd = (data[0] & 0x04) != 0;
    settings.faults.ignoreCancel = (data[0] & 0x08) != 0;
    if ((data[0] & 0x10) != 0) {
        settings.faults.refusePacket = 2;
    }
    if ((data[0] & 0x20) != 0) {
        settings.faults.stopAfter = 3;
    }
    if ((data[0] & 0x40) != 0) {
        settings.faults.lateAnswer = 2;
    }
    settings.faults.loseRateCheck = (data[0] & 0x80) != 0;
    settings.maxLineRate = (data[0] & 0x01) != 0 ? 460800 : 921600;
    // The request window, 1 (an old bootloader) to 16: whatever the faults, the same checks.
    settings.window = static_cast<std::uint8_t>(1 + (data[0] * 7) % 16);
    ++data;
    --size;

    Bootloader bootloader(settings);
    CheckingObserver observer;
    bootloader.SetObserver(&observer);
    Bootloader::Clock::time_point now{};
    Bootloader::Replies replies;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t kind = data[at++];
        replies.clear();
        if (kind >= 0xF0) {
            // Time passes: up to 3.75 s in steps of 250 ms.
            now += std::chrono::milliseconds(250 * (kind - 0xEF));
            bootloader.Tick(now, replies);
        } else {
            const std::uint8_t length = at < size ? data[at++] : 0;
            const std::size_t available = size - at < length ? size - at : length;
            // The payload in a buffer of its own size, so an over-read is seen.
            std::vector<std::uint8_t> payload(data + at, data + at + available);
            at += available;
            const std::uint8_t code = kCodes[kind % sizeof kCodes];
            bootloader.Handle(code, payload.empty() ? nullptr : payload.data(),
                              static_cast<std::uint16_t>(payload.size()), now, replies);
            // An acknowledged start sets the count the requests are checked against.
            for (const BootReply& reply : replies) {
                if (reply.code == 0x32 && reply.payload[0] == 0xB2) {
                    if (code != 0xB2 || payload.size() != 5) {
                        std::abort();
                    }
                    observer.count = static_cast<std::uint16_t>((payload[1] << 8) | payload[2]);
                }
            }
        }
        std::uint32_t rate = 0;  // the last change among these replies
        for (const BootReply& reply : replies) {
            if (reply.rateAfter) {
                rate = *reply.rateAfter;
                if (rate != travo::boot::kBaseLineRate &&
                    (!travo::boot::IsRaisedLineRate(rate) || rate > settings.maxLineRate)) {
                    std::abort();
                }
            }
            if (reply.code == 0) {
                if (!reply.rateAfter || reply.length != 0) {
                    std::abort();  // a frameless entry is a rate change and nothing else
                }
                continue;
            }
            if (reply.length != ExpectedLength(reply.code)) {
                std::abort();
            }
            if (reply.code == 0x34) {
                const unsigned n = (reply.payload[0] << 8) | reply.payload[1];
                const unsigned last = observer.count + (settings.faults.pastEnd ? 1u : 0u);
                if (n < 1 || n > last) {
                    std::abort();
                }
            }
        }
        if (bootloader.MillisecondsUntilDue(now) < -1) {
            std::abort();
        }
        if ((rate != 0 && rate != bootloader.lineRate()) ||
            (!bootloader.running() && bootloader.lineRate() != travo::boot::kBaseLineRate)) {
            std::abort();
        }
    }
    return 0;
}
