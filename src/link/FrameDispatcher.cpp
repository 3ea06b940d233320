/*
 * Routes each assembled frame. DecodeFrame checks and deciphers it into payload_; a refused frame
 * only bumps a fault counter, and a decoded one is reported to the observer, then handed by its
 * code to the matching handler if one is set. The payload handed on points into payload_, so it
 * holds only until the next frame is dispatched.
 */
#include "link/FrameDispatcher.h"

#include "link/ByteOrder.h"

namespace travo {

// TooShort has no counter of its own and is counted with BadLength; None counts nothing.
void FrameDispatcher::CountFault(FrameFault fault) {
    switch (fault) {
        case FrameFault::None:
            break;
        case FrameFault::TooShort:
        case FrameFault::BadLength:
            ++counters_.badLength;
            break;
        case FrameFault::BadMarker:
            ++counters_.badMarker;
            break;
        case FrameFault::TooLong:
            ++counters_.tooLong;
            break;
        case FrameFault::CrcMismatch:
            ++counters_.crcMismatch;
            break;
    }
}

void FrameDispatcher::DispatchFrame(const std::uint8_t* frame, std::uint16_t total) {
    const DecodedFrame decoded = DecodeFrame(frame, total, payload_);
    if (!decoded.ok()) {
        CountFault(decoded.fault);
        return;
    }
    const std::uint8_t* payload = decoded.payload.data();
    const auto length = static_cast<std::uint16_t>(decoded.payload.size());
    // The observer also sees codes the switch then refuses, such as an identification reply of the
    // wrong length or an unknown code.
    if (observer_) {
        observer_(decoded.code);
    }

    switch (decoded.code) {
        case kReplyStatus:
            watch_.Renew();
            ++counters_.framesDispatched;
            if (status_ != nullptr) {
                status_->OnStatusReply(payload, length);
            }
            break;
        case kReplyIdentification:
            // The fixed layout needs exactly 6 bytes: model, version, then a 4-byte serial at
            // offset 2. Any other length is counted, not routed, and does not renew the watch.
            if (length != kIdentificationLength) {
                ++counters_.wrongReplyLength;
                break;
            }
            watch_.Renew();
            ++counters_.framesDispatched;
            if (identification_ != nullptr) {
                identification_->OnIdentificationReply(payload[0], payload[1],
                                                       GetU32BE(&payload[2]));
            }
            break;
        case kReplyConfiguration:
            watch_.Renew();
            ++counters_.framesDispatched;
            if (config_ != nullptr) {
                config_->OnConfigurationReply(payload, length);
            }
            break;
        // Acknowledgements and rejections count as dispatched but, unlike the replies above, do
        // not renew the reply watch.
        case kReplyAck:
        case kReplyAckAlt:
            ++counters_.framesDispatched;
            if (config_ != nullptr) {
                config_->OnAcknowledgement();
            }
            break;
        case kReplyReject:
        case kReplyRejectAlt:
            ++counters_.framesDispatched;
            if (config_ != nullptr) {
                config_->OnRejection();
            }
            break;
        default:
            // Codes 0x31 to 0x38 go to the bootloader handler along with their code; every other
            // code is counted as unknown.
            if (IsBootloaderReplyCode(decoded.code)) {
                ++counters_.framesDispatched;
                if (bootloader_ != nullptr) {
                    bootloader_->OnBootloaderReply(decoded.code, payload, length);
                }
                break;
            }
            ++counters_.unknownCode;
            break;
    }
}

}  // namespace travo
