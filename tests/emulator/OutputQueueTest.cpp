#include "emulator/OutputQueue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <numeric>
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
