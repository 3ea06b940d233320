#pragma once

#include <QByteArray>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace travo::cli {

// Standard output and standard error written from a thread of their own, so the thread that
// runs the link never waits for the console. A console can stop taking text for as long as
// someone likes: on Windows a click that selects text (QuickEdit, or "Marcar" in the window's
// menu) holds the next write until the selection ends, and a terminal's scroll lock or a
// stopped pager does the same on both. An update whose progress line waited there would stop
// answering the bootloader, which gives up.
//
// What waits is kept in order. A progress line (redrawn in place, "\r…" with no line break) is
// superseded by the next one: while the console is held, only the newest waits. Results and
// messages are never dropped; only when more than kLimitBytes of them wait does a writer wait
// for room (a monitor's lines into a console held for minutes), so memory stays bounded.
class ConsoleWriter {
public:
    enum class Stream { Out, Err };
    // Writes the bytes to the stream, all of them or fails (false). Called on the writer's
    // thread only, one call at a time.
    using Sink = std::function<bool(Stream stream, const QByteArray& bytes)>;

    explicit ConsoleWriter(Sink sink);
    // Writes everything that waits, then stops.
    ~ConsoleWriter();
    ConsoleWriter(const ConsoleWriter&) = delete;
    ConsoleWriter& operator=(const ConsoleWriter&) = delete;

    // Queued; returns at once (see kLimitBytes).
    void Write(Stream stream, const QByteArray& bytes);
    void WriteProgress(Stream stream, const QByteArray& bytes);
    // Waits until everything queued so far has been written.
    void Drain();
    // How many progress lines were superseded before they were written.
    std::size_t dropped() const;

    static constexpr std::size_t kLimitBytes = 1 << 20;

    // The writer PrintOut and PrintErr go through (none: they write themselves, at once).
    static ConsoleWriter* Current();
    static void SetCurrent(ConsoleWriter* writer);

private:
    struct Item {
        Stream stream;
        QByteArray bytes;
        bool progress;
    };
    void Queue(Item item);
    void Run();

    Sink sink_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    std::size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool stopping_ = false;
    std::size_t dropped_ = 0;
    std::thread thread_;
};

}  // namespace travo::cli
