#include "link/FrameAssembler.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>

#include "TestFrames.h"
#include "connection/ReplyWatch.h"
#include "link/ByteOrder.h"
#include "link/FrameDispatcher.h"

namespace travo {
namespace {

using test::Bytes;
using test::Concat;
using test::Counting;
using test::TrackerFrame;

struct RecordingSink : FrameSink {
    std::vector<Bytes> frames;
    void OnFrame(const std::uint8_t* frame, std::uint16_t total) override {
        frames.emplace_back(frame, frame + total);
    }
};

struct ThrowingSink : FrameSink {
    int calls = 0;
    void OnFrame(const std::uint8_t*, std::uint16_t) override {
        ++calls;
        throw std::runtime_error("handler failed");
    }
};

std::vector<Bytes> Assemble(const Bytes& stream, std::size_t piece = 0) {
    FrameAssembler assembler;
    RecordingSink sink;
    if (piece == 0) {
        piece = stream.size();
    }
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        assembler.Feed(stream.data() + at, std::min(piece, stream.size() - at), sink);
    }
    return sink.frames;
}

// A raw frame with the given length field and body, not necessarily well-formed.
Bytes RawFrame(std::uint16_t lengthField) {
    Bytes frame(static_cast<std::size_t>(lengthField) + 2, 0x11);
    frame[0] = 0xBF;
    PutU16BE(&frame[1], lengthField);
    frame.back() = 0xFB;
    return frame;
}

TEST(FrameAssembler, EverySplitDispatchesOnce) {
    const Bytes frame = TrackerFrame(0x02, Counting(160));
    ASSERT_EQ(frame.size(), 167u);
    for (std::size_t piece = 1; piece <= frame.size(); ++piece) {
        const auto frames = Assemble(frame, piece);
        ASSERT_EQ(frames.size(), 1u) << "piece " << piece;
        EXPECT_EQ(frames[0], frame) << "piece " << piece;
    }
}

TEST(FrameAssembler, EveryCutPointOfTwoEvents) {
    const Bytes frame = TrackerFrame(0x03, Counting(6));
    for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
        FrameAssembler assembler;
        RecordingSink sink;
        assembler.Feed(frame.data(), cut, sink);
        assembler.Feed(frame.data() + cut, frame.size() - cut, sink);
        ASSERT_EQ(sink.frames.size(), 1u) << cut;
        EXPECT_EQ(sink.frames[0], frame);
    }
}

TEST(FrameAssembler, FramesInOneEventDispatchInOrder) {
    const Bytes first = TrackerFrame(0x03, Counting(6));
    const Bytes second = TrackerFrame(0x07, Counting(12));
    const auto frames = Assemble(Concat({first, second, first}));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], first);
    EXPECT_EQ(frames[1], second);
    EXPECT_EQ(frames[2], first);
}

TEST(FrameAssembler, NoiseBeforeTheStartIsSkipped) {
    const Bytes frame = TrackerFrame(0x06, {});
    FrameAssembler assembler;
    RecordingSink sink;
    const Bytes stream = Concat({{0x00, 0xFB, 0x41, 0x54, 0x0D}, frame});
    assembler.Feed(stream.data(), stream.size(), sink);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0], frame);
    EXPECT_EQ(assembler.counters().noiseBytes, 5u);
}

TEST(FrameAssembler, ShortLengthFieldsRestartTheSearch) {
    const Bytes good = TrackerFrame(0x06, {});
    for (std::uint8_t low : {0, 1, 2}) {
        FrameAssembler assembler;
        RecordingSink sink;
        const Bytes stream = Concat({{0xBF, 0x00, low}, good});
        assembler.Feed(stream.data(), 3, sink);
        EXPECT_EQ(assembler.state(), FrameAssembler::State::WaitStart) << int(low);
        assembler.Feed(stream.data() + 3, stream.size() - 3, sink);
        EXPECT_EQ(sink.frames.size(), 1u) << int(low);
        EXPECT_EQ(assembler.counters().badLength, 1u);
    }
}

TEST(FrameAssembler, WrongEndByteIsConsumedEvenWhenItIsAStart) {
    const Bytes good = TrackerFrame(0x06, {});
    Bytes broken = good;
    broken.back() = 0xBF;  // consumed as the wrong end byte, so the frame it "starts" is lost
    const Bytes next = TrackerFrame(0x07, Counting(3));
    const Bytes tail(next.begin() + 1, next.end());  // a frame body without its own start
    const auto frames = Assemble(Concat({broken, tail, good}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], good);
}

TEST(FrameAssembler, BufferLimitOf512Bytes) {
    struct Case {
        std::uint16_t lengthField;
        bool assembled;
    };
    for (const Case c : {Case{510, true}, Case{511, false}, Case{600, false}, Case{65535, false}}) {
        FrameAssembler assembler;
        RecordingSink sink;
        const Bytes frame = RawFrame(c.lengthField);
        assembler.Feed(frame.data(), frame.size(), sink);
        ASSERT_EQ(sink.frames.size(), c.assembled ? 1u : 0u) << c.lengthField;
        if (c.assembled) {
            EXPECT_EQ(sink.frames[0].size(), 512u);
        } else {
            EXPECT_GE(assembler.counters().tooLong, 1u);
        }
    }
}

TEST(FrameAssembler, OversizedFrameDoesNotSwallowTheNext) {
    // After a dropped oversized frame the search resumes; a good frame that follows the
    // rest of the junk is still found once the junk holds no start marker.
    const Bytes good = TrackerFrame(0x03, Counting(6));
    const auto frames = Assemble(Concat({RawFrame(511), good}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], good);
}

TEST(FrameAssembler, KeepsStateAcrossEvents) {
    // Nothing resets the assembler: the tail of a frame cut off earlier completes it.
    const Bytes frame = TrackerFrame(0x02, Counting(160));
    FrameAssembler assembler;
    RecordingSink sink;
    assembler.Feed(frame.data(), 100, sink);
    EXPECT_EQ(assembler.state(), FrameAssembler::State::Body);
    assembler.Feed(frame.data() + 100, frame.size() - 100, sink);
    EXPECT_EQ(sink.frames.size(), 1u);
}

TEST(FrameAssembler, FailingSinkLeavesTheStateInWaitEnd) {
    const Bytes frame = TrackerFrame(0x03, Counting(6));
    FrameAssembler assembler;
    ThrowingSink thrower;
    EXPECT_THROW(assembler.Feed(frame.data(), frame.size(), thrower), std::runtime_error);
    EXPECT_EQ(assembler.state(), FrameAssembler::State::WaitEnd);

    // The next byte ends that frame whatever it is, and the stream goes on.
    RecordingSink sink;
    const Bytes next = Concat({{0xFB}, frame});
    assembler.Feed(next.data(), next.size(), sink);
    EXPECT_EQ(thrower.calls, 1);
    ASSERT_GE(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames.back(), frame);
}

TEST(FrameAssembler, FailingSinkOnAFullBufferWritesNothingPastIt) {
    // A 512-byte frame fills the buffer; if its handler fails, a following 0xFB must not be
    // stored behind it. The sanitizer build catches a write past the buffer.
    const Bytes frame = RawFrame(510);
    FrameAssembler assembler;
    ThrowingSink thrower;
    EXPECT_THROW(assembler.Feed(frame.data(), frame.size(), thrower), std::runtime_error);
    RecordingSink sink;
    const std::uint8_t end = 0xFB;
    assembler.Feed(&end, 1, sink);
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_EQ(assembler.state(), FrameAssembler::State::WaitStart);
}

TEST(FrameAssembler, CountsOnlyTheBytesTakenBeforeAFailingSink) {
    // The bytes after the end marker of a frame whose handler fails are never taken (the rest
    // of that read is dropped), so they are not counted either.
    const Bytes frame = TrackerFrame(0x03, Counting(6));
    const Bytes stream = Concat({{0x00, 0x00}, frame, frame});
    FrameAssembler assembler;
    ThrowingSink thrower;
    EXPECT_THROW(assembler.Feed(stream.data(), stream.size(), thrower), std::runtime_error);
    EXPECT_EQ(assembler.counters().bytesReceived, 2 + frame.size());
    EXPECT_EQ(assembler.counters().noiseBytes, 2u);
}

// Records each frame and hands it on to a real dispatcher, so the dispatcher's counters
// follow the frames too.
struct RecordingDispatcher : FrameSink {
    ReplyWatch watch;
    FrameDispatcher dispatcher;
    std::vector<Bytes> frames;
    explicit RecordingDispatcher(LinkCounters& counters) : dispatcher(watch, counters) {}
    void OnFrame(const std::uint8_t* frame, std::uint16_t total) override {
        frames.emplace_back(frame, frame + total);
        dispatcher.DispatchFrame(frame, total);
    }
};

// About 60000 bytes of noise, good frames and every kind of broken one, drawn from a seed.
Bytes RandomStream(std::uint32_t seed) {
    std::mt19937 rng(seed);
    const auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    const auto randomBytes = [&](std::size_t n) {
        Bytes bytes(n);
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(rng());
        }
        return bytes;
    };
    const auto goodFrame = [&] {
        // Handled codes (an identification of its 6 bytes) as often as others.
        static constexpr std::uint8_t kCodes[] = {0x02, 0x03, 0x06, 0x07, 0x15, 0x86, 0x95};
        if (pick(2) == 0) {
            return TrackerFrame(static_cast<std::uint8_t>(rng()), randomBytes(pick(257)));
        }
        const std::uint8_t code = kCodes[pick(std::size(kCodes))];
        return TrackerFrame(code, randomBytes(code == 0x03 ? 6 : pick(257)));
    };
    Bytes stream;
    while (stream.size() < 60000) {
        Bytes part;
        switch (pick(9)) {
            case 0:  // noise, start and end markers included
                part = randomBytes(pick(40));
                break;
            case 1:
            case 2:
                part = goodFrame();
                break;
            case 3:  // wrong end byte, at times a start marker
                part = goodFrame();
                part.back() = pick(2) == 0 ? 0xBF : static_cast<std::uint8_t>(rng());
                break;
            case 4:  // length field of 0, 1 or 2
                part = {0xBF, 0x00, static_cast<std::uint8_t>(pick(3))};
                break;
            case 5: {  // just fitting the buffer, just too long, or far too long
                const unsigned kind = pick(3);
                part = RawFrame(static_cast<std::uint16_t>(kind == 0   ? 510
                                                           : kind == 1 ? 511
                                                                       : 512 + pick(200)));
                break;
            }
            case 6: {  // cut short, the next part finishing it in its own way
                const Bytes frame = goodFrame();
                part.assign(frame.begin(),
                            frame.begin() + pick(static_cast<unsigned>(frame.size())));
                break;
            }
            case 7:  // spoiled CRC
                part = goodFrame();
                part[part.size() - 2] ^= 0x5A;
                break;
            case 8:  // a length field beyond 256 payload bytes that still fits the buffer
                part = RawFrame(static_cast<std::uint16_t>(262 + pick(200)));
                break;
        }
        stream.insert(stream.end(), part.begin(), part.end());
    }
    return stream;
}

struct Outcome {
    std::vector<Bytes> frames;
    LinkCounters counters;
    FrameAssembler::State state;
    std::uint16_t index;
};

// Feeds the stream in pieces of the sizes drawn by `piece` (0: one Push a byte).
template <typename PieceSize>
Outcome FeedInPieces(const Bytes& stream, PieceSize piece) {
    FrameAssembler assembler;
    RecordingDispatcher sink(assembler.counters());
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min(piece(), stream.size() - at);
        if (n == 0) {
            assembler.Push(stream[at], sink);
            ++at;
        } else {
            assembler.Feed(stream.data() + at, n, sink);
            at += n;
        }
    }
    return {sink.frames, assembler.counters(), assembler.state(), assembler.index()};
}

TEST(FrameAssembler, RunsGiveTheSameAsOneByteAtATime) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 42u, 2024u, 0xBEEFu}) {
        SCOPED_TRACE(seed);
        const Bytes stream = RandomStream(seed);
        const Outcome reference = FeedInPieces(stream, [] { return std::size_t{0}; });
        // The stream exercises every path of the assembler and the dispatcher.
        EXPECT_GT(reference.frames.size(), 60u);
        EXPECT_GT(reference.counters.framesDispatched, 0u);
        EXPECT_GT(reference.counters.unknownCode, 0u);
        EXPECT_GT(reference.counters.crcMismatch, 0u);
        EXPECT_GT(reference.counters.noiseBytes, 0u);
        EXPECT_GT(reference.counters.badMarker, 0u);
        EXPECT_GT(reference.counters.badLength, 0u);
        EXPECT_GT(reference.counters.tooLong, 0u);
        EXPECT_EQ(reference.counters.bytesReceived, stream.size());

        std::mt19937 rng(seed);
        const auto cases = {
            std::function<std::size_t()>([&] { return stream.size(); }),
            std::function<std::size_t()>([] { return std::size_t{1}; }),
            std::function<std::size_t()>([&] { return std::size_t{1} + rng() % 600; }),
            std::function<std::size_t()>([&] { return std::size_t{1} + rng() % 8; }),
        };
        for (const auto& piece : cases) {
            const Outcome fast = FeedInPieces(stream, piece);
            ASSERT_EQ(fast.frames.size(), reference.frames.size());
            EXPECT_TRUE(fast.frames == reference.frames);
            EXPECT_TRUE(fast.counters == reference.counters);
            EXPECT_EQ(fast.state, reference.state);
            EXPECT_EQ(fast.index, reference.index);
        }
    }
}

TEST(FrameAssembler, GuardBytesAroundTheAssemblerStayIntact) {
    struct Guarded {
        std::array<std::uint8_t, 64> before;
        FrameAssembler assembler;
        std::array<std::uint8_t, 64> after;
    };
    Guarded g;
    g.before.fill(0xA5);
    g.after.fill(0x5A);
    RecordingSink sink;
    // Oversized frames, maximal frames and junk, in every piece size that matters.
    const Bytes stream = Concat({RawFrame(65535), RawFrame(510), RawFrame(511), Counting(700),
                                 TrackerFrame(0x02, Counting(256))});
    g.assembler.Feed(stream.data(), stream.size(), sink);
    for (auto b : g.before) {
        ASSERT_EQ(b, 0xA5);
    }
    for (auto b : g.after) {
        ASSERT_EQ(b, 0x5A);
    }
}

}  // namespace
}  // namespace travo
