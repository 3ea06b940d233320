#include "emulator/AdapterHold.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace travo::emu {
namespace {

using Clock = AdapterHold::Clock;
using std::chrono::microseconds;

const Clock::time_point kStart = Clock::time_point(std::chrono::seconds(1000));

Clock::time_point At(double ms) {
    return kStart + microseconds(static_cast<std::int64_t>(ms * 1000));
}

// At `atMs` after the start, `bytes` cross the line into the chip (0: the timer alone is
// looked at).
struct Event {
    double atMs;
    std::size_t bytes;
};
// A block the chip sent on, seen at `atMs`.
struct Block {
    double atMs;
    std::size_t size;
    bool operator==(const Block&) const = default;
};
void PrintTo(const Block& b, std::ostream* os) {
    *os << b.size << " at " << b.atMs << " ms";
}

TEST(AdapterHoldTest, BytesGoOnInBlocksOf62OrAtTheTimersTicks) {
    struct Case {
        std::string name;
        int latencyMs;
        std::vector<Event> events;
        std::vector<Block> blocks;
    };
    const std::vector<Case> cases = {
        // The ticks are counted from the start, not from the first byte (that would be 19 ms).
        {"fewer than 62 wait for the next tick", 16, {{3, 10}, {15.99, 0}, {16, 0}}, {{16, 10}}},
        {"62 go at once", 16, {{3, 62}, {16, 0}}, {{3, 62}}},
        {"150 go as 62, 62 and the rest at the tick",
         16,
         {{3, 150}, {15.99, 0}, {16, 0}},
         {{3, 62}, {3, 62}, {16, 26}}},
        {"later bytes fill up a block begun earlier",
         16,
         {{3, 50}, {10, 20}, {16, 0}},
         {{10, 62}, {16, 8}}},
        {"bytes after a tick wait for the next one",
         16,
         {{3, 10}, {16, 0}, {20, 10}, {31.99, 0}, {32, 0}},
         {{16, 10}, {32, 10}}},
        // Looked at only when later bytes come: what waited for the earlier tick goes on first
        // and alone; the newcomers wait for their own tick.
        {"a tick missed is caught up before later bytes",
         16,
         {{3, 10}, {20, 10}, {32, 0}},
         {{20, 10}, {32, 10}}},
        {"bytes arriving at a tick go with it", 16, {{16, 5}}, {{16, 5}}},
        {"a quiet stretch leaves the ticks where they were",
         16,
         {{1000.5, 4}, {1007.99, 0}, {1008, 0}},
         {{1008, 4}}},
        {"a latency of 1 ms", 1, {{3.5, 10}, {3.99, 0}, {4, 0}}, {{4, 10}}},
        {"a latency of 0 passes everything at once",
         0,
         {{3, 150}, {3.001, 1}},
         {{3, 150}, {3.001, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdapterHold hold(c.latencyMs, kStart);
        std::vector<std::uint8_t> sent;
        std::vector<std::uint8_t> received;
        std::vector<Block> blocks;
        for (const Event& e : c.events) {
            std::vector<std::uint8_t> bytes(e.bytes);
            for (std::uint8_t& b : bytes) {
                b = static_cast<std::uint8_t>(sent.size() * 7 + 1);
                sent.push_back(b);
            }
            hold.Gather(bytes.data(), bytes.size(), At(e.atMs));
            hold.Tick(At(e.atMs));
            while (hold.HasBlock()) {
                const std::vector<std::uint8_t>& block = hold.FrontBlock();
                blocks.push_back({e.atMs, block.size()});
                received.insert(received.end(), block.begin(), block.end());
                hold.PopBlock();
            }
        }
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(received, sent);
        EXPECT_EQ(hold.held(), 0u);
    }
}

// The caller needs to watch the timer only while the chip holds something: an idle adapter
// costs no wake-ups.
TEST(AdapterHoldTest, TheTimerIsDueOnlyWhileBytesAreHeld) {
    AdapterHold hold(16, kStart);
    EXPECT_FALSE(hold.NextRelease().has_value());
    const std::vector<std::uint8_t> bytes(70, 0x55);
    hold.Gather(bytes.data(), 5, At(40));
    EXPECT_EQ(hold.NextRelease(), At(48));
    hold.Tick(At(48));
    EXPECT_FALSE(hold.NextRelease().has_value());
    ASSERT_TRUE(hold.HasBlock());
    hold.PopBlock();
    hold.Gather(bytes.data(), 62, At(50));
    EXPECT_FALSE(hold.NextRelease().has_value());  // a full block went on; nothing left
    hold.PopBlock();
    hold.Gather(bytes.data(), 70, At(50));
    EXPECT_EQ(hold.NextRelease(), At(64));
    EXPECT_EQ(hold.Clear(), 70u);  // the block not yet taken and the 8 held
    EXPECT_FALSE(hold.NextRelease().has_value());
    EXPECT_FALSE(hold.HasBlock());
}

}  // namespace
}  // namespace travo::emu
