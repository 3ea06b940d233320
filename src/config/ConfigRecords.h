#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The tracker's configuration records and the pages of the main window that show them, as
// data. Validation, encoding, decoding and the pages' widgets are all built from these tables.
// Texts here (captions, hints, titles) are UTF-8 for the windows; nothing of them goes on the
// wire.
namespace travo {

enum class ConfigFieldKind : std::uint8_t {
    Number,     // edit field holding an unsigned big-endian integer of `width` bytes
    Text,       // edit field holding single-byte characters, ended by a zero byte
    CheckBox,   // one byte: `onValue` when ticked, 0 otherwise
    RadioPair,  // one byte: `onValue` when the first button is selected, 0 otherwise
};

struct ConfigField {
    ConfigFieldKind kind = ConfigFieldKind::Number;
    // The edit field, the check box, or the radio pair's first button (the one that stands for
    // `onValue`).
    const char* objectName = "";
    const char* caption = "";  // label to the left of the control; "" for none
    const char* hint = "";     // blue bold label to the right of the control; "" for none
    std::uint8_t offset = 0;
    std::uint8_t width = 1;  // bytes in the record
    // Numbers: the inclusive range a typed value must lie in, and the width in bits of the
    // signed conversion of the typed text (64 for 4-byte fields, 32 for the others).
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::uint8_t conversionBits = 32;
    // Edit fields: how many characters the user may type; 0 for no limit. Values read from the
    // tracker are shown whole.
    std::uint8_t typedLimit = 0;
    // Check boxes and radio pairs.
    const char* optionText = "";  // text of the check box or of the first radio button
    std::uint8_t onValue = 1;     // the byte that ticks the box / selects the first button
    const char* otherName = "";   // radio pairs: the second button
    const char* otherText = "";
    bool sideBySide = false;  // radio pairs: the buttons on one line instead of one above the other
};

// A byte written as a fixed value and not shown on reading.
struct ConstantByte {
    std::uint8_t offset = 0;
    std::uint8_t value = 0;
};

struct ConfigRecordDescriptor {
    std::uint8_t identifier = 0;  // byte 0 of the record
    std::uint8_t length = 0;      // the record's exact length, identifier included
    const char* statusTitle = "";
    std::span<const ConfigField> fields;  // in the order the page shows and validates them
    std::span<const ConstantByte> constants;
    bool writableByFrame = true;  // false: read only (the APN record goes out as a text command)
};

// A page of the tab control shows one record; the SIM card page has two sub-tabs of its own.
struct ConfigSubPage {
    const char* objectName = "";
    const char* caption = "";
    const ConfigRecordDescriptor* record = nullptr;
};

struct ConfigPageDescriptor {
    int number = 0;  // the digit suffix of the page's buttons (BtnLer2, BtnGravar11)
    const char* objectName = "";
    const char* caption = "";
    bool readNeedsDevice = true;   // "Ler Config" first checks that the tracker is identified
    const char* subTabsName = "";  // the notebook holding the sub-tabs, when there are two
    std::span<const ConfigSubPage> subPages;
};

inline constexpr std::size_t kMaxConfigRecordLength = 94;
// The SIM card page's two records: the APN texts (read as a record, written as a text command)
// and the APN mode.
inline constexpr std::uint8_t kApnRecord = 4;
inline constexpr std::uint8_t kApnModeRecord = 33;

// The eight pages in tab order.
std::span<const ConfigPageDescriptor> ConfigPageTable();
const ConfigPageDescriptor* FindConfigPage(int number);
// The nine records; nullptr for an unknown identifier.
const ConfigRecordDescriptor* FindConfigRecord(std::uint8_t identifier);
std::span<const ConfigRecordDescriptor> ConfigRecordTable();

}  // namespace travo
