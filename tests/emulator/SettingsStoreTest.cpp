/*
 * Tests the SettingsStore on its own: the default records it starts with, which identifiers hold
 * records, frame writes with their outcomes and observer reports, the APN setter, and the text
 * line a record prints as. Expected bytes come from the hand-written vectors in SettingsVectors.h,
 * and each case uses a fresh store with a RecordingObserver, so a refusal can be shown to change
 * no record and report nothing.
 */
#include "emulator/SettingsStore.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "SettingsVectors.h"

namespace travo::emu::test {
namespace {

Bytes Copy(std::span<const std::uint8_t> record) {
    return Bytes(record.begin(), record.end());
}

// Every record of the store, in identifier order.
std::vector<Bytes> Snapshot(const SettingsStore& store) {
    // Takes only the identifiers from DefaultRecords, so the result lines up entry by entry with
    // DefaultSnapshot.
    std::vector<Bytes> records;
    for (const auto& d : DefaultRecords()) {
        records.push_back(Copy(store.Record(d.id)));
    }
    return records;
}

std::vector<Bytes> DefaultSnapshot() {
    std::vector<Bytes> records;
    for (const auto& d : DefaultRecords()) {
        records.push_back(d.bytes);
    }
    return records;
}

struct RecordingObserver final : RecordObserver {
    std::vector<Bytes> stored;
    void OnRecordStored(std::span<const std::uint8_t> record) override {
        stored.push_back(Copy(record));
    }
};

TEST(SettingsStoreTest, StartsWithTheDefaultRecords) {
    const SettingsStore store;
    for (const auto& d : DefaultRecords()) {
        SCOPED_TRACE(int{d.id});
        EXPECT_EQ(Copy(store.Record(d.id)), d.bytes);
        EXPECT_EQ(RecordLength(d.id), d.bytes.size());
    }
}

TEST(SettingsStoreTest, OnlyTheNineKnownIdentifiersHaveRecords) {
    const std::set<int> known = {2, 4, 5, 6, 7, 11, 12, 13, 33};
    const SettingsStore store;
    // Covers every possible identifier byte: unknown ones give an empty record and a RecordLength
    // of 0, known ones start with their own identifier.
    for (int id = 0; id <= 255; ++id) {
        SCOPED_TRACE(id);
        const auto record = store.Record(static_cast<std::uint8_t>(id));
        EXPECT_EQ(!record.empty(), known.count(id) == 1);
        EXPECT_EQ(RecordLength(static_cast<std::uint8_t>(id)), record.size());
        if (!record.empty()) {
            EXPECT_EQ(record[0], id);
        }
    }
}

TEST(SettingsStoreTest, WriteOfEveryWritableRecordIsStoredAndReported) {
    for (const auto& n : NewRecords()) {
        SCOPED_TRACE(int{n.id});
        SettingsStore store;
        RecordingObserver observer;
        store.SetObserver(&observer);
        ASSERT_EQ(store.Write(n.bytes), WriteOutcome::Stored);
        EXPECT_EQ(Copy(store.Record(n.id)), n.bytes);
        EXPECT_EQ(observer.stored, std::vector<Bytes>{n.bytes});
        // The other records are as they were.
        for (const auto& d : DefaultRecords()) {
            if (d.id != n.id) {
                EXPECT_EQ(Copy(store.Record(d.id)), d.bytes) << int{d.id};
            }
        }
    }
}

// The store reports every stored write, even when the bytes equal what it already holds.
TEST(SettingsStoreTest, WritingTheSameBytesAgainIsReportedAgain) {
    SettingsStore store;
    RecordingObserver observer;
    store.SetObserver(&observer);
    const Bytes sleep = ParseHex("07 01 0000");
    EXPECT_EQ(store.Write(sleep), WriteOutcome::Stored);
    EXPECT_EQ(store.Write(sleep), WriteOutcome::Stored);
    EXPECT_EQ(observer.stored, (std::vector<Bytes>{sleep, sleep}));
}

TEST(SettingsStoreTest, RefusedWritesChangeNothing) {
    struct Case {
        std::string name;
        Bytes record;
        WriteOutcome outcome;
    };
    // The cases show the order of checks: a known identifier with the wrong length gives
    // WrongLength even for the APN record 4, which gives ReadOnly only at its exact length.
    std::vector<Case> cases = {
        {"nothing", {}, WriteOutcome::UnknownRecord},
        {"unknown id 0", {0}, WriteOutcome::UnknownRecord},
        {"unknown id 3", ParseHex("03 01 0000"), WriteOutcome::UnknownRecord},
        {"unknown id 255", ParseHex("FF 00"), WriteOutcome::UnknownRecord},
        {"APN record, exact length", ApnRecord("a", "", ""), WriteOutcome::ReadOnly},
    };
    for (const auto& d : DefaultRecords()) {
        Bytes shorter = d.bytes;
        shorter.pop_back();
        Bytes longer = d.bytes;
        longer.push_back(0);
        cases.push_back(
            {"id " + std::to_string(d.id) + " one byte short", shorter, WriteOutcome::WrongLength});
        cases.push_back(
            {"id " + std::to_string(d.id) + " one byte long", longer, WriteOutcome::WrongLength});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore store;
        RecordingObserver observer;
        store.SetObserver(&observer);
        EXPECT_EQ(store.Write(c.record), c.outcome);
        // A refused write leaves all nine records at their defaults.
        EXPECT_EQ(Snapshot(store), DefaultSnapshot());
        EXPECT_TRUE(observer.stored.empty());
    }
}

TEST(SettingsStoreTest, SetApnFillsTheZeroPaddedAreas) {
    const std::string thirty(30, 'x');
    struct Case {
        std::string apn, user, password;
    };
    const std::vector<Case> cases = {
        {"a", "", ""},  // shorter than the default: the rest of each area is cleared
        {"a", "", "p"},
        {"a", "u", ""},
        {"internet.claro.com.br", "claro", "claro"},
        {thirty, thirty, thirty},
        {"apn\xE7\xE3o", "usu\xE1rio", "s\xEAnha"},  // Latin-1 bytes as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.apn + "|" + c.user + "|" + c.password);
        SettingsStore store;
        RecordingObserver observer;
        store.SetObserver(&observer);
        ASSERT_TRUE(store.SetApn({c.apn, c.user, c.password}));
        const Bytes expected = ApnRecord(c.apn, c.user, c.password);
        // The helper's own length is checked first, so a wrong expected record fails here rather
        // than in the comparison below.
        ASSERT_EQ(expected.size(), 94u);
        EXPECT_EQ(Copy(store.Record(4)), expected);
        EXPECT_EQ(observer.stored, std::vector<Bytes>{expected});
    }
}

TEST(SettingsStoreTest, SetApnRefusesAnEmptyApnAndOverlongTexts) {
    const std::string over(31, 'y');
    // An empty APN is refused, though empty user and password are accepted; 31 characters in any
    // field is one too many.
    const std::vector<ApnSettings> cases = {
        {"", "u", "p"},
        {over, "", ""},
        {"a", over, ""},
        {"a", "", over},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.apn) + "|" + std::string(c.user) + "|" +
                     std::string(c.password));
        SettingsStore store;
        RecordingObserver observer;
        store.SetObserver(&observer);
        EXPECT_FALSE(store.SetApn(c));
        EXPECT_EQ(Snapshot(store), DefaultSnapshot());
        EXPECT_TRUE(observer.stored.empty());
    }
}

TEST(SettingsStoreTest, RecordLineIsTheIdentifierAndUpperCaseHex) {
    struct Case {
        Bytes record;
        std::string line;
    };
    // The identifier is printed in decimal and the bytes as upper-case hex without spaces,
    // whatever they hold: 255 prints although the store has no such record, and lower-case input
    // comes out upper case.
    const std::vector<Case> cases = {
        {ParseHex("07010000"), "record 7 07010000"},
        {ParseHex("0B01010C0F"), "record 11 0B01010C0F"},
        {ParseHex("21 1A"), "record 33 211A"},
        {ParseHex("0D 00 0168"), "record 13 0D000168"},
        {ParseHex("FF ab"), "record 255 FFAB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordLine(c.record), c.line);
    }
    const std::string apn = RecordLine(ApnRecord("zap.vivo.com.br", "vivo", "vivo"));
    // The first 41 characters are the 9-character prefix and 32 hex digits for the record's first
    // 16 bytes.
    EXPECT_EQ(apn.substr(0, 41), "record 4 047A61702E7669766F2E636F6D2E6272");
    // 9 prefix characters plus two hex digits for each of the 94 bytes: 197 in all.
    EXPECT_EQ(apn.size(), std::string("record 4 ").size() + 2 * 94);
}

}  // namespace
}  // namespace travo::emu::test
