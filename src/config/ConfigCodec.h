#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ConfigRecords.h"

// Validation, encoding and decoding of configuration records, generic over the record tables.
namespace travo {

// What a page shows for one field of its record.
struct ConfigFieldValue {
    // Edit fields. Text fields hold single-byte Latin-1 characters, as on the wire; numbers are
    // ASCII decimal digits, so their encoding does not matter for the conversion.
    std::string text;
    // Check boxes: ticked. Radio pairs: the first button is selected (on reading, exactly one of
    // the two ends selected; on writing, "not on" also covers neither being selected).
    bool on = false;

    bool operator==(const ConfigFieldValue&) const = default;
};

// One value per field of the record, in the record's field order.
using ConfigValues = std::vector<ConfigFieldValue>;

// Strict signed decimal: an optional '+' or '-', then one or more digits 0-9, nothing else (no
// blanks, no hex prefix), within a signed integer of `bits` bits (32 or 64).
std::optional<std::int64_t> ParseStrictInteger(std::string_view text, int bits);

// "'<text>' is not a valid integer value." with the text as given.
std::string NotAnIntegerMessage(std::string_view text);

struct ConfigValidation {
    enum class Outcome : std::uint8_t { Valid, OutOfRange, NotAnInteger };
    Outcome outcome = Outcome::Valid;
    std::size_t field = 0;  // index into the record's fields, unless Valid
    std::string message;    // NotAnInteger: the conversion's error text

    bool valid() const { return outcome == Outcome::Valid; }
};

// Converts and range-tests the numeric fields in the record's order and reports the first that
// fails, either because its text is not an integer or because the value is out of range. A value
// missing from `values` counts as an empty text.
ConfigValidation ValidateConfigPage(const ConfigRecordDescriptor& record,
                                    const ConfigValues& values);

struct ConfigRecordBytes {
    std::array<std::uint8_t, kMaxConfigRecordLength> bytes{};
    std::uint8_t length = 0;

    const std::uint8_t* data() const { return bytes.data(); }
};

// The record the page sends with the write-configuration command: identifier, fields as the
// low-order bytes of their values, big-endian, flags as onValue or 0, constant bytes. Nothing
// for a record that is not written by frame, a count of values other than the record's fields,
// or values that do not pass ValidateConfigPage.
std::optional<ConfigRecordBytes> EncodeConfigRecord(const ConfigRecordDescriptor& record,
                                                    const ConfigValues& values);

// The record's bytes as the tracker stores them, also for the APN record that is written as a
// text command (texts cut to their field's width, zero beyond). Nothing for values that do not
// pass ValidateConfigPage.
std::optional<ConfigRecordBytes> EncodeRecordBytes(const ConfigRecordDescriptor& record,
                                                   const ConfigValues& values);

struct DecodedConfigRecord {
    const ConfigRecordDescriptor* record = nullptr;
    ConfigValues values;  // numbers as unsigned decimal, texts up to their first zero byte

    std::uint8_t identifier() const { return record->identifier; }
    const char* statusTitle() const { return record->statusTitle; }
};

// The record carried by a configuration reply. Nothing unless the identifier is one of the
// nine known records and the length is exactly that record's.
std::optional<DecodedConfigRecord> DecodeConfigRecord(const std::uint8_t* payload,
                                                      std::size_t length);

}  // namespace travo
