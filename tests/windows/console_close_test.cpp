// The console closed during an update, as Windows does it: the control handler is called with
// CTRL_CLOSE_EVENT on a thread of its own while travo-cli's update command runs against the
// emulator, and Windows would end the process as soon as the handler returns. The handler must
// hold until the program's own ending has run: the update cancelled, its 0xB3 heard by the
// tracker.
//
//   console_close_test COMn IMAGE EMULATOR_LOG
//
// Exit status 0 when the 0xB3 reached the emulator before the handler returned; messages on
// standard error otherwise.
#include <windows.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "EventLoopWait.h"
#include "app/cli/SignalWatch.h"
#include "jobs/StationRun.h"
#include "jobs/TrackerCommand.h"
#include "serial/LinkService.h"

using namespace travo;
using namespace travo::cli;
using namespace travo::jobs;
using travo::test::WaitFor;

namespace {

// Keeps what the command says; ends nothing.
class RecordingOutput final : public CommandOutput {
public:
    bool Out(const QString& text) override {
        std::fputs(text.toUtf8().constData(), stdout);
        return true;
    }
    void Err(const QString& text) override { std::fputs(text.toUtf8().constData(), stderr); }
    void Progress(const QString&, int value) override { percent = value; }
    void Finished(Outcome outcome) override { status = static_cast<int>(outcome); }

    int percent = -1;
    int status = -1;
};

int CancelsHeard(const QString& log) {
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count("<- 0xB3")) : -1;
}

int Fail(const char* why) {
    std::fprintf(stderr, "console_close_test: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        return Fail("usage: console_close_test COMn IMAGE EMULATOR_LOG");
    }
    const QString log = QString::fromLocal8Bit(argv[3]);
    auto watch = std::make_unique<SignalWatch>();
    LinkService link;
    RecordingOutput output;
    JobRequest options;
    options.kind = JobKind::Update;
    options.port = QString::fromLocal8Bit(argv[1]);
    options.file = QString::fromLocal8Bit(argv[2]);
    const std::unique_ptr<TrackerCommand> command = MakeCommand(link, options, output);
    QObject::connect(watch.get(), &SignalWatch::interrupted, command.get(),
                     [&command](int) { command->Interrupt(); });
    command->Start();
    if (!WaitFor([&] { return output.percent >= 5 || command->finished(); }, 60000) ||
        command->finished()) {
        return Fail("the update never got under way");
    }
    const int before = CancelsHeard(log);

    // As Windows does: the handler on a thread of its own.
    std::atomic<bool> returned{false};
    std::thread handler([&returned] {
        SignalWatch::HandleConsoleEvent(CTRL_CLOSE_EVENT);
        returned = true;
    });
    const bool ended = WaitFor([&] { return command->finished(); }, 15000);
    const bool heldUntilTheEnd = !returned.load();
    const int after = CancelsHeard(log);
    // The program's ending has run: the handler lets Windows go on.
    watch.reset();
    handler.join();

    if (!ended) {
        return Fail("the update did not end after the console closed");
    }
    if (!heldUntilTheEnd) {
        return Fail("the handler returned before the update had ended");
    }
    if (after <= before) {
        return Fail("the tracker did not hear the cancellation (0xB3)");
    }
    std::fprintf(stderr,
                 "console closed: the update ended (outcome %d), 0xB3 heard, the handler "
                 "held until then\n",
                 output.status);
    return 0;
}
