#include "link/FrameDispatcher.h"

#include "link/ByteOrder.h"

namespace travo {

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
    std::uint16_t length = 0;
    const DecodeResult result = DecodeFrameDetailed(frame, total, payload_.data(), length);
    CountFault(result.fault);
    const std::uint8_t* payload = payload_.data();
    if (result.fault == FrameFault::None && observer_) {
        observer_(result.code);
    }

    switch (result.code) {
        case kReplyStatus:
            watch_.Renew();
            ++counters_.framesDispatched;
            if (status_ != nullptr) {
                status_->OnStatusReply(payload, length);
            }
            break;
        case kReplyIdentification:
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
        case kDecodeMalformed:
        case kDecodeCrcMismatch:
            // A well-formed frame with code 0x00 or 0xFF cannot be told from a refused one.
            if (result.fault == FrameFault::None) {
                ++counters_.unknownCode;
            }
            break;
        default:
            if (IsBootloaderReplyCode(result.code)) {
                ++counters_.framesDispatched;
                if (bootloader_ != nullptr) {
                    bootloader_->OnBootloaderReply(result.code, payload, length);
                }
                break;
            }
            ++counters_.unknownCode;
            break;
    }
}

}  // namespace travo
