/*
 * Text for standard output and error is queued by any thread and written by the one thread started
 * in the constructor, which takes items from the front and hands each to the sink with the mutex
 * released. One condition variable serves all waits: writers waiting for room, Drain waiting for
 * an empty queue, and the worker waiting for work or the stop. The destructor lets the worker
 * finish the queue before joining it.
 */
#include "app/cli/ConsoleWriter.h"

#include <algorithm>
#include <atomic>

namespace travo::cli {
namespace {

std::atomic<ConsoleWriter*> current{nullptr};

}  // namespace

ConsoleWriter::ConsoleWriter(Sink sink) : sink_(std::move(sink)) {
    thread_ = std::thread([this] { Run(); });
}

ConsoleWriter::~ConsoleWriter() {
    // What comes after goes straight to the streams; what waits is written first.
    ConsoleWriter* self = this;
    // Clears the shared pointer only while it still names this writer, so a writer set since then
    // stays current.
    current.compare_exchange_strong(self, nullptr);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

ConsoleWriter* ConsoleWriter::Current() {
    return current.load();
}

void ConsoleWriter::SetCurrent(ConsoleWriter* writer) {
    current.store(writer);
}

void ConsoleWriter::Write(Stream stream, const QByteArray& bytes) {
    Queue({stream, bytes, false});
}

void ConsoleWriter::WriteProgress(Stream stream, const QByteArray& bytes) {
    Queue({stream, bytes, true});
}

void ConsoleWriter::Queue(Item item) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (item.progress) {
        // The line still waiting on this stream is out of date.
        const auto before = queue_.size();
        // Each earlier progress item on the same stream goes, its bytes returned, so at most one
        // waits per stream.
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                    [&](const Item& queued) {
                                        if (queued.progress && queued.stream == item.stream) {
                                            queuedBytes_ -=
                                                static_cast<std::size_t>(queued.bytes.size());
                                            return true;
                                        }
                                        return false;
                                    }),
                     queue_.end());
        dropped_ += before - queue_.size();
    } else {
        // Only ordinary writes wait; one arriving below the limit may still carry the total past
        // it.
        changed_.wait(lock, [this] { return queuedBytes_ < kLimitBytes || stopping_; });
    }
    queuedBytes_ += static_cast<std::size_t>(item.bytes.size());
    queue_.push_back(std::move(item));
    lock.unlock();
    changed_.notify_all();
}

void ConsoleWriter::Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue alone is not enough, since the worker pops an item before the sink has
    // written it.
    changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

std::size_t ConsoleWriter::dropped() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void ConsoleWriter::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) {
            return;  // stopping, with nothing left
        }
        Item item = std::move(queue_.front());
        queue_.pop_front();
        // Room is freed at the pop, before the sink runs, so blocked writers can go on while the
        // console is held.
        queuedBytes_ -= static_cast<std::size_t>(item.bytes.size());
        writing_ = true;
        lock.unlock();
        changed_.notify_all();
        sink_(item.stream, item.bytes);
        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
}

}  // namespace travo::cli
