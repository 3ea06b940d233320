// The GPX track of "Salvar lat/long": which records make points, and a file that takes its place
// whole or not at all.
#include "diagnostics/GpxTrack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "StatusRecordFixture.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace travo {
namespace {

using test::Put;
using test::SampleStatusRecord;
using test::StatusBytes;
using test::TempDir;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample record (latitude -23.550520, longitude -46.633308, 90 km/h) with a fix flag and a
// GPS time of its own.
StatusBytes Fix(bool valid, std::uint32_t gpsTime) {
    StatusBytes record = SampleStatusRecord();
    Put(record, 101, {valid ? 1 : 0});
    Put(record, 104,
        {int(gpsTime >> 24), int(gpsTime >> 16 & 0xFF), int(gpsTime >> 8 & 0xFF),
         int(gpsTime & 0xFF)});
    return record;
}

LogEntry EntryOf(const StatusBytes& record) {
    return LogEntry{1000, record.data(), static_cast<std::uint16_t>(record.size()), 0};
}

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"Configurador TRAVO-MICRO\" "
    "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "  <trk>\n    <name>trip &amp; &lt;back&gt;.bin</name>\n    <trkseg>\n";
const std::string kTail = "    </trkseg>\n  </trk>\n</gpx>\n";
// 1796642435 s: 2026-12-07 11:20:35 UTC.
const std::string kPoint =
    "      <trkpt lat=\"-23.550520\" lon=\"-46.633308\"><time>2026-12-07T11:20:35Z</time>"
    "<desc>Velocidade: 90 km/h</desc></trkpt>\n";

TEST(GpxTrack, FilePathBesideTheLog) {
    EXPECT_EQ(GpxFilePathFor("/logs/trip.bin"), "/logs/trip.gpx");
    EXPECT_EQ(GpxFilePathFor("/logs/trip"), "/logs/trip.gpx");
    EXPECT_EQ(GpxFilePathFor(".bin"), ".bin.gpx");
}

TEST(GpxTrack, OnlyStatusRecordsWithAValidFixArePoints) {
    const StatusBytes valid = Fix(true, 1796642435);
    const auto point = GpxPointOf(EntryOf(valid));
    ASSERT_TRUE(point.has_value());
    EXPECT_NEAR(point->latitude, -23.550520, 1e-6);
    EXPECT_NEAR(point->longitude, -46.633308, 1e-6);
    EXPECT_EQ(point->gpsTime, 1796642435u);
    EXPECT_EQ(point->speedKmh, 90);

    EXPECT_FALSE(GpxPointOf(EntryOf(Fix(false, 1796642435))).has_value());
    const std::uint8_t shortRecord[20] = {};
    EXPECT_FALSE(GpxPointOf(LogEntry{0, shortRecord, 20, 0}).has_value());
}

// The track takes its place whole when it is closed, one point per GPS time; until then the
// file there is the one before, and nothing else is left beside it.
TEST(GpxTrack, WholeWhenClosedAndOnePointPerGpsTime) {
    TempDir dir;
    const std::string path = dir.File("trip.gpx");
    test::WriteBytes(path, {'o', 'l', 'd'});
    GpxTrackWriter writer;
    ASSERT_TRUE(writer.Open(path, "trip & <back>.bin"));
    EXPECT_EQ(ReadText(path), "old");
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(ReadText(path), kHead + kTail);  // a track without points is still whole

    ASSERT_TRUE(writer.Open(path, "trip & <back>.bin"));
    const auto point = GpxPointOf(EntryOf(Fix(true, 1796642435)));
    ASSERT_TRUE(point);
    EXPECT_EQ(writer.Append(*point), GpxWrite::Written);
    EXPECT_EQ(writer.Append(*point), GpxWrite::Skipped);
    GpxPoint next = *point;
    next.gpsTime += 1;
    next.latitude = 0.000001;
    next.speedKmh = 0;
    EXPECT_EQ(writer.Append(next), GpxWrite::Written);
    EXPECT_EQ(writer.points(), 2u);
    EXPECT_EQ(ReadText(path), kHead + kTail);
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(ReadText(path),
              kHead + kPoint +
                  "      <trkpt lat=\"0.000001\" lon=\"-46.633308\"><time>2026-12-07T11:20:36Z"
                  "</time><desc>Velocidade: 0 km/h</desc></trkpt>\n" +
                  kTail);
    EXPECT_FALSE(writer.Close());  // nothing open any more
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"trip.gpx"});
}

// A disk that fills part way through a track: the write fails, the new track is dropped and the
// track that was there keeps every byte.
TEST(GpxTrack, AFailedWriteLeavesTheTrackThatWasThere) {
    TempDir dir;
    const std::string path = dir.File("trip.gpx");
    test::WriteBytes(path, std::vector<std::uint8_t>(kHead.begin(), kHead.end()));
    GpxTrackWriter writer;
    GpxPoint point = *GpxPointOf(EntryOf(Fix(true, 1796642435)));
    {
        // Room for the head, the tail and a few points.
        test::FileSizeLimit limit(kHead.size() + kTail.size() + 3 * kPoint.size());
        ASSERT_TRUE(limit.ok());
        ASSERT_TRUE(writer.Open(path, "trip & <back>.bin"));
        GpxWrite write = GpxWrite::Written;
        for (int k = 0; k < 10 && write == GpxWrite::Written; ++k) {
            ++point.gpsTime;
            write = writer.Append(point);
        }
        EXPECT_EQ(write, GpxWrite::WriteFailed);
    }
    EXPECT_FALSE(writer.open());
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(ReadText(path), kHead);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"trip.gpx"});
}

// The record carries exact millionths of a degree; the track has exactly those, where single
// precision gave -23.549999 and -46.630798.
TEST(GpxTrack, CoordinatesToTheMicrodegree) {
    struct Case {
        std::uint32_t latitudeRaw;
        std::uint32_t longitudeRaw;
        const char* text;
    };
    const Case cases[] = {
        {0x80000000u | 23550000u, 0x80000000u | 46630800u, "lat=\"-23.550000\" lon=\"-46.630800\""},
        {89999999u, 0x80000000u | 179999999u, "lat=\"89.999999\" lon=\"-179.999999\""},
        {0x80000000u, 1u, "lat=\"0.000000\" lon=\"0.000001\""},
    };
    for (const Case& c : cases) {
        StatusBytes record = Fix(true, 1796642435);
        // Latitude at byte 108, longitude at 112, big-endian.
        const std::uint32_t lat = c.latitudeRaw;
        const std::uint32_t lon = c.longitudeRaw;
        Put(record, 108,
            {int(lat >> 24), int(lat >> 16 & 0xFF), int(lat >> 8 & 0xFF), int(lat & 0xFF)});
        Put(record, 112,
            {int(lon >> 24), int(lon >> 16 & 0xFF), int(lon >> 8 & 0xFF), int(lon & 0xFF)});
        TempDir dir;
        GpxTrackWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("t.gpx"), "t"));
        const auto point = GpxPointOf(EntryOf(record));
        ASSERT_TRUE(point);
        ASSERT_EQ(writer.Append(*point), GpxWrite::Written);
        writer.Close();
        EXPECT_NE(ReadText(dir.File("t.gpx")).find(c.text), std::string::npos) << c.text;
    }
}

TEST(GpxTrack, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("folder.gpx"));
    ASSERT_EQ(::mkfifo(dir.File("pipe.gpx").c_str(), 0600), 0);
    GpxTrackWriter writer;
    EXPECT_FALSE(writer.Open(dir.File("folder.gpx"), "x"));
    EXPECT_FALSE(writer.Open(dir.File("pipe.gpx"), "x"));  // no reader: would block if opened
    EXPECT_FALSE(writer.open());
    EXPECT_EQ(writer.Append(GpxPoint{}), GpxWrite::NotOpen);
}

}  // namespace
}  // namespace travo
