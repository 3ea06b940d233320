/*
 * Tests the CSV export of positions: the path derived from a log's path, the one line made from a
 * received status record, and an append that writes the column header only into a new file and
 * never rewrites what a file already holds.
 */
#include "diagnostics/LatLongExport.h"

#include <gtest/gtest.h>

#include "StatusRecordFixture.h"
#include "support/TempDir.h"

namespace travo {
namespace {

using test::TempDir;

// Only one trailing ".bin" is removed before "_latlong.csv" is added; a name that is just ".bin"
// has no stem, so it is kept whole.
TEST(LatLongExport, FileBesideTheLog) {
    EXPECT_EQ(LatLongFilePathFor("/logs/a.bin"), "/logs/a_latlong.csv");
    EXPECT_EQ(LatLongFilePathFor("/logs/a.bin.bin"), "/logs/a.bin_latlong.csv");
    EXPECT_EQ(LatLongFilePathFor("/logs/a"), "/logs/a_latlong.csv");
    EXPECT_EQ(LatLongFilePathFor(".bin"), ".bin_latlong.csv");
}

TEST(LatLongExport, OneLinePerStatusRecord) {
    const test::StatusBytes record = test::SampleStatusRecord();
    LogEntry entry;
    entry.receivedMs = 1796642435123;
    entry.payload = record.data();
    entry.length = 160;
    EXPECT_EQ(LatLongLine(entry), "2026-12-07T11:20:35.123Z,-23.550520,-46.633308\n");
    // One byte short of the 160-byte record gives no line at all rather than a partial one.
    entry.length = 159;
    EXPECT_FALSE(LatLongLine(entry).has_value());
}

TEST(LatLongExport, AppendsAfterOneHeaderAndKeepsWhatIsThere) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("a_latlong.csv");
    ASSERT_TRUE(AppendLatLongLine(path, "1,2,3\n"));
    ASSERT_TRUE(AppendLatLongLine(path, "4,5,6\n"));
    const auto bytes = test::ReadBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "recebido_utc,latitude,longitude\n1,2,3\n4,5,6\n");

    const std::string other = dir.File("other.csv");
    test::WriteBytes(other, {'x', '\n'});
    ASSERT_TRUE(AppendLatLongLine(other, "7,8,9\n"));
    const auto kept = test::ReadBytes(other);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "x\n7,8,9\n");

    // A missing folder is not created, so the append fails.
    EXPECT_FALSE(AppendLatLongLine(dir.File("missing/x.csv"), "1,2,3\n"));
}

}  // namespace
}  // namespace travo
