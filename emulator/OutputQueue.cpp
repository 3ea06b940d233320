#include "emulator/OutputQueue.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace travo::emu {

bool OutputQueue::Push(const std::uint8_t* data, std::size_t count, Clock::time_point now) {
    if (data == nullptr || count > kCapacity - pending_.size()) {
        ++counters_.repliesRefused;
        return false;
    }
    if (pending_.empty()) {
        due_ = now;
    }
    lastPush_ = now;
    pending_.insert(pending_.end(), data, data + count);
    if (pacer_) {
        pacer_->Hand(count, now);
    }
    ++counters_.repliesQueued;
    return true;
}

void OutputQueue::SetAdapterLatency(int latencyMs, Clock::time_point start) {
    if (latencyMs <= 0) {
        hold_.reset();
        return;
    }
    hold_.emplace(latencyMs, start);
    writtenUntil_ = start;
}

void OutputQueue::PushRateChange(std::uint32_t baud) {
    changes_.push_back({pending_.size(), baud});
}

void OutputQueue::ApplyRateChanges(Clock::time_point now) {
    while (!changes_.empty() && changes_.front().at == 0) {
        lineRate_ = changes_.front().baud;
        changes_.pop_front();
        if (pacer_) {
            // What is still queued starts across the line at the new rate.
            pacer_.emplace(lineRate_ == boot::kBaseLineRate && basePace_ ? *basePace_ : lineRate_);
            // With an adapter its past ticks are followed after the fact: the bytes do not start
            // before they were queued.
            pacer_->Hand(pending_.size(), hold_ ? std::max(now, lastPush_) : now);
        }
    }
}

void OutputQueue::Clear() {
    pending_.clear();
    for (const RateChange& change : changes_) {
        lineRate_ = change.baud;
        if (pacer_) {
            pacer_.emplace(lineRate_ == boot::kBaseLineRate && basePace_ ? *basePace_ : lineRate_);
        }
    }
    changes_.clear();
    if (pacer_) {
        pacer_->Drop();
    }
    if (hold_) {
        hold_->Clear();
    }
}

int OutputQueue::MillisecondsUntilDue(Clock::time_point now) const {
    const int line = MillisecondsUntilLineDue(now);
    const std::optional<Clock::time_point> release = AdapterRelease();
    if (!release) {
        return line;
    }
    int wait = 0;
    if (*release > now) {
        const auto untilRelease = std::chrono::ceil<std::chrono::milliseconds>(*release - now);
        wait =
            static_cast<int>(std::min<std::chrono::milliseconds::rep>(untilRelease.count(), 1000));
    }
    return line < 0 ? wait : std::min(line, wait);
}

int OutputQueue::MillisecondsUntilLineDue(Clock::time_point now) const {
    if (!changes_.empty() && changes_.front().at == 0) {
        return 0;
    }
    if (pending_.empty()) {
        return -1;
    }
    if (pacer_) {
        return pacer_->MillisecondsUntilNext(now);
    }
    if (due_ <= now) {
        return 0;
    }
    // Rounded up, so a poll that waits this long finds the piece due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due_ - now);
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), 1000));
}

std::optional<OutputQueue::Clock::time_point> OutputQueue::NextPacedWrite(
    Clock::time_point now) const {
    if (!changes_.empty() && changes_.front().at == 0) {
        return now;
    }
    std::optional<Clock::time_point> next;
    if (pacer_ && !pending_.empty()) {
        next = pacer_->NextArrival();
    }
    const std::optional<Clock::time_point> release = AdapterRelease();
    if (release && (!next || *release < *next)) {
        next = release;
    }
    return next;
}

void OutputQueue::WriteDue(int fd, Clock::time_point now) {
    if (!hold_) {
        WriteLine(fd, now);
        return;
    }
    // The adapter's ticks since the last call, one at a time: what crossed the line before a
    // tick goes on with that tick, however late the caller comes.
    while (!pending_.empty() || hold_->held() > 0) {
        const Clock::time_point tick = hold_->TickAfter(writtenUntil_);
        if (tick > now) {
            break;
        }
        writtenUntil_ = tick;
        if (!WriteLine(fd, tick)) {
            break;
        }
        hold_->Tick(tick);
        if (!WriteBlocks(fd)) {
            break;
        }
    }
    writtenUntil_ = std::max(writtenUntil_, now);
    if (WriteLine(fd, now)) {
        hold_->Tick(now);
        WriteBlocks(fd);
    }
}

bool OutputQueue::WriteLine(int fd, Clock::time_point now) {
    ApplyRateChanges(now);
    if (pacer_) {
        // Only what the line could have carried by now, up to the next rate change; the rest
        // is handed again at the new rate when the change is made.
        std::size_t carried = std::min(pacer_->Take(now), BeforeNextChange());
        while (carried > 0) {
            const std::size_t piece = std::min<std::size_t>(carried, 4096);
            if (!WriteSome(fd, piece, now)) {
                return false;
            }
            carried -= piece;
            ApplyRateChanges(now);
        }
        return true;
    }
    if (pending_.empty() || due_ > now) {
        return true;
    }
    if (!pieces_) {
        while (!pending_.empty()) {
            if (!WriteSome(fd, BeforeNextChange(), now)) {
                return false;
            }
            ApplyRateChanges(now);
        }
        return true;
    }
    const auto piece = static_cast<std::size_t>(random_.Between(1, kMaxPiece));
    if (!WriteSome(fd, std::min(piece, BeforeNextChange()), now)) {
        return false;
    }
    due_ = now + std::chrono::milliseconds(random_.Between(kMinGapMs, kMaxGapMs));
    ApplyRateChanges(now);
    return true;
}

void OutputQueue::Forget(std::size_t count) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    for (RateChange& change : changes_) {
        change.at -= count;
    }
}

// Writes up to count bytes from the front; false when the rest had to be thrown away.
bool OutputQueue::WriteSome(int fd, std::size_t count, Clock::time_point now) {
    std::array<std::uint8_t, 4096> chunk{};
    const std::size_t n = std::min(count, chunk.size());
    if (n == 0) {
        return true;
    }
    if (farEndAgrees && !farEndAgrees(lineRate_)) {
        // On the line, but the tool's side is at another rate: lost.
        counters_.bytesLostToRate += n;
        Forget(n);
        return true;
    }
    std::copy_n(pending_.begin(), n, chunk.begin());
    if (hold_) {
        // Across the line into the adapter, which sends on what it has to.
        Forget(n);
        hold_->Gather(chunk.data(), n, now);
        return WriteBlocks(fd);
    }
    ssize_t written;
    do {
        written = ::write(fd, chunk.data(), n);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            ++counters_.writeErrors;
        }
        counters_.bytesDiscarded += pending_.size();
        Clear();
        return false;
    }
    counters_.bytesWritten += static_cast<std::uint64_t>(written);
    Forget(static_cast<std::size_t>(written));
    if (static_cast<std::size_t>(written) < n) {
        // The pty is full: whoever should read it is not reading.
        counters_.bytesDiscarded += pending_.size();
        Clear();
        return false;
    }
    return true;
}

bool OutputQueue::WriteBlocks(int fd) {
    while (hold_->HasBlock()) {
        const std::vector<std::uint8_t>& block = hold_->FrontBlock();
        ssize_t written;
        do {
            written = ::write(fd, block.data(), block.size());
        } while (written < 0 && errno == EINTR);
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            ++counters_.writeErrors;
        }
        const std::size_t taken = written > 0 ? static_cast<std::size_t>(written) : 0;
        counters_.bytesWritten += taken;
        if (taken < block.size()) {
            // The pty is full: whoever should read it is not reading. The adapter's bytes go
            // with the rest.
            counters_.bytesDiscarded += hold_->Clear() - taken + pending_.size();
            Clear();
            return false;
        }
        hold_->PopBlock();
    }
    return true;
}

}  // namespace travo::emu
