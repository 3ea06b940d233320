// The console writer over a console held by its first write (a click's selection, a scroll
// lock): while held, only the newest progress line of a stream waits; results and messages all
// wait, in their order, on both streams.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/cli/ConsoleWriter.h"

namespace travo::cli {
namespace {

TEST(ConsoleWriter, AHeldConsoleGetsEveryMessageInOrderAndTheNewestProgressLine) {
    using Stream = ConsoleWriter::Stream;
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    std::vector<std::string> written;  // "O:" or "E:" and the text
    ConsoleWriter writer([&](Stream stream, const QByteArray& bytes) {
        std::unique_lock<std::mutex> lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        written.push_back((stream == Stream::Out ? "O:" : "E:") + bytes.toStdString());
        return true;
    });
    writer.Write(Stream::Err, "Identificando\n");
    {
        // The console holds the first write; everything after waits in the writer.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    writer.WriteProgress(Stream::Err, "\r10%");
    writer.WriteProgress(Stream::Err, "\r20%");
    writer.Write(Stream::Err, "\rAviso\n");
    writer.WriteProgress(Stream::Err, "\r30%");
    writer.Write(Stream::Out, "resultado 1\n");
    writer.WriteProgress(Stream::Err, "\r40%");
    writer.Write(Stream::Out, "resultado 2\n");
    {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    writer.Drain();

    const std::vector<std::string> expected = {"E:Identificando\n", "E:\rAviso\n",
                                               "O:resultado 1\n", "E:\r40%", "O:resultado 2\n"};
    EXPECT_EQ(written, expected);
    EXPECT_EQ(writer.dropped(), 3u);
}

}  // namespace
}  // namespace travo::cli
