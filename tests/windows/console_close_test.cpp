// The console closed during an update, as Windows does it: the control handler is called with
// CTRL_CLOSE_EVENT on a thread of its own while travo-cli's update command runs against the
// emulator, and the process is ended as soon as the handler returns. The handler must hold
// until the program's own ending has run: the update cancelled, its 0xB3 heard by the tracker,
// and the job's last entry written into the history by the recorder, which (as in travo-cli)
// outlives the signal watch.
//
//   console_close_test COMn IMAGE EMULATOR_LOG
//
// Exit status 0 when the handler held until all of that had happened; messages on standard
// error otherwise. The history (TRAVO_HISTORY_FILE, or the user's) then holds the update as
// ended: scripts/windows/test.sh lists it with travo-cli.exe.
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
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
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
    // What the handler found when it returned; read by the handler's thread, which ends the
    // process then, as Windows does.
    std::atomic<bool> ended{false};
    std::atomic<bool> heard{false};
    std::atomic<bool> historyWritten{false};
    std::atomic<int> outcome{-1};
    std::thread handler;
    {
        // As travo-cli declares them: the recorder first, the watch after it (so destroyed
        // before it), then the job.
        history::Recorder recorder(history::DefaultHistoryPath());
        history::Recorder::SetCurrent(&recorder);
        auto watch = std::make_unique<SignalWatch>();
        LinkService link;
        RecordingOutput output;
        JobRequest options;
        options.kind = JobKind::Update;
        options.port = QString::fromLocal8Bit(argv[1]);
        options.file = QString::fromLocal8Bit(argv[2]);
        auto command = MakeCommand(link, options, output);
        QObject::connect(watch.get(), &SignalWatch::interrupted, command.get(),
                         [&command](int) { command->Interrupt(); });
        command->Start();
        if (!WaitFor([&] { return output.percent >= 5 || command->finished(); }, 60000) ||
            command->finished()) {
            return Fail("the update never got under way");
        }
        const int before = CancelsHeard(log);

        // As Windows does: the handler on a thread of its own, and the process ended as soon as
        // it returns.
        handler = std::thread([&] {
            SignalWatch::HandleConsoleEvent(CTRL_CLOSE_EVENT);
            const char* why = !ended.load()            ? "the handler returned before the update "
                                                         "had ended"
                              : !heard.load()          ? "the tracker did not hear the "
                                                         "cancellation (0xB3)"
                              : !historyWritten.load() ? "the handler returned before the "
                                                         "history's recorder had written the "
                                                         "update's last entry"
                                                       : nullptr;
            if (why != nullptr) {
                std::fprintf(stderr, "console_close_test: %s\n", why);
            } else {
                std::fprintf(stderr,
                             "console closed: the update ended (outcome %d), 0xB3 heard, the "
                             "history written, the handler held until then\n",
                             outcome.load());
            }
            std::fflush(stderr);
            ::TerminateProcess(::GetCurrentProcess(), why != nullptr ? 1 : 0);
        });
        if (!WaitFor([&] { return command->finished(); }, 15000)) {
            // The handler returns after its bound and the process ends with a failure.
            handler.join();
        }
        outcome = output.status;
        ended = true;
        heard = CancelsHeard(log) > before;
        // travo-cli's ending: the job and the watch first, the recorder last.
        command.reset();
        watch.reset();
    }
    historyWritten = true;
    SignalWatch::ProgramEnded();
    handler.join();  // ends the process
    return Fail("the process outlived its console");
}
