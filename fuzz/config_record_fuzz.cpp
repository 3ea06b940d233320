// Arbitrary configuration replies through DecodeConfigRecord, and arbitrary page texts through
// the validator and the encoder. The first byte picks what the rest is:
//   even: a configuration reply; a decoded record must encode back to the same values;
//   odd:  the texts of a page ('\n'-separated) for the record picked by the second byte,
//         checked against a plain reference conversion, then the APN command.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ApnCommand.h"
#include "config/ConfigCodec.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void FuzzReply(const std::uint8_t* data, std::size_t size) {
    const auto decoded = travo::DecodeConfigRecord(data, size);
    if (!decoded) {
        return;
    }
    const travo::ConfigRecordDescriptor& record = *decoded->record;
    Check(size == record.length && data[0] == record.identifier);
    Check(decoded->values.size() == record.fields.size());
    for (std::size_t k = 0; k < record.fields.size(); ++k) {
        const travo::ConfigField& field = record.fields[k];
        const std::string& text = decoded->values[k].text;
        if (field.kind == travo::ConfigFieldKind::Text) {
            Check(text.size() <= field.width && text.find('\0') == std::string::npos);
        }
        if (field.kind == travo::ConfigFieldKind::Number) {
            Check(travo::ParseStrictInteger(text, 64).has_value());
        }
    }
    // What the tracker sent and the pages accept goes back out unchanged, apart from the
    // constant bytes.
    const auto encoded = travo::EncodeConfigRecord(record, decoded->values);
    if (!encoded) {
        return;
    }
    Check(encoded->length == record.length && encoded->bytes[0] == record.identifier);
    const auto again = travo::DecodeConfigRecord(encoded->data(), encoded->length);
    Check(again.has_value() && again->values == decoded->values);
}

// The conversion the pages promise: [+-]?[0-9]+ within the signed width, nothing else.
std::optional<std::int64_t> Reference(std::string_view text, int bits) {
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // from_chars takes '-' but not '+'.
    const std::string_view plain = text[0] == '+' ? text.substr(1) : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size()) {
        return std::nullopt;
    }
    if (bits == 32 && (value < INT32_MIN || value > INT32_MAX)) {
        return std::nullopt;
    }
    return value;
}

void FuzzTexts(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    const auto records = travo::ConfigRecordTable();
    const travo::ConfigRecordDescriptor& record = records[data[0] % records.size()];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    travo::ConfigValues values;
    std::size_t start = 0;
    while (values.size() < record.fields.size() + 1 && start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        const std::string_view text = input.substr(start, end - start);
        values.push_back({std::string(text), !text.empty() && (text[0] & 1) != 0});
        Check(travo::ParseStrictInteger(text, 32) == Reference(text, 32));
        Check(travo::ParseStrictInteger(text, 64) == Reference(text, 64));
        start = end + 1;
    }

    const travo::ConfigValidation check = travo::ValidateConfigPage(record, values);
    if (!check.valid()) {
        Check(check.field < record.fields.size());
        Check(record.fields[check.field].kind == travo::ConfigFieldKind::Number);
    }
    const auto encoded = travo::EncodeConfigRecord(record, values);
    Check(!encoded || (check.valid() && encoded->length == record.length));

    // An APN command from the first three texts: with no refused byte in them, the tracker
    // finds exactly those three texts between the separators.
    if (values.size() >= 3) {
        const std::string command =
            travo::BuildApnCommand(values[0].text, values[1].text, values[2].text);
        bool clean = true;
        for (std::size_t k = 0; k < 3; ++k) {
            clean &= travo::FindRefusedApnByte(values[k].text) == std::string_view::npos;
        }
        if (clean) {
            Check(command.back() == '\r' && command.find('\r') == command.size() - 1);
            const std::string expected =
                "AT+CFG#apn," + values[0].text + "," + values[1].text + "," + values[2].text;
            Check(command.substr(0, command.size() - 2) == expected);
            Check(std::count(command.begin(), command.end(), ',') == 3);
            Check(std::count(command.begin(), command.end(), '#') == 2);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        FuzzReply(data + 1, size - 1);
    } else {
        FuzzTexts(data + 1, size - 1);
    }
    return 0;
}
