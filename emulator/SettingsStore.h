#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace travo::emu {

// The settings records the configurator's pages read and write. Each record starts with its
// identifier and has a fixed length.
struct RecordKind {
    std::uint8_t id;
    std::uint8_t length;
};

inline constexpr std::uint8_t kRecordPositionInterval = 2;
inline constexpr std::uint8_t kRecordApn = 4;
inline constexpr std::uint8_t kRecordOdometer = 5;
inline constexpr std::uint8_t kRecordSpeeding = 6;
inline constexpr std::uint8_t kRecordSleep = 7;
inline constexpr std::uint8_t kRecordAcceleration = 11;
inline constexpr std::uint8_t kRecordBlocking = 12;
inline constexpr std::uint8_t kRecordCurve = 13;
inline constexpr std::uint8_t kRecordApnMode = 33;

// In identifier order.
inline constexpr std::array<RecordKind, 9> kRecordKinds = {{
    {kRecordPositionInterval, 21},
    {kRecordApn, 94},
    {kRecordOdometer, 10},
    {kRecordSpeeding, 8},
    {kRecordSleep, 4},
    {kRecordAcceleration, 5},
    {kRecordBlocking, 12},
    {kRecordCurve, 4},
    {kRecordApnMode, 2},
}};
inline constexpr std::size_t kMaxRecordLength = 94;

// The APN record: three text areas of 31 bytes (APN, user name, password) after the
// identifier, each zero-padded; a text holds at most 30 bytes, so a zero always ends it.
inline constexpr std::size_t kApnAreaSize = 31;
inline constexpr std::size_t kApnTextMax = 30;
inline constexpr std::size_t kApnOffset = 1;
inline constexpr std::size_t kApnUserOffset = kApnOffset + kApnAreaSize;
inline constexpr std::size_t kApnPasswordOffset = kApnUserOffset + kApnAreaSize;

// The length of the record with this identifier; 0 for an identifier the tracker does not know.
std::size_t RecordLength(std::uint8_t id);

// "record <id> <upper-case hex of the whole record>", the line printed when a record is stored.
std::string RecordLine(std::span<const std::uint8_t> record);

// Told about every record the store takes (the new contents, identifier first).
class RecordObserver {
public:
    virtual void OnRecordStored(std::span<const std::uint8_t> record) = 0;

protected:
    ~RecordObserver() = default;
};

enum class WriteOutcome : std::uint8_t {
    Stored,
    UnknownRecord,  // no such identifier (or no byte at all)
    WrongLength,    // not exactly the record's length
    ReadOnly,       // the APN record changes only through the APN text command
};

struct ApnSettings {
    std::string_view apn;
    std::string_view user;
    std::string_view password;
};

// One record per identifier, filled with plausible defaults at construction.
class SettingsStore {
public:
    SettingsStore();

    // The record with identifier id, identifier first; empty for an unknown identifier.
    std::span<const std::uint8_t> Record(std::uint8_t id) const;

    // A record written by frame: identifier first, exactly that record's length.
    WriteOutcome Write(std::span<const std::uint8_t> record);

    // Puts the three texts, zero-padded, into the APN record. False (nothing stored) when the
    // APN is empty or a text is longer than kApnTextMax bytes.
    bool SetApn(const ApnSettings& settings);

    void SetObserver(RecordObserver* observer) { observer_ = observer; }

private:
    using Slot = std::array<std::uint8_t, kMaxRecordLength>;

    Slot* Find(std::uint8_t id);
    void Stored(std::uint8_t id);

    std::array<Slot, kRecordKinds.size()> records_{};
    RecordObserver* observer_ = nullptr;
};

}  // namespace travo::emu
