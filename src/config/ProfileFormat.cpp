/*
 * Converts a tracker profile between ProfileContent and its JSON text. Writing builds a JSON
 * object with format, version, optional tracker identity and read time, and one object per known
 * record holding its fields under their object names and its bytes as spaced hex. Reading goes the
 * other way and stops at the first fault, leaving only an error message: syntax, repeated keys,
 * format, version, the records list, and then each record through RecordOf. RecordOf checks every
 * field against the record descriptor and the hex against CheckProfileRecord. Text fields are
 * Latin-1 inside the program and UTF-8 in the file, so each direction converts them.
 */
#include "config/ProfileFormat.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "config/ConfigCodec.h"
#include "connection/DisplayTexts.h"

namespace travo {
namespace {

using json::Value;

// Upper-case digits with one space between bytes, none at either end: {0x0A, 0xFF} gives "0A FF",
// and no bytes give an empty string.
std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (k != 0) {
            hex += ' ';
        }
        hex += kDigits[bytes[k] >> 4];
        hex += kDigits[bytes[k] & 0xF];
    }
    return hex;
}

// Returns -1 for anything but a hex digit, which is how PairValue tells a digit from a separator.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Every ASCII white-space character except the blank itself; blanks never reach PairValue because
// ParseHex strips them first.
bool IsSpaceButBlank(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A byte as two characters: two hex digits, or one beside white space, one after '+' or one
// before a NUL (what the configurator has always taken).
std::optional<std::uint8_t> PairValue(char first, char second) {
    // Tries two full digits first, so "0A" is 0x0A. A lone digit is kept only when the other
    // character is '+', other white space or NUL, so "+5" and "5\t" both give 0x05.
    const int high = HexValue(first);
    const int low = HexValue(second);
    if (high >= 0 && low >= 0) {
        return static_cast<std::uint8_t>(high * 16 + low);
    }
    if (low >= 0 && (first == '+' || IsSpaceButBlank(first))) {
        return static_cast<std::uint8_t>(low);
    }
    if (high >= 0 && (IsSpaceButBlank(second) || second == '\0')) {
        return static_cast<std::uint8_t>(high);
    }
    return std::nullopt;
}

// Upper- or lower-case hex, two characters a byte; blanks between bytes allowed.
std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text) {
    // Only ' ' is dropped, so "0A FF" and "0AFF" read the same, while a tab stays in place and
    // must pair with a single digit.
    std::string compact;
    for (const char c : text) {
        if (c != ' ') {
            compact += c;
        }
    }
    // An odd count of remaining characters cannot split into pairs, so it is refused before any
    // byte is read.
    if (compact.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < compact.size(); k += 2) {
        const auto value = PairValue(compact[k], compact[k + 1]);
        if (!value) {
            return std::nullopt;  // also every character beyond ASCII
        }
        bytes.push_back(*value);
    }
    return bytes;
}

// The line of a byte offset in the text, counted from 1.
int LineOf(std::string_view json, std::size_t offset) {
    const std::string_view before = json.substr(0, std::min(offset, json.size()));
    return 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
}

// Each Latin-1 byte is one code point, and bytes from 0x80 up take two UTF-8 bytes. For example,
// 0xE9 becomes 0xC3 0xA9.
std::string Latin1ToUtf8(std::string_view latin1) {
    std::string utf8;
    for (const char c : latin1) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (b >> 6));
            utf8 += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return utf8;
}

// The characters of a UTF-8 text (a lone surrogate's three-byte form is one character).
std::vector<std::pair<char32_t, std::string_view>> CharactersOf(std::string_view utf8) {
    std::vector<std::pair<char32_t, std::string_view>> characters;
    for (std::size_t k = 0; k < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[k]);
        // The length comes from the lead byte alone, and continuation bytes are only masked, not
        // checked. For "é" (C3 A9) the length is 2 and c is 0x03 << 6 | 0x29 = 0xE9.
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = length == 1   ? b
                     : length == 2 ? (b & 0x1F)
                     : length == 3 ? (b & 0x0F)
                                   : (b & 0x07);
        // A sequence cut short by the end of the text uses the bytes that remain, and substr
        // clamps the view to them.
        for (std::size_t j = 1; j < length && k + j < utf8.size(); ++j) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[k + j]) & 0x3F);
        }
        characters.emplace_back(c, utf8.substr(k, length));
        k += length;
    }
    return characters;
}

// A JSON number's text as a variant shows it: an integer in decimal, a double in its shortest
// form.
std::string NumberText(const Value& value) {
    return value.kind == Value::Kind::Integer ? std::to_string(value.integer)
                                              : json::ShortestNumberText(value.number);
}

// A double that the JSON writer keeps as an integer: a whole number a double holds exactly.
Value NumberValue(double d) {
    // 2^53 is the largest magnitude below which every whole number is exact in a double. So 300.0
    // becomes Integer 300 and is written without a fraction, while 1.5, or a whole number above
    // 2^53, stays a double.
    constexpr double kTwo53 = 9007199254740992.0;
    if (std::trunc(d) == d && std::fabs(d) <= kTwo53) {
        return Value::Integer(static_cast<std::int64_t>(d));
    }
    return Value::Double(d);
}

Value FieldsOf(const ConfigRecordDescriptor& record, const ConfigValues& values) {
    Value fields = Value::Object();
    // Stops at the shorter of the descriptor's fields and the values, so extra values are not
    // written and missing ones are absent from the object.
    for (std::size_t k = 0; k < record.fields.size() && k < values.size(); ++k) {
        const ConfigField& field = record.fields[k];
        switch (field.kind) {
            case ConfigFieldKind::Number:
                // The control's text is read as an integer, and a text ParseStrictInteger does not
                // accept is written as 0.
                fields.Add(field.objectName,
                           NumberValue(static_cast<double>(
                               ParseStrictInteger(values[k].text, 64).value_or(0))));
                break;
            case ConfigFieldKind::Text:
                fields.Add(field.objectName, Value::String(Latin1ToUtf8(values[k].text)));
                break;
            case ConfigFieldKind::CheckBox:
            case ConfigFieldKind::RadioPair:
                fields.Add(field.objectName, Value::Bool(values[k].on));
                break;
        }
    }
    return fields;
}

// One field's value from JSON, as a page's control would hold it; an error names the field.
std::optional<ConfigFieldValue> FieldValue(const ConfigRecordDescriptor& record,
                                           const ConfigField& field, const Value& json,
                                           std::string& error) {
    // Every error of this field starts with the record's title and the field's object name, so the
    // message points to the place in the file.
    const std::string where =
        std::string(record.statusTitle) + ", campo " + std::string(field.objectName);
    ConfigFieldValue value;
    switch (field.kind) {
        case ConfigFieldKind::Number: {
            const double number = json.toDouble();
            // Accepts only a JSON number that is whole and no larger than 1e15 in magnitude. It is
            // then kept as decimal text, as a number control would hold it, so 42.0 becomes "42".
            if (!json.isNumber() || std::floor(number) != number || std::fabs(number) > 1e15) {
                error = where + ": o valor deve ser um número inteiro.";
                return std::nullopt;
            }
            value.text = std::to_string(static_cast<std::int64_t>(number));
            return value;
        }
        case ConfigFieldKind::Text: {
            if (json.kind != Value::Kind::String) {
                error = where + ": o valor deve ser um texto.";
                return std::nullopt;
            }
            // Each code point up to 0xFF becomes one Latin-1 byte. The first code point above that
            // is refused and quoted in its UTF-8 form.
            for (const auto& [c, utf8] : CharactersOf(json.text)) {
                if (c > 0xFF) {
                    error = where + ": caractere fora do conjunto Latin-1: \"" + std::string(utf8) +
                            "\".";
                    return std::nullopt;
                }
                value.text += static_cast<char>(c);
            }
            return value;
        }
        case ConfigFieldKind::CheckBox:
        case ConfigFieldKind::RadioPair:
            if (json.kind != Value::Kind::Bool) {
                error = where + ": o valor deve ser true ou false.";
                return std::nullopt;
            }
            value.on = json.boolean;
            return value;
    }
    return std::nullopt;
}

// What a double becomes as a 32-bit serial number: its whole part, modulo 2^32; zero beyond the
// range of a 64-bit integer.
std::uint32_t SerialOf(double d) {
    // The range check comes before the cast because converting a double outside int64_t range, or
    // NaN, is undefined. Those values give 0 instead.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (!(d > -kTwo63 && d < kTwo63)) {
        return 0;
    }
    // Going through signed and then unsigned 64 bits wraps negative values, so -1.0 becomes
    // 4294967295, and 4294967296.0 becomes 0.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
}

// One record of the list, or the reason it is refused.
std::optional<ProfileRecord> RecordOf(const Value& item, std::set<int>& seen, std::string& error) {
    if (item.kind != Value::Kind::Object) {
        error = "Um item da lista \"records\" não é um registro.";
        return std::nullopt;
    }
    const Value* idValue = item.Find("id");
    if (idValue == nullptr) {
        error = "Um registro do perfil não tem o campo \"id\".";
        return std::nullopt;
    }
    if (!idValue->isNumber()) {
        error =
            "Um registro do perfil tem \"id\" não numérico: " + json::WriteCompact(*idValue) + ".";
        return std::nullopt;
    }
    // Only ids from 0 to 255 are looked up. Anything else, or an id the table does not know, is
    // reported with the id written as it appears in the file.
    const int id = idValue->toInt(-1);
    const ConfigRecordDescriptor* record =
        id >= 0 && id <= 255 ? FindConfigRecord(static_cast<std::uint8_t>(id)) : nullptr;
    if (record == nullptr) {
        error = "Registro desconhecido no perfil: id " + NumberText(*idValue) + ".";
        return std::nullopt;
    }
    // The id is added to the set shared across the records list, so a second record with the same
    // id is refused even when it is otherwise valid.
    if (!seen.insert(id).second) {
        error = "O registro " + std::to_string(id) + " aparece mais de uma vez no perfil.";
        return std::nullopt;
    }
    const std::string title = record->statusTitle;
    const Value* fieldsValue = item.Find("fields");
    // Missing "fields", or "fields" that is not an object, is read as an empty object, so the
    // error names the first descriptor field that is missing.
    const Value fields = fieldsValue != nullptr && fieldsValue->kind == Value::Kind::Object
                             ? *fieldsValue
                             : Value::Object();
    ProfileRecord entry;
    entry.identifier = record->identifier;
    // Values are collected in the descriptor's field order, not in file order, which is the order
    // the pages and CheckProfileRecord use.
    for (const ConfigField& field : record->fields) {
        const Value* given = fields.Find(field.objectName);
        if (given == nullptr) {
            error = title + ": falta o campo " + field.objectName + ".";
            return std::nullopt;
        }
        const auto value = FieldValue(*record, field, *given, error);
        if (!value) {
            return std::nullopt;
        }
        entry.values.push_back(*value);
    }
    std::vector<std::string> keys;
    for (const auto& member : fields.members) {
        keys.push_back(member.first);
    }
    // Unknown keys are checked in sorted order, so the same file always reports the same unknown
    // key, whatever order its keys are in.
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        const bool known =
            std::any_of(record->fields.begin(), record->fields.end(),
                        [&](const ConfigField& field) { return key == field.objectName; });
        if (!known) {
            error = title + ": campo desconhecido " + key + ".";
            return std::nullopt;
        }
    }
    const Value* hex = item.Find("hex");
    if (hex == nullptr) {
        error = title + ": falta o campo \"hex\".";
        return std::nullopt;
    }
    // A "hex" that is not a string is reported the same way as text that is not hex.
    const auto bytes = hex->kind == Value::Kind::String ? ParseHex(hex->text) : std::nullopt;
    if (!bytes) {
        error = title + ": o campo \"hex\" não é hexadecimal.";
        return std::nullopt;
    }
    entry.bytes = *bytes;
    // The descriptor rules, and the agreement between the fields and the hex, are decided by
    // CheckProfileRecord, and its message becomes the record's error.
    if (const auto fault = CheckProfileRecord(*record, entry.values, entry.bytes)) {
        error = *fault;
        return std::nullopt;
    }
    return entry;
}

}  // namespace

std::string ProfileSyntaxErrorText(int line, std::string_view readerText) {
    return "O arquivo não é um perfil válido (linha " + std::to_string(line) + ": " +
           std::string(readerText) + ").";
}

std::string ProfileContentToJson(const ProfileContent& profile) {
    Value root = Value::Object();
    root.Add("format", Value::String(kProfileFormat));
    root.Add("version", Value::Integer(kProfileVersion));
    // modelName and versionText are written beside the numbers for a reader of the file. Loading
    // reads only model, version and serial.
    if (profile.tracker) {
        Value tracker = Value::Object();
        tracker.Add("model", Value::Integer(profile.tracker->model));
        tracker.Add("modelName", Value::String(std::string(NomeModelo(profile.tracker->model))));
        tracker.Add("version", Value::Integer(profile.tracker->version));
        tracker.Add("versionText", Value::String(TextoVersao(profile.tracker->version)));
        tracker.Add("serial", Value::Integer(profile.tracker->serial));
        root.Add("tracker", std::move(tracker));
    }
    if (!profile.readAt.empty()) {
        root.Add("readAt", Value::String(profile.readAt));
    }
    Value records = Value::Array();
    for (const ProfileRecord& entry : profile.records) {
        const ConfigRecordDescriptor* record = FindConfigRecord(entry.identifier);
        // Records whose identifier the table does not know are left out of the file.
        if (record == nullptr) {
            continue;
        }
        Value object = Value::Object();
        object.Add("id", Value::Integer(entry.identifier));
        object.Add("title", Value::String(record->statusTitle));
        object.Add("fields", FieldsOf(*record, entry.values));
        object.Add("hex", Value::String(HexOf(entry.bytes)));
        records.items.push_back(std::move(object));
    }
    root.Add("records", std::move(records));
    return json::WriteIndented(root);
}

ProfileContentLoad ProfileContentFromJson(std::string_view json) {
    ProfileContentLoad load;
    json::ParseResult parse = json::Parse(json);
    // On a syntax error, the reader's error, offset and line are kept next to the message, so a
    // front-end can word the message itself.
    if (!parse.document) {
        load.syntaxError = parse.error;
        load.syntaxOffset = parse.errorOffset;
        load.syntaxLine = LineOf(json, parse.errorOffset);
        load.error = ProfileSyntaxErrorText(load.syntaxLine, json::ParseErrorText(parse.error));
        return load;
    }
    // A reader keeps the last of two equal keys; a profile must not say two things at once.
    if (parse.repeatedKey) {
        load.error = "O perfil tem a chave \"" + parse.repeatedKey->key +
                     "\" mais de uma vez (linha " +
                     std::to_string(LineOf(json, parse.repeatedKey->offset)) + ").";
        return load;
    }
    const Value& root = *parse.document;
    const Value* format = root.Find("format");
    // The root must be an object whose "format" string matches exactly. Anything else gets the
    // same message.
    if (root.kind != Value::Kind::Object || format == nullptr ||
        format->kind != Value::Kind::String || format->text != kProfileFormat) {
        load.error = std::string("O arquivo não é um perfil do Configurador (formato \"") +
                     kProfileFormat + "\" esperado).";
        return load;
    }
    const Value* version = root.Find("version");
    // The version is compared as a double, so 1.0 is accepted as 1. The message shows a numeric
    // version through SixDigitNumberText and anything else as "desconhecida".
    if (version == nullptr || !version->isNumber() || version->toDouble() != kProfileVersion) {
        load.error = "Perfil de versão " +
                     (version != nullptr && version->isNumber()
                          ? json::SixDigitNumberText(version->toDouble())
                          : std::string("desconhecida")) +
                     "; este Configurador lê a versão " + std::to_string(kProfileVersion) + ".";
        return load;
    }
    ProfileContent profile;
    if (const Value* tracker = root.Find("tracker")) {
        const Value none = Value::Object();
        // A "tracker" that is present but not an object still sets the identity, built from an
        // empty object.
        const Value& object = tracker->kind == Value::Kind::Object ? *tracker : none;
        const auto number = [&](const char* key) {
            const Value* value = object.Find(key);
            return value != nullptr ? *value : Value();
        };
        // The casts wrap model and version to one byte, so a model of 300 is stored as 44.
        profile.tracker = TrackerIdentity{static_cast<std::uint8_t>(number("model").toInt(0)),
                                          static_cast<std::uint8_t>(number("version").toInt(0)),
                                          SerialOf(number("serial").toDouble())};
    }
    // A "readAt" that is not a string is ignored, and readAt stays empty.
    if (const Value* readAt = root.Find("readAt");
        readAt != nullptr && readAt->kind == Value::Kind::String) {
        profile.readAt = readAt->text;
    }
    const Value* records = root.Find("records");
    if (records == nullptr || records->kind != Value::Kind::Array) {
        load.error = "O perfil não tem a lista \"records\".";
        return load;
    }
    std::set<int> seen;
    for (const Value& item : records->items) {
        // The first record that fails ends the load with its error and no profile, so a partly
        // valid file loads nothing.
        auto entry = RecordOf(item, seen, load.error);
        if (!entry) {
            return load;
        }
        profile.records.push_back(std::move(*entry));
    }
    load.profile = std::move(profile);
    return load;
}

}  // namespace travo
