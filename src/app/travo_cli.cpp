// travo-cli: the configurator's work without windows, for scripts and batch work over many
// trackers. The same link service, port numbering, records, profile files, status decoder,
// update process and installation check as the windows; Qt Core, and Qt Gui (offscreen) only
// for the installation report's PDF.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/ProgramArguments.h"
#include "app/cli/CliOptions.h"
#include "app/cli/CliText.h"
#include "app/cli/ConsoleOutput.h"
#include "app/cli/ConsoleWriter.h"
#include "app/cli/HistoryListing.h"
#include "app/cli/SessionEndWatch.h"
#include "app/cli/SignalWatch.h"
#include "app/cli/StationConsole.h"
#include "files/RegularFile.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/HistorySender.h"
#include "history/ServerAddress.h"
#include "history/ServerWorker.h"
#include "jobs/StationRun.h"
#include "jobs/TrackerCommand.h"
#include "platform/PortScan.h"
#include "serial/LinkService.h"
#include "session/FrameworkTranslations.h"

using namespace travo::cli;

// Qt's and its drivers' own messages ("QSqlQuery::exec: database not open") are a developer's,
// in English: a technician's terminal gets the tool's own words only, which say what failed.
static void KeepQtMessagesOff(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs(qPrintable(message + QLatin1Char('\n')), stderr);
    }
}

static int RunCli(int argc, char** argv, SessionEndWatch& sessionEnd) {
    qInstallMessageHandler(KeepQtMessagesOff);
    // Started with standard output closed (">&-"), the port opened later must not take its
    // number: the profile would go to the tracker instead of failing.
    travo::HoldClosedStandardStreams();
    IgnoreBrokenPipe();
    // The arguments are UTF-8 (a vehicle or a technician's name may be in any script). They are
    // read before the application exists: the command decides which application it needs.
    travo::UseUtf8Console();
    QStringList arguments;
    for (const std::string& argument : travo::Utf8ProgramArguments(argc, argv)) {
        arguments << QString::fromStdString(argument);
    }
    const ParsedArguments parsed = ParseArguments(arguments);
    if (!parsed.help.isEmpty()) {
        PrintOut(parsed.help);
        return static_cast<int>(OutputChecked(ExitCode::Success));
    }
    if (!parsed.options) {
        PrintErr(parsed.error + QStringLiteral("\ntravo-cli --help mostra os comandos.\n"));
        return static_cast<int>(ExitCode::Usage);
    }
    const CliOptions& options = *parsed.options;
    // The report's PDF is laid out with fonts, which need a QGuiApplication; the offscreen
    // platform gives one without a display. Every other command stays with Qt Core.
    std::unique_ptr<QCoreApplication> app;
    if (options.command == Command::Check) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("travo-cli"));
    // The JSON reader's complaints about a profile in Portuguese, as in the window.
    travo::InstallFrameworkTranslations();

    if (options.command == Command::Ports) {
        // No job, so no entry; but as at every start of the tool, what this computer's history
        // holds for a team's server goes there (while the ports are listed, and at the end).
        std::unique_ptr<travo::history::Sender> sender;
        const QString url = travo::history::ConfiguredServerUrl();
        const QString file = travo::history::DefaultHistoryPath();
        if (const auto server = travo::history::ServerAddress::Parse(url, nullptr);
            server && QFileInfo(file).isFile()) {
            sender = std::make_unique<travo::history::Sender>(file, *server);
            QObject::connect(sender.get(), &travo::history::Sender::problem,
                             [](const QString& message) { PrintErr(message + QLatin1Char('\n')); });
        }
        PrintOut(PortsText(travo::ListComPorts()));
        return static_cast<int>(OutputChecked(ExitCode::Success));
    }
    // The history is listed, not written: no recorder. The listing marks the entries of
    // programs that ended before their jobs itself, before reading them.
    if (options.command == Command::History) {
        const bool table =
            !options.json && travo::StandardStreamConsole(1) != travo::ConsoleKind::None;
        travo::WidenOutputPipe();
        return static_cast<int>(ListHistory(travo::history::DefaultHistoryPath(),
                                            options.historyFilter,
                                            table ? HistoryForm::Table : HistoryForm::JsonLines));
    }

    // Standard output and error from a thread of their own, so the link's thread never waits
    // for a console someone has clicked into; with QuickEdit off while the job runs, a click
    // does not hold the console at all. Declared before the recorder, so its last messages are
    // written too.
    ConsoleWriter writer(&WriteToStandardStream);
    ConsoleWriter::SetCurrent(&writer);
    travo::KeepClicksFromHoldingTheConsole();

    // Every job leaves its entry in the history; a history that cannot be written is said once
    // and changes nothing of the job or of its exit status. Declared before the jobs, so it
    // outlives them and waits, a bounded time, for their last entries.
    travo::history::Recorder recorder(travo::history::DefaultHistoryPath());
    travo::history::Recorder::SetCurrent(&recorder);
    QObject::connect(&recorder, &travo::history::Recorder::problem,
                     [](const QString& message) { PrintErr(message + QLatin1Char('\n')); });
    QObject::connect(&recorder, &travo::history::Recorder::notice,
                     [](const QString& message) { PrintErr(message + QLatin1Char('\n')); });
    // With a team's server set, the history's waiting entries go there while the job runs.
    recorder.SendToConfiguredServer();

    SignalWatch signalWatch;
    if (IsStation(options)) {
        const bool all = options.ports.value(0) == QLatin1String("all");
        StationRun station(JobRequestOf(options),
                           StationPortNumbers(options.ports, travo::ListComPorts()), all);
        const travo::ConsoleKind out = travo::StandardStreamConsole(1);
        StationConsole console(station,
                               out == travo::ConsoleKind::Escapes ? StationConsole::Mode::Redraw
                               : out == travo::ConsoleKind::Plain ? StationConsole::Mode::Lines
                                                                  : StationConsole::Mode::Json);
        QObject::connect(&signalWatch, &SignalWatch::interrupted, &station,
                         [&station, &console](int) {
                             console.NoteInterrupted();
                             station.Interrupt();
                         });
        QTimer::singleShot(0, &station, [&station] { station.Start(); });
        // A logoff or a shutdown would cut the trackers' work short: Windows is asked to wait.
        sessionEnd.SetBlockReason(QStringLiteral("Trabalho em andamento nos rastreadores"));
        const int status = QCoreApplication::exec();
        sessionEnd.SetBlockReason({});
        return status;
    }

    travo::LinkService link;
    ConsoleOutput output(travo::StandardStreamConsole(2) == travo::ConsoleKind::Escapes);
    const std::unique_ptr<travo::jobs::TrackerCommand> command =
        travo::jobs::MakeCommand(link, JobRequestOf(options), output);
    QObject::connect(&signalWatch, &SignalWatch::interrupted, command.get(),
                     [&command](int) { command->Interrupt(); });
    QTimer::singleShot(0, command.get(), [&command] { command->Start(); });
    if (options.command == Command::Update) {
        sessionEnd.SetBlockReason(QStringLiteral("Atualização de firmware em andamento"));
    }
    const int status = QCoreApplication::exec();
    sessionEnd.SetBlockReason({});
    return status;
}

int main(int argc, char** argv) {
    int status = 0;
    {
        // Windows: the session's end heard, and answered once the program's ending has run.
        SessionEndWatch sessionEnd;
        status = RunCli(argc, argv, sessionEnd);
        // Everything is gone, the history's recorder with its last entries: the console as it
        // was, and whoever keeps Windows waiting for this ending (a console closed, a logoff)
        // lets it go.
        travo::RestoreConsole();
        SignalWatch::ProgramEnded();
        // Its window's thread ends here, its answer to the session manager given: the process
        // must not end under that answer.
    }
    // A thread still held by a team's server that does not answer is not waited for.
    return travo::history::EndOfProgram(status);
}
