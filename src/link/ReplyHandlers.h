#pragma once

#include <cstdint>

namespace travo {

// Receivers of the tracker's replies, by kind. Each is told only what it needs.

class StatusReplyHandler {
public:
    // Reply 0x02: the diagnostic status record, whatever its length.
    virtual void OnStatusReply(const std::uint8_t* payload, std::uint16_t length) = 0;

protected:
    ~StatusReplyHandler() = default;
};

class IdentificationReplyHandler {
public:
    // Reply 0x03 with exactly 6 payload bytes.
    virtual void OnIdentificationReply(std::uint8_t model, std::uint8_t version,
                                       std::uint32_t serial) = 0;

protected:
    ~IdentificationReplyHandler() = default;
};

class ConfigReplyHandler {
public:
    // Reply 0x07: a configuration record.
    virtual void OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length) = 0;
    // Replies 0x06 and 0x86.
    virtual void OnAcknowledgement() = 0;
    // Replies 0x15 and 0x95.
    virtual void OnRejection() = 0;

protected:
    ~ConfigReplyHandler() = default;
};

class BootloaderReplyHandler {
public:
    // Replies 0x31 to 0x37, whatever their length: the firmware update's bootloader.
    virtual void OnBootloaderReply(std::uint8_t code, const std::uint8_t* payload,
                                   std::uint16_t length) = 0;

protected:
    ~BootloaderReplyHandler() = default;
};

}  // namespace travo
