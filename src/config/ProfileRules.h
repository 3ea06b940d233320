#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigCodec.h"
#include "config/ConfigRecords.h"
#include "config/PageWorkflow.h"

// A whole configuration (a profile): the records of the tracker with their values, checked with
// exactly the settings pages' own rules, and compared field by field.
namespace travo {

struct ProfileRecord {
    std::uint8_t identifier = 0;
    ConfigValues values;              // in the record's field order
    std::vector<std::uint8_t> bytes;  // the record as the tracker holds it
};

// Where a profile record breaks a rule of the pages: the record's title and the field's caption
// in the message (UTF-8), nothing when it is sound. `bytes` must be the record's encoding of the
// values: a profile's hex is never trusted over its fields.
std::optional<std::string> CheckProfileRecord(const ConfigRecordDescriptor& record,
                                              const ConfigValues& values,
                                              const std::vector<std::uint8_t>& bytes);

// The same check for values alone (a page about to be written or saved); `unencodable` as in
// PageInputs, for texts typed on a page.
std::optional<std::string> CheckRecordValues(
    const ConfigRecordDescriptor& record, const ConfigValues& values,
    const std::vector<std::optional<UnencodableChar>>& unencodable = {});

// Whether a page's record holds anything to save or write: a page never read nor typed into
// holds nothing. `secondSelected` as in PageInputs.
bool HoldsValue(const ConfigRecordDescriptor& record, const ConfigValues& values,
                const std::vector<bool>& secondSelected);

// A field's caption as a technician reads it: the label beside it, or the text of its check box
// or first radio button, without a closing colon (UTF-8).
std::string FieldCaption(const ConfigField& field);

// How a value reads for a technician: a number as typed, a text in quotes, a check box
// "Sim"/"Não", a radio pair the caption of its selected button (UTF-8).
std::string ValueText(const ConfigField& field, const ConfigFieldValue& value);

struct FieldDifference {
    std::uint8_t record = 0;
    std::string caption;  // the record's title, then the field's caption
    std::string profileValue;
    std::string trackerValue;
    bool operator==(const FieldDifference&) const = default;
};

// Where the tracker's record differs from the profile's, field by field (numbers compared as
// numbers, so "060" and "60" agree).
std::vector<FieldDifference> CompareRecord(const ConfigRecordDescriptor& record,
                                           const ConfigValues& profile,
                                           const ConfigValues& tracker);

}  // namespace travo
