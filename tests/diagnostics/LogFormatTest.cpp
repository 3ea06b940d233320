/*
 * Checks the byte layout of log files against fixed examples: a 12-byte header, then entries that
 * wrap a payload of at most 256 bytes in a 13-byte frame. ScanLog walks a whole file and reports
 * what kind of file it is, where its readable part ends and how many entries that part holds. The
 * tests cover round trips, every truncation of an entry, every single-bit error and each header
 * verdict.
 */
#include "diagnostics/LogFormat.h"

#include <gtest/gtest.h>

#include "LogTestBytes.h"

namespace travo {
namespace {

using test::Bytes;
using test::LogOf;

// The worked example of docs/log-format.md.
const Bytes kHeader = {0x54, 0x52, 0x41, 0x56, 0x4F, 0x4C, 0x4F, 0x47, 0x00, 0x01, 0x00, 0x00};
// kEntry wraps the 3-byte payload {1, 2, 3}, so it is 3 + 13 = 16 bytes long and its payload
// starts at offset 11.
const Bytes kEntry = {0xA5, 0x00, 0x00, 0x01, 0x74, 0x87, 0x6E, 0x80,
                      0x7B, 0x00, 0x03, 0x01, 0x02, 0x03, 0x2C, 0x12};
// With zero time and no payload the entry is still 13 bytes: the frame alone.
const Bytes kEmptyEntry = {0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xDE};

TEST(LogFormat, HeaderBytes) {
    const LogHeaderBytes header = EncodeLogHeader();
    EXPECT_EQ(Bytes(header.begin(), header.end()), kHeader);
    EXPECT_EQ(CheckLogHeader(kHeader.data(), kHeader.size()), LogHeaderCheck::Ok);
}

TEST(LogFormat, EntryBytes) {
    const Bytes payload = {1, 2, 3};
    LogEntryBytes out;
    const std::size_t size = EncodeLogEntry(1600000000123, payload.data(), payload.size(), out);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)), kEntry);
    EXPECT_EQ(EncodeLogEntry(0, nullptr, 0, out), kEmptyEntry.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 13), kEmptyEntry);

    const LogEntryRead read = ReadLogEntry(kEntry.data(), kEntry.size(), 0);
    ASSERT_EQ(read.check, LogEntryCheck::Ok);
    EXPECT_EQ(read.entry.receivedMs, 1600000000123u);
    EXPECT_EQ(read.entry.length, 3);
    EXPECT_EQ(read.entry.payload, kEntry.data() + 11);
    EXPECT_EQ(read.entry.size, kEntry.size());
}

TEST(LogFormat, PayloadsUpTo256BytesRoundTrip) {
    // Lengths around 160, the size of a status record, and the 256-byte limit itself.
    for (std::size_t length : {0u, 1u, 159u, 160u, 161u, 256u}) {
        Bytes payload(length);
        for (std::size_t k = 0; k < length; ++k) {
            payload[k] = static_cast<std::uint8_t>(k * 7 + 1);
        }
        LogEntryBytes out;
        const std::size_t size = EncodeLogEntry(0xFEDCBA9876543210, payload.data(), length, out);
        ASSERT_EQ(size, length + kLogEntryOverhead);
        const Bytes exact(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
        const LogEntryRead read = ReadLogEntry(exact.data(), exact.size(), 0);
        ASSERT_EQ(read.check, LogEntryCheck::Ok) << length;
        EXPECT_EQ(read.entry.receivedMs, 0xFEDCBA9876543210u);
        EXPECT_EQ(Bytes(read.entry.payload, read.entry.payload + read.entry.length), payload);
    }
    // 257 bytes is one past the limit, and a null payload with a nonzero length is refused; both
    // return 0.
    Bytes tooLong(257, 1);
    LogEntryBytes out;
    EXPECT_EQ(EncodeLogEntry(0, tooLong.data(), tooLong.size(), out), 0u);
    EXPECT_EQ(EncodeLogEntry(0, nullptr, 1, out), 0u);
}

TEST(LogFormat, EveryCutOfAnEntryIsTruncated) {
    // Every cut from 1 to 15 bytes must read as Truncated, never as Corrupt.
    for (std::size_t cut = 1; cut < kEntry.size(); ++cut) {
        // Exactly `cut` bytes on the heap: a read past them is caught by the sanitizer.
        const Bytes prefix(kEntry.begin(), kEntry.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(ReadLogEntry(prefix.data(), prefix.size(), 0).check, LogEntryCheck::Truncated)
            << cut;
    }
    // An offset at or past the end of the data is End, not an error; that is how a reader knows it
    // has taken the last entry.
    EXPECT_EQ(ReadLogEntry(kEntry.data(), kEntry.size(), kEntry.size()).check, LogEntryCheck::End);
    EXPECT_EQ(ReadLogEntry(kEntry.data(), kEntry.size(), kEntry.size() + 5).check,
              LogEntryCheck::End);
}

// Flipping each of the 16 × 8 = 128 bits in turn must never give Ok, whichever field the bit lands
// in.
TEST(LogFormat, EverySingleBitErrorIsCaught) {
    for (std::size_t byte = 0; byte < kEntry.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes spoiled = kEntry;
            spoiled[byte] ^= static_cast<std::uint8_t>(1 << bit);
            EXPECT_NE(ReadLogEntry(spoiled.data(), spoiled.size(), 0).check, LogEntryCheck::Ok)
                << byte << ":" << bit;
        }
    }
    Bytes longLength = kEntry;
    longLength[9] = 0x01;  // 259 bytes announced
    EXPECT_EQ(ReadLogEntry(longLength.data(), longLength.size(), 0).check, LogEntryCheck::Corrupt);
}

// Zero-filled space is Corrupt rather than an empty entry, so it cannot pass for data.
TEST(LogFormat, ZeroFilledBytesAreNotEntries) {
    const Bytes zeros(64, 0);
    EXPECT_EQ(ReadLogEntry(zeros.data(), zeros.size(), 0).check, LogEntryCheck::Corrupt);
}

TEST(LogFormat, HeaderChecks) {
    struct Case {
        Bytes bytes;
        LogHeaderCheck check;
    };
    // Byte 9 is the version: 0 is not a log at all and 2 is a newer version, while byte 11 is
    // ignored by the check.
    Bytes version2 = kHeader;
    version2[9] = 2;
    Bytes version0 = kHeader;
    version0[9] = 0;
    Bytes reserved = kHeader;
    reserved[11] = 7;
    Bytes lowerCase = kHeader;
    lowerCase[0] = 't';
    // Empty input and a header one byte short are NotALog here, whereas ScanLog treats a prefix of
    // the header as an Empty file.
    const Case cases[] = {
        {{}, LogHeaderCheck::NotALog},
        {Bytes(kHeader.begin(), kHeader.end() - 1), LogHeaderCheck::NotALog},
        {Bytes(kHeader.size(), 0), LogHeaderCheck::NotALog},
        {lowerCase, LogHeaderCheck::NotALog},
        {version0, LogHeaderCheck::NotALog},
        {version2, LogHeaderCheck::NewerVersion},
        {reserved, LogHeaderCheck::Ok},
        {kHeader, LogHeaderCheck::Ok},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckLogHeader(c.bytes.data(), c.bytes.size()), c.check) << c.bytes.size();
    }
}

TEST(ScanLog, WhatAnExistingFileHolds) {
    // Each 160-byte entry takes 173 bytes, so in these files the second entry starts at 12 + 173 =
    // 185.
    const Bytes two = LogOf({Bytes(160, 1), Bytes(3, 2)});
    const std::size_t twoSize = two.size();
    Bytes torn = LogOf({Bytes(160, 1), Bytes(3, 2), Bytes(160, 3)});
    // Cutting 5 bytes tears only the third entry; the scan keeps the two whole ones, and validEnd
    // stops where they end.
    torn.resize(torn.size() - 5);
    Bytes damaged = LogOf({Bytes(160, 1), Bytes(3, 2), Bytes(160, 3)});
    damaged[12 + 173 + 11] ^= 0xFF;  // a payload byte of the second entry
    Bytes newer = two;
    newer[9] = 9;

    struct Case {
        const char* what;
        Bytes bytes;
        LogFileKind kind;
        std::size_t validEnd;
        std::size_t entries;
    };
    // Five header bytes count as Empty, but two bytes that do not begin the header are already
    // NotALog; a newer version reports no entries.
    const Case cases[] = {
        {"empty", {}, LogFileKind::Empty, 0, 0},
        {"start of a header", Bytes(kHeader.begin(), kHeader.begin() + 5), LogFileKind::Empty, 0,
         0},
        {"short text", {'h', 'i'}, LogFileKind::NotALog, 0, 0},
        {"text", Bytes(100, 'x'), LogFileKind::NotALog, 0, 0},
        {"header only", kHeader, LogFileKind::Log, 12, 0},
        {"two entries", two, LogFileKind::Log, twoSize, 2},
        {"torn last entry", torn, LogFileKind::Log, twoSize, 2},
        {"damaged", damaged, LogFileKind::Damaged, 12 + 173, 1},
        {"newer", newer, LogFileKind::NewerVersion, 0, 0},
    };
    for (const Case& c : cases) {
        const LogScan scan = ScanLog(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(scan.kind, c.kind) << c.what;
        EXPECT_EQ(scan.validEnd, c.validEnd) << c.what;
        EXPECT_EQ(scan.entries, c.entries) << c.what;
    }
    // damagedAt is the start of the bad entry, 185, not the flipped payload byte at 185 + 11.
    EXPECT_EQ(ScanLog(damaged.data(), damaged.size()).damagedAt, 12u + 173u);
}

}  // namespace
}  // namespace travo
