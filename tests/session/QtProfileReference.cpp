// The profile file's reader and writer as they were on QJsonDocument, kept word for word as the
// reference the shared format is held to: the same bytes written, the same files accepted, the
// same messages for those refused.
#include "QtProfileReference.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <set>

#include "connection/DisplayTexts.h"
#include "serial/Utf8Text.h"

namespace travo::reference {

namespace {

// Value of one hex digit in either case, or -1 for any other character.
int HexDigit(char c) {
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

// Reads the string whose opening quote is at `at`; leaves `at` past its closing quote.
QString ReadString(const QByteArray& json, qsizetype& at) {
    QByteArray utf8;
    QString text;
    const auto flush = [&] {
        text += QString::fromUtf8(utf8);
        utf8.clear();
    };
    for (++at; at < json.size() && json[at] != '"'; ++at) {
        // A backslash that is the last byte is kept as it is.
        if (json[at] != '\\' || at + 1 >= json.size()) {
            utf8 += json[at];
            continue;
        }
        const char escaped = json[++at];
        switch (escaped) {
            case 'b':
                utf8 += '\b';
                break;
            case 'f':
                utf8 += '\f';
                break;
            case 'n':
                utf8 += '\n';
                break;
            case 'r':
                utf8 += '\r';
                break;
            case 't':
                utf8 += '\t';
                break;
            case 'u': {
                char16_t unit = 0;
                // Takes up to four digits, stopping at the end of the text; any non-hex digit
                // counts as 0. Within OldProfileFromJson the key search runs only after
                // QJsonDocument has accepted the text.
                for (int k = 0; k < 4 && at + 1 < json.size(); ++k) {
                    unit = static_cast<char16_t>(unit * 16 + std::max(HexDigit(json[++at]), 0));
                }
                flush();
                text += QChar(unit);
                break;
            }
            default:
                utf8 += escaped;
                break;  // '"', '\\', '/'
        }
    }
    // Steps over the closing quote, so the caller resumes after the string.
    ++at;
    flush();
    return text;
}

// One entry per open bracket. `object` marks a "{". `expectKey` is set while the next string would
// be a key, that is after "{" and after each comma. `keys` holds the names already met in this
// object only.
struct Level {
    bool object = false;
    bool expectKey = false;
    std::set<QString> keys;
};

}  // namespace

// Scans the bytes, reading each string whole so that brackets, commas and quotes inside it are not
// structure. A string counts as a key only when the innermost level is an object expecting one; a
// failed insert into that level's set is a repeat. The offset is the byte of the repeated key's
// opening quote: 9 for {"a": 1, "a": 2}.
std::optional<RepeatedJsonKey> OldFindRepeatedJsonKey(const QByteArray& json) {
    std::vector<Level> levels;
    for (qsizetype at = 0; at < json.size();) {
        const char c = json[at];
        if (c == '"') {
            const qsizetype start = at;
            const QString text = ReadString(json, at);
            if (!levels.empty() && levels.back().object && levels.back().expectKey) {
                // Cleared after the key, so the value that follows, even a string, is not taken as
                // a key until the next comma.
                levels.back().expectKey = false;
                if (!levels.back().keys.insert(text).second) {
                    return RepeatedJsonKey{text, start};
                }
            }
            continue;
        }
        if (c == '{' || c == '[') {
            levels.push_back({c == '{', c == '{', {}});
        } else if ((c == '}' || c == ']') && !levels.empty()) {
            levels.pop_back();
        } else if (c == ',' && !levels.empty() && levels.back().object) {
            levels.back().expectKey = true;
        }
        ++at;
    }
    return std::nullopt;
}

namespace {

// Two upper-case digits per byte with one space between: {0x0D, 0x01, 0x00, 0x5A} gives "0D 01 00
// 5A".
QString HexOf(const std::vector<std::uint8_t>& bytes) {
    QString hex;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        hex += QStringLiteral("%1%2")
                   .arg(k == 0 ? QString() : QStringLiteral(" "))
                   .arg(bytes[k], 2, 16, QLatin1Char('0'))
                   .toUpper();
    }
    return hex;
}

// Spaces are removed first, so any spacing, none included, is accepted. What remains must be an
// even count of digits, read two at a time in base 16. An empty text yields an empty byte list,
// not a failure.
std::optional<std::vector<std::uint8_t>> ParseHex(const QString& text) {
    std::vector<std::uint8_t> bytes;
    const QString compact = QString(text).remove(QLatin1Char(' '));
    if (compact.size() % 2 != 0) {
        return std::nullopt;
    }
    for (qsizetype k = 0; k < compact.size(); k += 2) {
        bool ok = false;
        const uint value = compact.mid(k, 2).toUInt(&ok, 16);
        if (!ok) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// The line of a byte offset in the text, counted from 1.
int LineOf(const QByteArray& json, int offset) {
    return 1 + static_cast<int>(json.left(offset).count('\n'));
}

// Pairs fields with values only up to the shorter list, so a record with no values gets an empty
// object. Numbers are stored as doubles, texts as Latin-1 characters, and both switch kinds as
// booleans.
QJsonObject FieldsOf(const ConfigRecordDescriptor& record, const ConfigValues& values) {
    QJsonObject fields;
    for (std::size_t k = 0; k < record.fields.size() && k < values.size(); ++k) {
        const ConfigField& field = record.fields[k];
        const QString key = QString::fromLatin1(field.objectName);
        switch (field.kind) {
            case ConfigFieldKind::Number:
                fields[key] = static_cast<double>(*ParseStrictInteger(values[k].text, 64));
                break;
            case ConfigFieldKind::Text:
                fields[key] = QString::fromLatin1(values[k].text.data(),
                                                  static_cast<qsizetype>(values[k].text.size()));
                break;
            case ConfigFieldKind::CheckBox:
            case ConfigFieldKind::RadioPair:
                fields[key] = values[k].on;
                break;
        }
    }
    return fields;
}

// One field's value from JSON, as a page's control would hold it; an error names the field.
std::optional<ConfigFieldValue> FieldValue(const ConfigRecordDescriptor& record,
                                           const ConfigField& field, const QJsonValue& json,
                                           QString& error) {
    // Message prefix such as "CONFIGURAÇÃO DETECÇÃO DE CURVA, campo CfgDetectarCurvaValor".
    const QString where =
        QStringLiteral("%1, campo %2")
            .arg(QString::fromUtf8(record.statusTitle), QString::fromLatin1(field.objectName));
    ConfigFieldValue value;
    switch (field.kind) {
        case ConfigFieldKind::Number: {
            // A non-number reads as NaN. The value must be a JSON number with no fraction and no
            // larger than 1e15 in size, so 90.0 and 9e1 pass, while 90.5, 1e16 and the text "90"
            // are refused. The field's own range is not checked here.
            const double number = json.toDouble(std::nan(""));
            if (!json.isDouble() || std::floor(number) != number || std::fabs(number) > 1e15) {
                error = where + QStringLiteral(": o valor deve ser um número inteiro.");
                return std::nullopt;
            }
            // The value is kept as plain decimal text: 90.0 and 9e1 both become "90".
            value.text = std::to_string(static_cast<std::int64_t>(number));
            return value;
        }
        case ConfigFieldKind::Text: {
            if (!json.isString()) {
                error = where + QStringLiteral(": o valor deve ser um texto.");
                return std::nullopt;
            }
            const QString text = json.toString();
            for (const QChar c : text) {
                if (c.unicode() > 0xFF) {
                    error = where +
                            QStringLiteral(": caractere fora do conjunto Latin-1: \"%1\".").arg(c);
                    return std::nullopt;
                }
            }
            value.text = text.toLatin1().toStdString();
            return value;
        }
        case ConfigFieldKind::CheckBox:
        case ConfigFieldKind::RadioPair:
            if (!json.isBool()) {
                error = where + QStringLiteral(": o valor deve ser true ou false.");
                return std::nullopt;
            }
            value.on = json.toBool();
            return value;
    }
    // Reached only for a kind outside the four handled above.
    return std::nullopt;
}

}  // namespace

// QJsonObject keeps its keys sorted, so the output lists keys alphabetically whatever order they
// are assigned in; the document is written indented. Records whose identifier has no table entry
// are skipped.
QByteArray OldProfileToJson(const ProfileDocument& profile) {
    QJsonObject root;
    root[QStringLiteral("format")] = QString::fromLatin1(kProfileFormat);
    root[QStringLiteral("version")] = kProfileVersion;
    if (profile.tracker) {
        QJsonObject tracker;
        tracker[QStringLiteral("model")] = profile.tracker->model;
        tracker[QStringLiteral("modelName")] =
            QString::fromUtf8(NomeModelo(profile.tracker->model));
        tracker[QStringLiteral("version")] = profile.tracker->version;
        tracker[QStringLiteral("versionText")] = Utf8(TextoVersao(profile.tracker->version));
        // Any 32-bit serial, up to 0xFFFFFFFF, fits a double exactly.
        tracker[QStringLiteral("serial")] = static_cast<double>(profile.tracker->serial);
        root[QStringLiteral("tracker")] = tracker;
    }
    // An empty readAt leaves the key out.
    if (!profile.readAt.isEmpty()) {
        root[QStringLiteral("readAt")] = profile.readAt;
    }
    QJsonArray records;
    for (const ProfileRecord& entry : profile.records) {
        const ConfigRecordDescriptor* record = FindConfigRecord(entry.identifier);
        if (record == nullptr) {
            continue;
        }
        QJsonObject object;
        object[QStringLiteral("id")] = entry.identifier;
        object[QStringLiteral("title")] = QString::fromUtf8(record->statusTitle);
        object[QStringLiteral("fields")] = FieldsOf(*record, entry.values);
        object[QStringLiteral("hex")] = HexOf(entry.bytes);
        records.append(object);
    }
    root[QStringLiteral("records")] = records;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The checks run in a fixed order, and the first failure returns its message with no profile:
// syntax, repeated keys, format, version, tracker, then records. Within each record the order is:
// object, id present, numeric, known, not seen before, every field present and valid, no unknown
// field, hex present and readable, and last, agreement of bytes and values.
ProfileLoad OldProfileFromJson(const QByteArray& json) {
    ProfileLoad load;
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    // The line comes from the parser's byte offset, and the cause from the framework's error text,
    // which follows any installed translation.
    if (parse.error != QJsonParseError::NoError) {
        load.error = QStringLiteral("O arquivo não é um perfil válido (linha %1: %2).")
                         .arg(LineOf(json, parse.offset))
                         .arg(parse.errorString());
        return load;
    }
    // The reader keeps the last of two equal keys; a profile must not say two things at once.
    if (const auto repeated = OldFindRepeatedJsonKey(json)) {
        load.error = QStringLiteral("O perfil tem a chave \"%1\" mais de uma vez (linha %2).")
                         .arg(repeated->key)
                         .arg(LineOf(json, static_cast<int>(repeated->offset)));
        return load;
    }
    // A root that is not an object gives an empty object here, so it fails the format check with
    // the same message.
    const QJsonObject root = document.object();
    if (!document.isObject() ||
        root.value(QStringLiteral("format")).toString() != QLatin1String(kProfileFormat)) {
        load.error = QStringLiteral(
                         "O arquivo não é um perfil do Configurador (formato \"%1\" "
                         "esperado).")
                         .arg(QString::fromLatin1(kProfileFormat));
        return load;
    }
    const QJsonValue version = root.value(QStringLiteral("version"));
    // The version is compared as a double, so 1.0 and 1e0 pass as 1. Other versions are shown with
    // QString::number's default of six significant digits, so 1234567 reads "1.23457e+06".
    if (!version.isDouble() || version.toDouble() != kProfileVersion) {
        load.error = QStringLiteral("Perfil de versão %1; este Configurador lê a versão %2.")
                         .arg(version.isDouble() ? QString::number(version.toDouble())
                                                 : QStringLiteral("desconhecida"))
                         .arg(kProfileVersion);
        return load;
    }
    ProfileDocument profile;
    // The tracker is read leniently: a non-object gives zeros, and model and version are narrowed
    // to eight bits, so a model of 317 comes back as 61.
    if (root.contains(QStringLiteral("tracker"))) {
        const QJsonObject tracker = root.value(QStringLiteral("tracker")).toObject();
        profile.tracker = TrackerIdentity{
            static_cast<std::uint8_t>(tracker.value(QStringLiteral("model")).toInt()),
            static_cast<std::uint8_t>(tracker.value(QStringLiteral("version")).toInt()),
            static_cast<std::uint32_t>(tracker.value(QStringLiteral("serial")).toDouble())};
    }
    // A readAt that is absent or not a string becomes empty.
    profile.readAt = root.value(QStringLiteral("readAt")).toString();
    const QJsonValue records = root.value(QStringLiteral("records"));
    if (!records.isArray()) {
        load.error = QStringLiteral("O perfil não tem a lista \"records\".");
        return load;
    }
    std::set<int> seen;
    for (const QJsonValue& item : records.toArray()) {
        // Converted before the check, which gives an empty object for a non-object; the check
        // looks at the item itself.
        const QJsonObject object = item.toObject();
        if (!item.isObject()) {
            load.error = QStringLiteral("Um item da lista \"records\" não é um registro.");
            return load;
        }
        const QJsonValue idValue = object.value(QStringLiteral("id"));
        if (idValue.isUndefined()) {
            load.error = QStringLiteral("Um registro do perfil não tem o campo \"id\".");
            return load;
        }
        if (!idValue.isDouble()) {
            // Writes the id as JSON by wrapping it in a one-item array and dropping the brackets.
            // The text "13" shows quoted, and true shows as true.
            load.error = QStringLiteral("Um registro do perfil tem \"id\" não numérico: %1.")
                             .arg(QString::fromUtf8(QJsonDocument(QJsonArray{idValue})
                                                        .toJson(QJsonDocument::Compact)
                                                        .chopped(1)
                                                        .mid(1)));
            return load;
        }
        // Ids outside 0 to 255 find no record and are reported as unknown, with the id printed
        // from its JSON value.
        const int id = idValue.toInt(-1);
        const ConfigRecordDescriptor* record =
            id >= 0 && id <= 255 ? FindConfigRecord(static_cast<std::uint8_t>(id)) : nullptr;
        if (record == nullptr) {
            load.error = QStringLiteral("Registro desconhecido no perfil: id %1.")
                             .arg(object.value(QStringLiteral("id")).toVariant().toString());
            return load;
        }
        // Each record id may appear once, so a second 4 or 13 is refused.
        if (!seen.insert(id).second) {
            load.error = QStringLiteral("O registro %1 aparece mais de uma vez no perfil.").arg(id);
            return load;
        }
        // An absent or non-object "fields" reads as empty, so the first field is reported missing.
        const QJsonObject fields = object.value(QStringLiteral("fields")).toObject();
        ProfileRecord entry;
        entry.identifier = record->identifier;
        // Fields are checked in the table's order, which decides which missing or bad field is
        // named first.
        for (const ConfigField& field : record->fields) {
            const QString key = QString::fromLatin1(field.objectName);
            if (!fields.contains(key)) {
                load.error = QStringLiteral("%1: falta o campo %2.")
                                 .arg(QString::fromUtf8(record->statusTitle), key);
                return load;
            }
            const auto value = FieldValue(*record, field, fields.value(key), load.error);
            if (!value) {
                return load;
            }
            entry.values.push_back(*value);
        }
        // Unknown keys are looked for only once every known field is valid. They are met in sorted
        // order, which decides which one is named.
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            bool known = false;
            for (const ConfigField& field : record->fields) {
                known = known || it.key() == QLatin1String(field.objectName);
            }
            if (!known) {
                load.error = QStringLiteral("%1: campo desconhecido %2.")
                                 .arg(QString::fromUtf8(record->statusTitle), it.key());
                return load;
            }
        }
        const QJsonValue hex = object.value(QStringLiteral("hex"));
        // Only an absent key counts as missing; a null "hex" goes on and is refused as not
        // hexadecimal.
        if (hex.isUndefined()) {
            load.error = QStringLiteral("%1: falta o campo \"hex\".")
                             .arg(QString::fromUtf8(record->statusTitle));
            return load;
        }
        // On a non-string, ParseHex reads an empty text and succeeds, hence the separate isString
        // check.
        const auto bytes = ParseHex(hex.toString());
        if (!hex.isString() || !bytes) {
            load.error = QStringLiteral("%1: o campo \"hex\" não é hexadecimal.")
                             .arg(QString::fromUtf8(record->statusTitle));
            return load;
        }
        entry.bytes = *bytes;
        // Any fault from CheckProfileRecord ends the load. A hex that disagrees with the fields,
        // such as 5B in place of 5A, is refused here.
        if (const auto fault = CheckProfileRecord(*record, entry.values, entry.bytes)) {
            load.error = Utf8(*fault);
            return load;
        }
        profile.records.push_back(std::move(entry));
    }
    // The profile is set only once every record has passed, and the error stays empty.
    load.profile = std::move(profile);
    return load;
}

}  // namespace travo::reference
