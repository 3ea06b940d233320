#include "emulator/OutputQueue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

namespace travo::emu {
namespace {

using Clock = OutputQueue::Clock;
using std::chrono::milliseconds;

// A non-blocking pipe standing in for the pty master.
class PipeEnds {
public:
    PipeEnds() {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            read_ = fds[0];
            write_ = fds[1];
        }
    }
    ~PipeEnds() {
        ::close(read_);
        ::close(write_);
    }
    int readFd() const { return read_; }
    int writeFd() const { return write_; }

    std::vector<std::uint8_t> Drain() const {
        std::vector<std::uint8_t> bytes;
        std::array<std::uint8_t, 4096> chunk{};
        ssize_t n;
        while ((n = ::read(read_, chunk.data(), chunk.size())) > 0) {
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
        }
        return bytes;
    }

private:
    int read_ = -1;
    int write_ = -1;
};

std::vector<std::uint8_t> Sequence(std::size_t count, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(OutputQueueTest, WholeRepliesGoOutAtOnce) {
    PipeEnds pipe;
    ASSERT_GE(pipe.readFd(), 0);
    OutputQueue queue(false, 1);
    const Clock::time_point now = Clock::now();
    const auto a = Sequence(167, 0);
    const auto b = Sequence(13, 200);
    ASSERT_TRUE(queue.Push(a.data(), a.size(), now));
    ASSERT_TRUE(queue.Push(b.data(), b.size(), now));
    EXPECT_EQ(queue.MillisecondsUntilDue(now), 0);
    queue.WriteDue(pipe.writeFd(), now);
    auto expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(pipe.Drain(), expected);
    EXPECT_EQ(queue.MillisecondsUntilDue(now), -1);
    EXPECT_EQ(queue.counters().bytesWritten, expected.size());
}

TEST(OutputQueueTest, PiecesAreSmallSpacedAndInOrder) {
    PipeEnds pipe;
    ASSERT_GE(pipe.readFd(), 0);
    OutputQueue queue(true, 77);
    Clock::time_point now = Clock::now();
    const auto a = Sequence(167, 0);
    const auto b = Sequence(13, 180);
    ASSERT_TRUE(queue.Push(a.data(), a.size(), now));
    ASSERT_TRUE(queue.Push(b.data(), b.size(), now));

    std::vector<std::uint8_t> received;
    std::vector<std::size_t> pieceSizes;
    for (int guard = 0; guard < 1000 && queue.pending() > 0; ++guard) {
        const int wait = queue.MillisecondsUntilDue(now);
        ASSERT_GE(wait, 0);
        if (!pieceSizes.empty()) {
            EXPECT_GE(wait, OutputQueue::kMinGapMs);
            EXPECT_LE(wait, OutputQueue::kMaxGapMs);
        }
        // Not yet due: nothing goes out.
        if (wait > 0) {
            queue.WriteDue(pipe.writeFd(), now + milliseconds(wait) - milliseconds(1));
            EXPECT_TRUE(pipe.Drain().empty());
        }
        now += milliseconds(wait);
        queue.WriteDue(pipe.writeFd(), now);
        const auto piece = pipe.Drain();
        ASSERT_GE(piece.size(), 1u);
        ASSERT_LE(piece.size(), static_cast<std::size_t>(OutputQueue::kMaxPiece));
        pieceSizes.push_back(piece.size());
        received.insert(received.end(), piece.begin(), piece.end());
    }
    auto expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(received, expected);
    // Random sizes, not one fixed size.
    EXPECT_GT(std::set<std::size_t>(pieceSizes.begin(), pieceSizes.end()).size(), 3u);
}

TEST(OutputQueueTest, FullPtyDropsTheReplyInsteadOfBlocking) {
    PipeEnds pipe;
    ASSERT_GE(pipe.readFd(), 0);
    // Fill the pipe the way an unread pty fills up.
    const std::vector<std::uint8_t> filler(4096, 0xAA);
    while (::write(pipe.writeFd(), filler.data(), filler.size()) > 0) {
    }
    OutputQueue queue(false, 1);
    const auto reply = Sequence(167, 0);
    const Clock::time_point now = Clock::now();
    ASSERT_TRUE(queue.Push(reply.data(), reply.size(), now));
    queue.WriteDue(pipe.writeFd(), now);
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(queue.counters().bytesDiscarded, reply.size());
    EXPECT_EQ(queue.counters().writeErrors, 0u);

    // Once read again, the next reply gets through whole.
    pipe.Drain();
    ASSERT_TRUE(queue.Push(reply.data(), reply.size(), now));
    queue.WriteDue(pipe.writeFd(), now);
    EXPECT_EQ(pipe.Drain(), reply);
}

TEST(OutputQueueTest, LineRateHandsOverNoMoreThanTheLineCarried) {
    PipeEnds pipe;
    ASSERT_GE(pipe.readFd(), 0);
    OutputQueue queue(false, 1);
    queue.SetLineRate(1000);  // 100 bytes a second: one every 10 ms
    const Clock::time_point start = Clock::now();
    const auto a = Sequence(30, 0);
    const auto b = Sequence(20, 100);
    ASSERT_TRUE(queue.Push(a.data(), a.size(), start));
    queue.WriteDue(pipe.writeFd(), start);
    EXPECT_TRUE(pipe.Drain().empty());
    EXPECT_EQ(queue.MillisecondsUntilDue(start), 10);
    queue.WriteDue(pipe.writeFd(), start + milliseconds(95));
    EXPECT_EQ(pipe.Drain(), std::vector<std::uint8_t>(a.begin(), a.begin() + 9));
    EXPECT_EQ(queue.MillisecondsUntilDue(start + milliseconds(95)), 5);
    // A reply queued while the line is busy goes out behind the first.
    ASSERT_TRUE(queue.Push(b.data(), b.size(), start + milliseconds(95)));
    queue.WriteDue(pipe.writeFd(), start + milliseconds(300));
    EXPECT_EQ(pipe.Drain(), std::vector<std::uint8_t>(a.begin() + 9, a.end()));
    queue.WriteDue(pipe.writeFd(), start + milliseconds(499));
    EXPECT_EQ(pipe.Drain(), std::vector<std::uint8_t>(b.begin(), b.begin() + 19));
    queue.WriteDue(pipe.writeFd(), start + milliseconds(500));
    EXPECT_EQ(pipe.Drain(), std::vector<std::uint8_t>(b.begin() + 19, b.end()));
    EXPECT_EQ(queue.MillisecondsUntilDue(start + milliseconds(500)), -1);
}

// A rate change waits for the bytes queued before it; those after it go at the new rate, and
// the pacing follows: the base pace given, the raised rate itself, and back.
TEST(OutputQueueTest, ARateChangeTakesEffectOnceTheBytesBeforeItHaveLeft) {
    PipeEnds pipe;
    ASSERT_GE(pipe.readFd(), 0);
    OutputQueue queue(false, 1);
    queue.SetLineRate(1000);  // at the base rate: one byte every 10 ms
    const Clock::time_point start = Clock::now();
    const auto a = Sequence(10, 0);
    const auto b = Sequence(20, 100);
    ASSERT_TRUE(queue.Push(a.data(), a.size(), start));
    queue.PushRateChange(230400);
    ASSERT_TRUE(queue.Push(b.data(), b.size(), start));
    queue.PushRateChange(115200);
    queue.WriteDue(pipe.writeFd(), start + milliseconds(99));
    EXPECT_EQ(pipe.Drain(), std::vector<std::uint8_t>(a.begin(), a.begin() + 9));
    EXPECT_EQ(queue.lineRate(), 115200u);
    queue.WriteDue(pipe.writeFd(), start + milliseconds(100));
    EXPECT_EQ(pipe.Drain(), std::vector<std::uint8_t>{a.back()});
    EXPECT_EQ(queue.lineRate(), 230400u);
    // 20 bytes at 230400 bit/s take under a millisecond.
    queue.WriteDue(pipe.writeFd(), start + milliseconds(101));
    EXPECT_EQ(pipe.Drain(), b);
    EXPECT_EQ(queue.lineRate(), 115200u);
    // Back at the base rate, the base pace again.
    ASSERT_TRUE(queue.Push(a.data(), a.size(), start + milliseconds(200)));
    queue.WriteDue(pipe.writeFd(), start + milliseconds(249));
    EXPECT_EQ(pipe.Drain().size(), 4u);
}

// Bytes due while the far end is at another rate are lost, and counted.
TEST(OutputQueueTest, BytesTheFarEndCannotReadAreLost) {
    PipeEnds pipe;
    ASSERT_GE(pipe.readFd(), 0);
    OutputQueue queue(false, 1);
    std::uint32_t farEnd = 115200;
    queue.farEndAgrees = [&farEnd](std::uint32_t rate) { return rate == farEnd; };
    const Clock::time_point start = Clock::now();
    const auto a = Sequence(10, 0);
    const auto b = Sequence(7, 50);
    ASSERT_TRUE(queue.Push(a.data(), a.size(), start));
    queue.PushRateChange(921600);
    ASSERT_TRUE(queue.Push(b.data(), b.size(), start));
    queue.WriteDue(pipe.writeFd(), start);
    EXPECT_EQ(pipe.Drain(), a);
    EXPECT_EQ(queue.counters().bytesLostToRate, 7u);
    farEnd = 921600;
    ASSERT_TRUE(queue.Push(b.data(), b.size(), start));
    queue.WriteDue(pipe.writeFd(), start);
    EXPECT_EQ(pipe.Drain(), b);
}

// What reaches the pty through the adapter, each drain after a write with its time.
struct Arrival {
    Clock::duration at;
    std::size_t size;
    bool operator==(const Arrival&) const = default;
};
void PrintTo(const Arrival& a, std::ostream* os) {
    *os << a.size << " at " << std::chrono::duration_cast<std::chrono::microseconds>(a.at).count()
        << " us";
}

// Calls WriteDue whenever the queue says something is due (as the emulator's loop does) until
// `until` or until nothing is left, and notes what each call put into the pipe.
std::vector<Arrival> FollowQueue(OutputQueue& queue, const PipeEnds& pipe, Clock::time_point start,
                                 Clock::time_point from, Clock::time_point until,
                                 std::vector<std::uint8_t>& received) {
    std::vector<Arrival> arrivals;
    Clock::time_point now = from;
    for (int guard = 0; guard < 100000; ++guard) {
        const std::optional<Clock::time_point> next = queue.NextPacedWrite(now);
        if (!next || *next > until) {
            break;
        }
        now = std::max(now, *next);
        queue.WriteDue(pipe.writeFd(), now);
        const auto bytes = pipe.Drain();
        if (!bytes.empty()) {
            arrivals.push_back({now - start, bytes.size()});
            received.insert(received.end(), bytes.begin(), bytes.end());
        }
    }
    return arrivals;
}

// At 115200 bit/s the bytes cross the line one by one (86.8 us each) and gather in the
// adapter: a short reply goes on at the timer's next tick, a long one in blocks of 62 as they
// fill and its tail at a tick.
TEST(OutputQueueTest, AnAdapterGathersWhatAPacedLineCarries) {
    PipeEnds pipe;
    ASSERT_GE(pipe.readFd(), 0);
    OutputQueue queue(false, 1);
    queue.SetLineRate(115200);
    const Clock::time_point start = Clock::now();
    queue.SetAdapterLatency(16, start);
    std::vector<std::uint8_t> received;

    const auto a = Sequence(30, 0);
    ASSERT_TRUE(queue.Push(a.data(), a.size(), start + milliseconds(1)));
    EXPECT_EQ(FollowQueue(queue, pipe, start, start + milliseconds(1), start + milliseconds(20),
                          received),
              (std::vector<Arrival>{{milliseconds(16), 30}}));
    EXPECT_EQ(received, a);

    // Bytes 1-62 across by 25.4 ms, 63-124 by 30.8 ms, 125-138 by the tick at 32 ms, 139-200
    // by 37.4 ms, the last 10 by 38.2 ms.
    const auto b = Sequence(210, 40);
    received.clear();
    ASSERT_TRUE(queue.Push(b.data(), b.size(), start + milliseconds(20)));
    const std::vector<Arrival> arrivals = FollowQueue(queue, pipe, start, start + milliseconds(20),
                                                      start + milliseconds(100), received);
    ASSERT_EQ(arrivals.size(), 5u);
    const std::vector<std::size_t> sizes = {62, 62, 14, 62, 10};
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        EXPECT_EQ(arrivals[k].size, sizes[k]) << k;
    }
    EXPECT_EQ(arrivals[2].at, milliseconds(32));
    EXPECT_EQ(arrivals[4].at, milliseconds(48));
    EXPECT_EQ(received, b);
    // Nothing held, nothing due: no more wake-ups.
    EXPECT_EQ(queue.held(), 0u);
    EXPECT_EQ(queue.MillisecondsUntilDue(start + milliseconds(48)), -1);
    EXPECT_FALSE(queue.NextPacedWrite(start + milliseconds(48)).has_value());
}

// A caller that comes late gets what the adapter would have sent by then: the bytes that had
// crossed before the tick at 32 ms went on with it.
TEST(OutputQueueTest, AnAdapterFollowsItsTicksWhenLookedAtLate) {
    PipeEnds pipe;
    ASSERT_GE(pipe.readFd(), 0);
    OutputQueue queue(false, 1);
    queue.SetLineRate(115200);
    const Clock::time_point start = Clock::now();
    queue.SetAdapterLatency(16, start);
    const auto b = Sequence(210, 40);
    ASSERT_TRUE(queue.Push(b.data(), b.size(), start + milliseconds(20)));
    queue.WriteDue(pipe.writeFd(), start + milliseconds(40));
    EXPECT_EQ(pipe.Drain(), std::vector<std::uint8_t>(b.begin(), b.begin() + 200));
    EXPECT_EQ(queue.held(), 10u);
    EXPECT_EQ(queue.MillisecondsUntilDue(start + milliseconds(40)), 8);
    queue.WriteDue(pipe.writeFd(), start + milliseconds(48));
    EXPECT_EQ(pipe.Drain(), std::vector<std::uint8_t>(b.begin() + 200, b.end()));
}

// The line's rate changes once the bytes before the change have crossed, though the adapter
// still holds them; bytes are lost or kept by the tool's rate when they cross, not when the
// adapter sends them on.
TEST(OutputQueueTest, AnAdapterHoldsOnlyWhatCrossedTheLine) {
    PipeEnds pipe;
    ASSERT_GE(pipe.readFd(), 0);
    OutputQueue queue(false, 1);
    std::uint32_t farEnd = 115200;
    queue.farEndAgrees = [&farEnd](std::uint32_t rate) { return rate == farEnd; };
    const Clock::time_point start = Clock::now();
    queue.SetAdapterLatency(16, start);
    const auto a = Sequence(10, 0);
    const auto b = Sequence(7, 50);
    ASSERT_TRUE(queue.Push(a.data(), a.size(), start + milliseconds(1)));
    queue.PushRateChange(921600);
    ASSERT_TRUE(queue.Push(b.data(), b.size(), start + milliseconds(1)));
    queue.WriteDue(pipe.writeFd(), start + milliseconds(1));
    EXPECT_TRUE(pipe.Drain().empty());
    EXPECT_EQ(queue.held(), 10u);
    EXPECT_EQ(queue.lineRate(), 921600u);
    EXPECT_EQ(queue.counters().bytesLostToRate, 7u);
    // The tool switches before the tick: what crossed at 115200 still reaches it.
    farEnd = 921600;
    queue.WriteDue(pipe.writeFd(), start + milliseconds(16));
    EXPECT_EQ(pipe.Drain(), a);
    EXPECT_EQ(queue.counters().bytesLostToRate, 7u);
}

// Pieces of 1 to 8 bytes gather too: the pty sees only blocks of 62 or what a tick sent.
TEST(OutputQueueTest, AnAdapterGathersPieces) {
    PipeEnds pipe;
    ASSERT_GE(pipe.readFd(), 0);
    OutputQueue queue(true, 5);
    const Clock::time_point start = Clock::now();
    queue.SetAdapterLatency(10, start);
    const auto a = Sequence(167, 0);
    ASSERT_TRUE(queue.Push(a.data(), a.size(), start + milliseconds(3)));
    std::vector<std::uint8_t> received;
    Clock::time_point now = start + milliseconds(3);
    for (int guard = 0; guard < 1000 && (queue.pending() > 0 || queue.held() > 0); ++guard) {
        const int wait = queue.MillisecondsUntilDue(now);
        ASSERT_GE(wait, 0);
        now += milliseconds(wait);
        queue.WriteDue(pipe.writeFd(), now);
        const auto bytes = pipe.Drain();
        const bool atTick = (now - start) % milliseconds(10) == Clock::duration::zero();
        EXPECT_TRUE(bytes.empty() || bytes.size() % 62 == 0 || atTick)
            << bytes.size() << " bytes at " << (now - start).count() << " ns";
        received.insert(received.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(received, a);
}

// A pty nobody reads: what the adapter holds is thrown away with the rest, and counted.
TEST(OutputQueueTest, AFullPtyTakesTheAdaptersBytesWithTheRest) {
    PipeEnds pipe;
    ASSERT_GE(pipe.readFd(), 0);
    const std::vector<std::uint8_t> filler(4096, 0xAA);
    while (::write(pipe.writeFd(), filler.data(), filler.size()) > 0) {
    }
    OutputQueue queue(false, 1);
    const Clock::time_point start = Clock::now();
    queue.SetAdapterLatency(16, start);
    const auto reply = Sequence(100, 0);
    ASSERT_TRUE(queue.Push(reply.data(), reply.size(), start + milliseconds(1)));
    queue.WriteDue(pipe.writeFd(), start + milliseconds(1));
    EXPECT_EQ(queue.held(), 0u);
    EXPECT_EQ(queue.counters().bytesDiscarded, reply.size());
    EXPECT_EQ(queue.MillisecondsUntilDue(start + milliseconds(1)), -1);

    pipe.Drain();
    ASSERT_TRUE(queue.Push(reply.data(), 20, start + milliseconds(2)));
    queue.WriteDue(pipe.writeFd(), start + milliseconds(16));
    EXPECT_EQ(pipe.Drain(), std::vector<std::uint8_t>(reply.begin(), reply.begin() + 20));
}

TEST(OutputQueueTest, QueueRefusesRepliesBeyondItsCapacity) {
    OutputQueue queue(true, 1);
    const std::vector<std::uint8_t> reply(1000, 1);
    const Clock::time_point now = Clock::now();
    std::size_t accepted = 0;
    for (int k = 0; k < 40; ++k) {
        accepted += queue.Push(reply.data(), reply.size(), now) ? 1 : 0;
    }
    EXPECT_EQ(accepted, OutputQueue::kCapacity / reply.size());
    EXPECT_EQ(queue.counters().repliesRefused, 40 - accepted);
    EXPECT_LE(queue.pending(), OutputQueue::kCapacity);
}

}  // namespace
}  // namespace travo::emu
