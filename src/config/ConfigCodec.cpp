/*
 * Converts a configuration page's field values to record bytes and back, driven only by the
 * descriptor tables that FindConfigRecord returns. ValidateConfigPage checks the numeric texts.
 * EncodeRecordBytes calls it before laying out identifier, constant bytes and fields at their
 * offsets, and EncodeConfigRecord adds the check that the record is written by frame.
 * DecodeConfigRecord picks the descriptor from the payload's first byte and turns each field back
 * into text or a flag. Numbers cross the wire big-endian in `width` bytes, through ReadBigEndian
 * and WriteBigEndian.
 */
#include "config/ConfigCodec.h"

#include <algorithm>

namespace travo {
namespace {

// Folds `width` bytes, most significant first, into one value: with width 2 and bytes 0x01 0x2C it
// gives 0x012C, which is 300. `src` must hold at least `width` bytes.
std::uint64_t ReadBigEndian(const std::uint8_t* src, std::uint8_t width) {
    std::uint64_t value = 0;
    for (std::uint8_t k = 0; k < width; ++k) {
        value = (value << 8) | src[k];
    }
    return value;
}

// Keeps only the low-order `width` bytes of `value`, highest first: with width 2 and value 300,
// dst[0] is 300 >> 8 = 0x01 and dst[1] is the cast of 300, which is 0x2C.
void WriteBigEndian(std::uint8_t* dst, std::uint8_t width, std::uint64_t value) {
    for (std::uint8_t k = 0; k < width; ++k) {
        dst[k] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - k)));
    }
}

// Lets validation run on a value list shorter than the record's fields: a missing index reads as
// the empty string, and ParseStrictInteger refuses that as not an integer.
const std::string& TextOf(const ConfigValues& values, std::size_t index) {
    static const std::string kEmpty;
    return index < values.size() ? values[index].text : kEmpty;
}

}  // namespace

std::optional<std::int64_t> ParseStrictInteger(std::string_view text, int bits) {
    if (bits != 32 && bits != 64) {
        return std::nullopt;
    }
    // `at` skips at most one sign, so "+-5" fails on the '-' in the digit loop and a bare "-" is
    // caught by the check that follows.
    std::size_t at = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        at = 1;
    }
    if (at == text.size()) {
        return std::nullopt;
    }
    // The magnitude may reach 2^(bits-1) for a negative value, one less for a positive one.
    const std::uint64_t limit = (std::uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
    std::uint64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying, since magnitude * 10 + digit <= limit exactly
        // when magnitude <= (limit - digit) / 10. For bits 32 and "2147483648", the last step has
        // magnitude 214748364 and digit 8, and (2147483647 - 8) / 10 = 214748363, so the text is
        // refused. "-2147483648" passes because its limit is 2^31.
        if (magnitude > (limit - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    // Two's-complement negation in unsigned arithmetic, so a magnitude of 2^63 with bits 64
    // becomes INT64_MIN without a signed overflow.
    return negative ? static_cast<std::int64_t>(~magnitude + 1)
                    : static_cast<std::int64_t>(magnitude);
}

std::string NotAnIntegerMessage(std::string_view text) {
    std::string message = "'";
    message.append(text);
    message.append("' is not a valid integer value.");
    return message;
}

ConfigValidation ValidateConfigPage(const ConfigRecordDescriptor& record,
                                    const ConfigValues& values) {
    for (std::size_t index = 0; index < record.fields.size(); ++index) {
        const ConfigField& field = record.fields[index];
        // Only Number fields are checked; text, check box and radio values cannot fail validation.
        if (field.kind != ConfigFieldKind::Number) {
            continue;
        }
        const std::string& text = TextOf(values, index);
        const std::optional<std::int64_t> value = ParseStrictInteger(text, field.conversionBits);
        if (!value) {
            // A conversion failure is reported before the range, and the loop stops at the first
            // failing field, so later fields go unchecked.
            return {ConfigValidation::Outcome::NotAnInteger, index, NotAnIntegerMessage(text)};
        }
        // Bounds are inclusive and compared on the signed value, so "-1" in a field whose minimum
        // is 0 is OutOfRange, not NotAnInteger.
        if (*value < field.minimum || *value > field.maximum) {
            return {ConfigValidation::Outcome::OutOfRange, index, {}};
        }
    }
    return {};
}

std::optional<ConfigRecordBytes> EncodeConfigRecord(const ConfigRecordDescriptor& record,
                                                    const ConfigValues& values) {
    // The APN record fails here; callers that need its bytes call EncodeRecordBytes directly.
    if (!record.writableByFrame) {
        return std::nullopt;
    }
    return EncodeRecordBytes(record, values);
}

std::optional<ConfigRecordBytes> EncodeRecordBytes(const ConfigRecordDescriptor& record,
                                                   const ConfigValues& values) {
    // The size test comes first, so values[index] in the loop below is always in range, and
    // validation guarantees every Number text converts.
    if (values.size() != record.fields.size() || !ValidateConfigPage(record, values).valid()) {
        return std::nullopt;
    }
    ConfigRecordBytes out;
    out.length = record.length;
    out.bytes[0] = record.identifier;
    // Constants go in before the fields. Bytes that neither a constant nor a field covers keep the
    // zero from the array's initialiser.
    for (const ConstantByte& constant : record.constants) {
        out.bytes[constant.offset] = constant.value;
    }
    for (std::size_t index = 0; index < record.fields.size(); ++index) {
        const ConfigField& field = record.fields[index];
        const ConfigFieldValue& value = values[index];
        std::uint8_t* dst = &out.bytes[field.offset];
        switch (field.kind) {
            case ConfigFieldKind::Number:
                // The negative values that validation lets through are written as the low bytes of
                // their two's complement. For example, 65535 in a 2-byte field gives 0xFF 0xFF.
                WriteBigEndian(dst, field.width,
                               static_cast<std::uint64_t>(
                                   *ParseStrictInteger(value.text, field.conversionBits)));
                break;
            case ConfigFieldKind::Text:
                // A text longer than the field is cut to `width` bytes, and a shorter one leaves
                // the rest zero. A 30-character APN in its 31-byte field therefore always keeps a
                // terminating zero.
                std::copy_n(value.text.begin(),
                            std::min<std::size_t>(value.text.size(), field.width), dst);
                break;
            case ConfigFieldKind::CheckBox:
            case ConfigFieldKind::RadioPair:
                *dst = value.on ? field.onValue : 0;
                break;
        }
    }
    return out;
}

std::optional<DecodedConfigRecord> DecodeConfigRecord(const std::uint8_t* payload,
                                                      std::size_t length) {
    if (payload == nullptr || length == 0) {
        return std::nullopt;
    }
    const ConfigRecordDescriptor* record = FindConfigRecord(payload[0]);
    // The identifier is looked up first and the length must then match exactly, so a truncated or
    // padded reply yields nothing rather than a partial record.
    if (record == nullptr || length != record->length) {
        return std::nullopt;
    }
    DecodedConfigRecord decoded;
    decoded.record = record;
    decoded.values.reserve(record->fields.size());
    for (const ConfigField& field : record->fields) {
        const std::uint8_t* src = payload + field.offset;
        ConfigFieldValue value;
        switch (field.kind) {
            case ConfigFieldKind::Number:
                // Always read as unsigned, so a 4-byte field of 0xFFFFFFFF decodes as
                // "4294967295", the same text ValidateConfigPage accepts for a kU32Max maximum.
                value.text = std::to_string(ReadBigEndian(src, field.width));
                break;
            case ConfigFieldKind::Text: {
                // Stops at the first zero byte or at the field's width, whichever comes first. A
                // field with no zero byte is taken whole.
                const std::uint8_t* end = std::find(src, src + field.width, 0);
                value.text.assign(src, end);
                break;
            }
            case ConfigFieldKind::CheckBox:
            case ConfigFieldKind::RadioPair:
                // Any byte other than onValue reads as off, including stray non-zero values.
                value.on = *src == field.onValue;
                break;
        }
        decoded.values.push_back(std::move(value));
    }
    return decoded;
}

}  // namespace travo
