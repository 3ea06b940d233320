/*
 * Checks and compares profile records with the settings pages' own validation. CheckRecordValues
 * reports the first rule a record's values break, as a message naming the record's title and the
 * field's caption. CheckProfileRecord runs the same check and then re-encodes the values,
 * requiring an exact match with the stored bytes. HoldsValue tells whether a page has anything
 * worth saving or writing. CompareRecord pairs profile and tracker values field by field and
 * renders each difference with FieldCaption and ValueText. No state is kept; every function works
 * only on the descriptor and values passed in.
 */
#include "config/ProfileRules.h"

#include "config/PageWorkflow.h"

namespace travo {
namespace {

// Builds the prefix every field-specific message starts with: the record's status title, then ",
// campo" and the field's caption in quotes.
std::string Where(const ConfigRecordDescriptor& record, const ConfigField& field) {
    return std::string(record.statusTitle) + ", campo \"" + FieldCaption(field) + "\"";
}

}  // namespace

std::string FieldCaption(const ConfigField& field) {
    // An empty label (first character NUL) falls back to optionText, where check boxes and radio
    // pairs carry their text; field.caption is dereferenced, so it must never be null.
    std::string caption = *field.caption != '\0' ? field.caption : field.optionText;
    // Only one closing colon is dropped, so "Intervalo:" reads "Intervalo"; the empty test keeps
    // back() off an empty string.
    if (!caption.empty() && caption.back() == ':') {
        caption.pop_back();
    }
    return caption;
}

std::optional<std::string> CheckRecordValues(
    const ConfigRecordDescriptor& record, const ConfigValues& values,
    const std::vector<std::optional<UnencodableChar>>& unencodable) {
    // Runs before validation because ValidateConfigPage and the length loop below index values by
    // field position.
    if (values.size() != record.fields.size()) {
        return std::string(record.statusTitle) + ": número de campos errado.";
    }
    // Only the first failing field is reported, at index check.field.
    const ConfigValidation check = ValidateConfigPage(record, values);
    if (!check.valid()) {
        const ConfigField& field = record.fields[check.field];
        // Only a non-integer gets its own message, quoting the typed text; every other invalid
        // outcome reads as out of range, with the field's minimum and maximum, e.g. "(1 a 3600)".
        if (check.outcome == ConfigValidation::Outcome::NotAnInteger) {
            return Where(record, field) + ": \"" + values[check.field].text +
                   "\" não é um número inteiro.";
        }
        return Where(record, field) + ": valor fora da faixa especificada (" +
               std::to_string(field.minimum) + " a " + std::to_string(field.maximum) + ").";
    }
    // Only the APN record gets the extra APN rules, which are the only step that uses
    // `unencodable`.
    if (record.identifier == kApnRecord) {
        if (const auto fault = CheckApnFields(record, values, unencodable)) {
            return std::string(record.statusTitle) + ": " + fault->message;
        }
    }
    // A typedLimit of 0 means no limit. size() counts bytes, so with a limit of 20 a 21-byte text
    // gives "mais de 20 caracteres."
    for (std::size_t k = 0; k < record.fields.size(); ++k) {
        const ConfigField& field = record.fields[k];
        if (field.kind == ConfigFieldKind::Text && values[k].text.size() > field.typedLimit &&
            field.typedLimit != 0) {
            return Where(record, field) + ": mais de " + std::to_string(field.typedLimit) +
                   " caracteres.";
        }
    }
    return std::nullopt;
}

bool HoldsValue(const ConfigRecordDescriptor& record, const ConfigValues& values,
                const std::vector<bool>& secondSelected) {
    // Stops at the shorter of fields and values. It returns true at the first field holding
    // something, and false when there are no fields or nothing is set.
    for (std::size_t k = 0; k < record.fields.size() && k < values.size(); ++k) {
        switch (record.fields[k].kind) {
            case ConfigFieldKind::Number:
            case ConfigFieldKind::Text:
                if (!values[k].text.empty()) {
                    return true;
                }
                break;
            case ConfigFieldKind::CheckBox:
            case ConfigFieldKind::RadioPair:
                // A check box or radio pair counts when it is on, or when its second option is
                // selected. An index past the end of secondSelected counts as not selected.
                if (values[k].on || (k < secondSelected.size() && secondSelected[k])) {
                    return true;
                }
                break;
        }
    }
    return false;
}

std::optional<std::string> CheckProfileRecord(const ConfigRecordDescriptor& record,
                                              const ConfigValues& values,
                                              const std::vector<std::uint8_t>& bytes) {
    // The value check runs first, so a bad field's message wins over a byte mismatch.
    if (auto fault = CheckRecordValues(record, values)) {
        return fault;
    }
    // A failed encoding, a different length or any differing byte all give the same message. The
    // length test comes first, so std::equal never reads past encoded->length.
    const auto encoded = EncodeRecordBytes(record, values);
    if (!encoded || bytes.size() != encoded->length ||
        !std::equal(bytes.begin(), bytes.end(), encoded->bytes.begin())) {
        return std::string(record.statusTitle) +
               ": os bytes do registro não correspondem aos valores dos campos.";
    }
    return std::nullopt;
}

std::string ValueText(const ConfigField& field, const ConfigFieldValue& value) {
    switch (field.kind) {
        case ConfigFieldKind::Number:
            return value.text;
        case ConfigFieldKind::Text:
            return "\"" + value.text + "\"";
        case ConfigFieldKind::CheckBox:
            return value.on ? "Sim" : "Não";
        case ConfigFieldKind::RadioPair:
            // A radio pair shows its first button's caption when on, and the second's when off.
            return value.on ? field.optionText : field.otherText;
    }
    // Reached only when the kind holds a value outside the enumerators; the result is then an
    // empty text.
    return {};
}

std::vector<FieldDifference> CompareRecord(const ConfigRecordDescriptor& record,
                                           const ConfigValues& profile,
                                           const ConfigValues& tracker) {
    std::vector<FieldDifference> differences;
    for (std::size_t k = 0; k < record.fields.size(); ++k) {
        const ConfigField& field = record.fields[k];
        // A value missing from either side compares as a default-constructed ConfigFieldValue, so
        // a shorter vector differs only where the other side holds a non-default value.
        const ConfigFieldValue mine = k < profile.size() ? profile[k] : ConfigFieldValue{};
        const ConfigFieldValue theirs = k < tracker.size() ? tracker[k] : ConfigFieldValue{};
        bool same = false;
        switch (field.kind) {
            case ConfigFieldKind::Number:
                // Compares the results of ParseStrictInteger rather than the texts, so texts that
                // parse to the same result agree.
                same = ParseStrictInteger(mine.text, 64) == ParseStrictInteger(theirs.text, 64);
                break;
            case ConfigFieldKind::Text:
                same = mine.text == theirs.text;
                break;
            case ConfigFieldKind::CheckBox:
            case ConfigFieldKind::RadioPair:
                same = mine.on == theirs.on;
                break;
        }
        if (!same) {
            // Differences keep the field order, each carrying the record's identifier, "title /
            // caption" and both values as ValueText renders them.
            differences.push_back({record.identifier,
                                   std::string(record.statusTitle) + " / " + FieldCaption(field),
                                   ValueText(field, mine), ValueText(field, theirs)});
        }
    }
    return differences;
}

}  // namespace travo
