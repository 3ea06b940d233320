/*
 * Keeps one fixed-length byte record per known identifier, in a slot array indexed by the
 * identifier's position in kRecordKinds, so IndexOf is the one lookup behind RecordLength, Record,
 * Find and Write. The constructor writes each slot's identifier byte and its defaults. After that,
 * only Write (whole records sent by frame) and SetApn (the three APN texts) change the contents,
 * and both pass the new record to the observer through Stored.
 */
#include "emulator/SettingsStore.h"

#include <algorithm>
#include <initializer_list>

#include "link/ByteOrder.h"

namespace travo::emu {
namespace {

// Index of the identifier in kRecordKinds; kRecordKinds.size() when unknown.
std::size_t IndexOf(std::uint8_t id) {
    for (std::size_t k = 0; k < kRecordKinds.size(); ++k) {
        if (kRecordKinds[k].id == id) {
            return k;
        }
    }
    return kRecordKinds.size();
}

// Zeroes the whole 31-byte area before copying, so a shorter text replacing a longer one leaves no
// old bytes behind; the text must fit in the area.
void PutText(std::uint8_t* area, std::string_view text) {
    std::fill(area, area + kApnAreaSize, std::uint8_t{0});
    std::copy(text.begin(), text.end(), area);
}

}  // namespace

std::size_t RecordLength(std::uint8_t id) {
    const std::size_t index = IndexOf(id);
    return index < kRecordKinds.size() ? kRecordKinds[index].length : 0;
}

std::string RecordLine(std::span<const std::uint8_t> record) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line = "record ";
    // The identifier appears in decimal and again as the first hex pair: record {7, 1, 0, 0} gives
    // "record 7 07010000", and an empty span gives "record ? ".
    line += record.empty() ? std::string("?") : std::to_string(record[0]);
    line += ' ';
    for (const std::uint8_t byte : record) {
        line += kHex[byte >> 4];
        line += kHex[byte & 0x0F];
    }
    return line;
}

SettingsStore::SettingsStore() {
    for (std::size_t k = 0; k < kRecordKinds.size(); ++k) {
        records_[k][0] = kRecordKinds[k].id;
    }

    // Position messages every 60 s with the ignition on, 120 s with it off, every 500 m and
    // every hour in sleep mode, which starts after 300 s.
    std::uint8_t* position = Find(kRecordPositionInterval)->data();
    // Offsets start at 1 because byte 0 is the identifier; the five big-endian words fill bytes 1
    // to 20 of the 21-byte record.
    PutU32BE(position + 1, 60);
    PutU32BE(position + 5, 120);
    PutU32BE(position + 9, 300);
    PutU32BE(position + 13, 500);
    PutU32BE(position + 17, 3600);

    std::uint8_t* apn = Find(kRecordApn)->data();
    PutText(apn + kApnOffset, "zap.vivo.com.br");
    PutText(apn + kApnUserOffset, "vivo");
    PutText(apn + kApnPasswordOffset, "vivo");

    // 123456 m, the two fixed words 1 and 1, enabled.
    std::uint8_t* odometer = Find(kRecordOdometer)->data();
    PutU32BE(odometer + 1, 123456);
    PutU16BE(odometer + 5, 1);
    PutU16BE(odometer + 7, 1);
    odometer[9] = 1;

    // Enabled, two reserved zero bytes, 30 s above 110 km/h.
    std::uint8_t* speeding = Find(kRecordSpeeding)->data();
    speeding[1] = 1;
    PutU16BE(speeding + 4, 30);
    PutU16BE(speeding + 6, 110);

    // Enabled, fixed zero word.
    Find(kRecordSleep)->at(1) = 1;

    // Both detections on, thresholds 12 and 15.
    std::uint8_t* acceleration = Find(kRecordAcceleration)->data();
    acceleration[1] = 1;
    acceleration[2] = 1;
    acceleration[3] = 12;
    acceleration[4] = 15;

    // Progressive (0), only below 20 km/h, phases of 10, 20 ... 70 s.
    std::uint8_t* blocking = Find(kRecordBlocking)->data();
    blocking[1] = 0;
    blocking[2] = 1;
    PutU16BE(blocking + 3, 20);
    // Phase k (0 to 6) gets 10*(k+1) seconds in bytes 5 to 11, which end the 12-byte record.
    for (std::size_t phase = 0; phase < 7; ++phase) {
        blocking[5 + phase] = static_cast<std::uint8_t>(10 * (phase + 1));
    }

    // Enabled, 45 degrees.
    std::uint8_t* curve = Find(kRecordCurve)->data();
    curve[1] = 1;
    PutU16BE(curve + 2, 45);

    // The configurable APN and the built-in ones.
    Find(kRecordApnMode)->at(1) = 0x1A;
}

std::span<const std::uint8_t> SettingsStore::Record(std::uint8_t id) const {
    const std::size_t index = IndexOf(id);
    if (index == kRecordKinds.size()) {
        return {};
    }
    return std::span<const std::uint8_t>(records_[index].data(), kRecordKinds[index].length);
}

WriteOutcome SettingsStore::Write(std::span<const std::uint8_t> record) {
    // The known-identifier test comes first so that an empty span is never indexed; an identifier
    // RecordLength does not know gives UnknownRecord rather than WrongLength.
    if (record.empty() || RecordLength(record[0]) == 0) {
        return WriteOutcome::UnknownRecord;
    }
    const std::uint8_t id = record[0];
    if (record.size() != RecordLength(id)) {
        return WriteOutcome::WrongLength;
    }
    // The APN record is refused only after its length has matched, so an APN write of the wrong
    // length reports WrongLength.
    if (id == kRecordApn) {
        return WriteOutcome::ReadOnly;
    }
    // A frame replaces the whole record, its identifier byte included, and the observer then sees
    // the new contents.
    std::copy(record.begin(), record.end(), Find(id)->begin());
    Stored(id);
    return WriteOutcome::Stored;
}

bool SettingsStore::SetApn(const ApnSettings& settings) {
    if (settings.apn.empty()) {
        return false;
    }
    // Every text is checked before any is written, so a rejected call leaves all three areas
    // unchanged.
    for (const std::string_view text : {settings.apn, settings.user, settings.password}) {
        if (text.size() > kApnTextMax) {
            return false;
        }
    }
    std::uint8_t* apn = Find(kRecordApn)->data();
    PutText(apn + kApnOffset, settings.apn);
    PutText(apn + kApnUserOffset, settings.user);
    PutText(apn + kApnPasswordOffset, settings.password);
    Stored(kRecordApn);
    return true;
}

SettingsStore::Slot* SettingsStore::Find(std::uint8_t id) {
    const std::size_t index = IndexOf(id);
    return index < records_.size() ? &records_[index] : nullptr;
}

void SettingsStore::Stored(std::uint8_t id) {
    if (observer_ != nullptr) {
        observer_->OnRecordStored(Record(id));
    }
}

}  // namespace travo::emu
