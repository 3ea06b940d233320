/*
 * Checks LoadImage and LoadImageFile against the hand-made vectors of ImageVectors.h and against
 * images made by BuildImage, loading each into one heap FirmwareImage per test. An accepted image
 * must fill the store, set the header texts and enable Button3. Refusals are grouped by where they
 * stop. Header refusals clear the file information before one message; packet refusals show a
 * second hardware message, disable Button3 and clear afterwards. Each refusal case first loads a
 * good image, so fileValid turning false shows that the refusal itself cleared the store; the
 * scrambler pair and the file-level checks come last.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "ImageVectors.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ImageLoader.h"
#include "firmware/ImageWriter.h"

namespace travo {
namespace {

using test::ImageHeader;
using test::PacketRecord;
using test::TwoPacketImage;

class ImageLoaderTest : public ::testing::Test {
protected:
    // TZ is set to UTC before any load so the date text built from the header's build time does
    // not depend on the machine's zone; tzset makes the C library read the variable again.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    // Copies the result's message list into a vector so whole lists can be compared with EXPECT_EQ
    // and printed on a failure.
    std::vector<std::string_view> Messages(const ImageLoadResult& result) {
        const auto list = result.messageList();
        return {list.begin(), list.end()};
    }

    // The store is about 530 KB: one per test, on the heap.
    std::unique_ptr<FirmwareImage> image_ = std::make_unique<FirmwareImage>();
};

// The model, version, firmware identifier and packet count checked here are the fields ImageHeader
// writes at bytes 8, 9, 12 to 13 and 14 to 15; an accepted load shows no message and leaves the
// file information uncleared.
TEST_F(ImageLoaderTest, OnePacketImageIsAcceptedWithItsHeaderTexts) {
    const auto result = LoadImage(test::OnePacketImage(), *image_);
    EXPECT_TRUE(result.accepted);
    EXPECT_TRUE(image_->fileValid());
    EXPECT_TRUE(result.enableButton3);
    EXPECT_FALSE(result.disableButton3);
    EXPECT_EQ(result.clear, ClearFileInfo::No);
    EXPECT_EQ(result.messageCount, 0u);
    ASSERT_TRUE(result.textsShown);
    EXPECT_EQ(result.texts.model, "TRAVO-VAN");
    EXPECT_EQ(result.texts.version, "V1.02 - (oficial)");
    EXPECT_EQ(result.texts.date, "Quinta 14 de Janeiro de 2021  -  08:25:36\n");
    EXPECT_EQ(result.texts.packets, "Pacotes: 1");
    EXPECT_EQ(image_->packetCount(), 1);
    EXPECT_EQ(image_->firmwareId(), 0xBEEF);
    EXPECT_EQ(image_->version(), 0x12);
    EXPECT_EQ(image_->model(), 37);
}

TEST_F(ImageLoaderTest, TwoPacketImageIsDescrambledIntoTheStore) {
    const auto result = LoadImage(TwoPacketImage(), *image_);
    ASSERT_TRUE(result.accepted);
    EXPECT_EQ(result.texts.packets, "Pacotes: 2");
    EXPECT_EQ(result.packetsDescrambled, 2u);

    const auto first = image_->packetData(0);
    const auto second = image_->packetData(1);
    EXPECT_EQ(
        std::vector<std::uint8_t>(first.begin(), first.end()),
        std::vector<std::uint8_t>(std::begin(test::kPacket1Plain), std::end(test::kPacket1Plain)));
    EXPECT_EQ(
        std::vector<std::uint8_t>(second.begin(), second.end()),
        std::vector<std::uint8_t>(std::begin(test::kPacket2Plain), std::end(test::kPacket2Plain)));
    // Only the data length bytes are descrambled; the rest of each record stays as read.
    const auto raw = TwoPacketImage();
    // For each record, every byte outside the data bytes counted by its length must match the
    // file, including the signature, the length field and the 0x77 filler PacketRecord puts after
    // the data; for record 0, with length 3, only the three data bytes are skipped.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& record = image_->record(i);
        const std::size_t length = image_->dataLength(i);
        // The record's bytes in the raw file lie after the header and i whole records.
        const std::uint8_t* fileRecord = raw.data() + kImageHeaderSize + i * kPacketRecordSize;
        for (std::size_t at = 0; at < kPacketRecordSize; ++at) {
            if (at >= kPacketDataOffset && at < kPacketDataOffset + length) {
                continue;
            }
            EXPECT_EQ(record[at], fileRecord[at]) << "record " << i << " byte " << at;
        }
    }
}

TEST_F(ImageLoaderTest, ModelsWithoutANameAreAcceptedAsErroModelo) {
    // 51 and 56 are accepted models that have no name text, unlike 37.
    for (const std::uint8_t model : {51, 56}) {
        const auto result = LoadImage(test::OnePacketImage(model), *image_);
        EXPECT_TRUE(result.accepted) << int(model);
        EXPECT_EQ(result.texts.model, "Erro Modelo") << int(model);
    }
}

// 300 bytes of 0xEE follow the second record: only the records the header counts are read.
TEST_F(ImageLoaderTest, BytesAfterTheLastRecordDoNotMatter) {
    auto bytes = TwoPacketImage();
    bytes.insert(bytes.end(), 300, 0xEE);
    EXPECT_TRUE(LoadImage(bytes, *image_).accepted);
}

// Header refusals: the file information is cleared, then one message; Button3 is left alone.
struct HeaderRefusal {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string_view message;
    bool textsShown;
};

// Takes the image by value and returns it with one byte changed, so the vector passed in stays as
// it was for the next case.
std::vector<std::uint8_t> WithByte(std::vector<std::uint8_t> bytes, std::size_t at,
                                   std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// Appends one valid one-byte record, so a header that counts zero packets is followed by data that
// could be read.
std::vector<std::uint8_t> WithRecord(std::vector<std::uint8_t> bytes) {
    const auto record = PacketRecord(1, {0xA5});
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

// The header is 28 bytes, so 27 bytes is one short; byte 8 is the model, and bytes 0 and 27 are
// the first byte and the last byte of the two signatures. 2615 is one more than 2614, the packet
// count of the full store loaded below. The texts are shown only for refusals that come after the
// length and model checks.
TEST_F(ImageLoaderTest, HeaderRefusalsInTheLoadersOrder) {
    const std::vector<std::uint8_t> good = test::OnePacketImage();
    const std::vector<HeaderRefusal> cases = {
        {"empty", {}, kImageHeaderShort, false},
        {"27 bytes", {good.begin(), good.begin() + 27}, kImageHeaderShort, false},
        {"model 0", WithByte(good, 8, 0), kImageModelUnsupported, false},
        {"model 61, the tool's own tracker", WithByte(good, 8, 61), kImageModelUnsupported, false},
        // The model is tested before the signatures.
        {"model 0 and no signature", WithByte(WithByte(good, 0, 0), 8, 0), kImageModelUnsupported,
         false},
        {"first signature", WithByte(good, 0, 0x44), kImageBadSignature, true},
        {"second signature", WithByte(good, 27, 0x7B), kImageBadSignature, true},
        {"2615 packets", ImageHeader(2615), kImageTooManyPackets, true},
        {"65535 packets", ImageHeader(0xFFFF), kImageTooManyPackets, true},
        // Nothing to send: refused before the tracker is asked to restart into its bootloader.
        {"no packets", ImageHeader(0), kImageNoPackets, true},
        {"no packets, records after the header", WithRecord(ImageHeader(0)), kImageNoPackets, true},
    };
    for (const auto& c : cases) {
        // The good two-packet load before each case makes fileValid true, so its being false
        // afterwards is the refusal's doing.
        ASSERT_TRUE(LoadImage(TwoPacketImage(), *image_).accepted);
        const auto result = LoadImage(c.bytes, *image_);
        EXPECT_FALSE(result.accepted) << c.name;
        EXPECT_FALSE(image_->fileValid()) << c.name;
        EXPECT_EQ(Messages(result), std::vector<std::string_view>{c.message}) << c.name;
        EXPECT_EQ(result.clear, ClearFileInfo::BeforeMessages) << c.name;
        EXPECT_EQ(result.textsShown, c.textsShown) << c.name;
        EXPECT_FALSE(result.enableButton3) << c.name;
        EXPECT_FALSE(result.disableButton3) << c.name;
    }
}

TEST_F(ImageLoaderTest, TooManyPacketsIsRefusedBeforeAnyRecordIsRead) {
    ASSERT_TRUE(LoadImage(TwoPacketImage(), *image_).accepted);
    // Record 0 of the good load is kept; it would change if any of the 2615 valid records behind
    // the header were read into the store.
    const auto before = image_->record(0);
    // A full store's worth of records and more follows the header.
    auto bytes = ImageHeader(2615);
    for (int i = 0; i < 2615; ++i) {
        const auto record = PacketRecord(192, std::vector<std::uint8_t>(192, 0x11));
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    const auto result = LoadImage(bytes, *image_);
    EXPECT_EQ(Messages(result), std::vector<std::string_view>{kImageTooManyPackets});
    EXPECT_EQ(result.packetsDescrambled, 0u);
    EXPECT_EQ(image_->record(0), before);
}

// Packet refusals: two messages, Button3 disabled, the file information cleared after them.
struct PacketRefusal {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string_view firstMessage;
    std::size_t descrambled;  // records before the failing one
};

TEST_F(ImageLoaderTest, PacketRefusalsShowTwoMessages) {
    const auto good = TwoPacketImage();
    // Offset of record 1 in the file: the 28-byte header plus one 208-byte record.
    const std::size_t secondRecord = kImageHeaderSize + kPacketRecordSize;
    auto tooLong = ImageHeader(2);
    // A length of 193 is one more than the 192 data bytes a record holds; both records carry it,
    // but the refusal comes at record 0, so nothing is descrambled.
    const auto record193 = PacketRecord(193, std::vector<std::uint8_t>(192, 0xA5));
    tooLong.insert(tooLong.end(), record193.begin(), record193.end());
    tooLong.insert(tooLong.end(), record193.begin(), record193.end());

    // descrambled counts the records that passed before the failure: losing the last byte breaks
    // record 1 after record 0 was done, and the change at secondRecord + 3 spoils the last byte of
    // record 1's signature.
    const std::vector<PacketRefusal> cases = {
        {"header says 2, no records", ImageHeader(2), kImagePacketReadFailed, 0},
        {"ends inside record 1", {good.begin(), good.end() - 1}, kImagePacketReadFailed, 1},
        {"ends right after record 0",
         {good.begin(), good.begin() + secondRecord},
         kImagePacketReadFailed,
         1},
        {"record 1 signature", WithByte(good, secondRecord + 3, 0x57), kImagePacketReadFailed, 1},
        {"record 0 data length 193", tooLong, kImagePacketTooLong, 0},
    };
    for (const auto& c : cases) {
        // The one-packet good load before each case lets fileValid show the refusal cleared the
        // store.
        ASSERT_TRUE(LoadImage(test::OnePacketImage(), *image_).accepted);
        const auto result = LoadImage(c.bytes, *image_);
        EXPECT_FALSE(result.accepted) << c.name;
        EXPECT_FALSE(image_->fileValid()) << c.name;
        EXPECT_EQ(Messages(result),
                  (std::vector<std::string_view>{c.firstMessage, kImageHardwareUnsupported}))
            << c.name;
        EXPECT_TRUE(result.disableButton3) << c.name;
        EXPECT_FALSE(result.enableButton3) << c.name;
        EXPECT_EQ(result.clear, ClearFileInfo::AfterMessages) << c.name;
        EXPECT_TRUE(result.textsShown) << c.name;
        EXPECT_EQ(result.packetsDescrambled, c.descrambled) << c.name;
    }
}

TEST_F(ImageLoaderTest, RecordsBeforeATruncationAreDescrambled) {
    const auto good = TwoPacketImage();
    // Cutting 10 bytes from the end leaves record 1 short of its filler, so the load fails at
    // record 1 after record 0 was descrambled; only the store is checked, not the result.
    LoadImage(std::span(good).first(good.size() - 10), *image_);
    const auto first = image_->packetData(0);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), std::begin(test::kPacket1Plain),
                           std::end(test::kPacket1Plain)));
    // Record 1 was not descrambled: its data is still the scrambled A5 bytes.
    EXPECT_EQ(image_->record(1)[kPacketDataOffset], 0xA5);
}

// The length passed is 0xFFFF, far beyond the area; the test checks that only the 192 bytes of the
// span change, with a 0xEE sentinel on each side.
TEST_F(ImageLoaderTest, DescramblingNeverLeavesTheDataArea) {
    // A data area inside a larger buffer with sentinels on both sides.
    std::array<std::uint8_t, kPacketDataSize + 2> buffer{};
    // With a 0xA5 fill, each byte plus 0x5B wraps to zero by the vectors' rule, so each
    // descrambled byte is the key byte itself.
    buffer.fill(0xA5);
    buffer.front() = 0xEE;
    buffer.back() = 0xEE;
    std::span<std::uint8_t, kPacketDataSize> data(buffer.data() + 1, kPacketDataSize);
    DecodificaPacote(data, 0xFFFF);
    EXPECT_EQ(buffer.front(), 0xEE);
    EXPECT_EQ(buffer.back(), 0xEE);
    // All 192 bytes were descrambled: byte i is the key byte i mod 8.
    for (std::size_t i = 0; i < kPacketDataSize; ++i) {
        ASSERT_EQ(data[i], kScrambleKey[i % 8]) << i;
    }
}

TEST_F(ImageLoaderTest, ScrambleUndoesDescramble) {
    std::array<std::uint8_t, kPacketDataSize> data{};
    // i * 7 + 3 gives a different byte at each of the 192 places, so a scrambler that left them
    // alone would fail EXPECT_NE.
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const auto original = data;
    // Both calls get the same length, 150, so the same bytes are scrambled and then descrambled.
    ScramblePacket(data, 150);
    EXPECT_NE(data, original);
    DecodificaPacote(data, 150);
    EXPECT_EQ(data, original);
}

TEST_F(ImageLoaderTest, WrittenImageOfAFullStoreLoadsBack) {
    // i ^ (i >> 8) varies from packet to packet, so a packet loaded at the wrong index would not
    // match its slice of the firmware.
    std::vector<std::uint8_t> firmware(kMaxFirmwareBytes);
    for (std::size_t i = 0; i < firmware.size(); ++i) {
        firmware[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    }
    // The fields are model, version, firmware identifier and build time, in that order; model 56
    // is one of the accepted models.
    const auto bytes = BuildImage({56, 0x21, 0x1234, 0}, firmware);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_EQ(bytes->size(), kMaxImageBytes);
    const auto result = LoadImage(*bytes, *image_);
    ASSERT_TRUE(result.accepted);
    EXPECT_EQ(result.texts.packets, "Pacotes: 2614");
    for (std::size_t i = 0; i < kMaxImagePackets; ++i) {
        const auto data = image_->packetData(i);
        ASSERT_EQ(data.size(), kPacketDataSize);
        ASSERT_TRUE(std::equal(data.begin(), data.end(), firmware.begin() + i * kPacketDataSize))
            << "packet " << i;
    }
    // One byte more than a full store: BuildImage gives no image.
    firmware.push_back(0);
    EXPECT_FALSE(BuildImage({56, 0x21, 0x1234, 0}, firmware).has_value());
}

TEST_F(ImageLoaderTest, WriterMatchesTheHandMadeVector) {
    // The two-packet vector's plain data, written back, gives the vector's scrambled bytes and
    // zeros wherever the hand-made records have filler.
    std::vector<std::uint8_t> firmware(std::begin(test::kPacket1Plain),
                                       std::end(test::kPacket1Plain));
    // Padding to 192 bytes makes one full packet, so the header equals ImageHeader(1) and the
    // length field reads 192.
    firmware.resize(192, 0);
    const auto bytes = BuildImage({37, 0x12, 0xBEEF, 0x60000000}, firmware);
    ASSERT_TRUE(bytes.has_value());
    const auto header = ImageHeader(1);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes->begin()));
    const std::uint8_t* record = bytes->data() + kImageHeaderSize;
    EXPECT_EQ(GetU16LE(record + 6), 192);
    // Bytes 16 to 18 begin the data area: they are the scrambled 00 FF A5 of the two-packet
    // vector's record 0, which descramble to kPacket1Plain.
    EXPECT_EQ(record[16], 0x00);
    EXPECT_EQ(record[17], 0xFF);
    EXPECT_EQ(record[18], 0xA5);
}

// Adds a temporary directory for the tests that go through real files.
class ImageFileTest : public ImageLoaderTest {
protected:
    test::TempDir dir_;
};

TEST_F(ImageFileTest, RegularFileIsLoaded) {
    ASSERT_TRUE(dir_.ok());
    const std::string path = dir_.File("nova.bin");
    test::WriteBytes(path, TwoPacketImage());
    const auto result = LoadImageFile(path, *image_);
    EXPECT_TRUE(result.accepted);
    // Packet 1 of the two-packet vector holds 9 bytes.
    EXPECT_EQ(image_->packetData(1).size(), 9u);
}

TEST_F(ImageFileTest, WhatIsNotARegularFileIsNotOpened) {
    ASSERT_TRUE(dir_.ok());
    // A FIFO without a writer would block an open for reading: it must be refused unopened.
    const std::string fifo = dir_.File("fifo.bin");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = dir_.File("missing.bin");
    // A missing file, the FIFO, dir_.File of an empty name and a character device each get only
    // the open message, with the file information cleared before it.
    for (const std::string& path : {missing, fifo, dir_.File(""), std::string("/dev/null")}) {
        ASSERT_TRUE(LoadImage(test::OnePacketImage(), *image_).accepted);
        const auto result = LoadImageFile(path, *image_);
        EXPECT_FALSE(result.accepted) << path;
        EXPECT_FALSE(image_->fileValid()) << path;
        EXPECT_EQ(Messages(result), std::vector<std::string_view>{kImageOpenFailed}) << path;
        EXPECT_EQ(result.clear, ClearFileInfo::BeforeMessages) << path;
    }
}

}  // namespace
}  // namespace travo
