// travo-cli: the configurator's work without windows, for scripts and batch work over many
// trackers. The same link service, port numbering, records, profile files, status decoder,
// update process and installation check as the windows; Qt Core, and Qt Gui (offscreen) only
// for the installation report's PDF.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <memory>

#include "app/ProgramArguments.h"
#include "app/cli/CheckCommand.h"
#include "app/cli/CliOptions.h"
#include "app/cli/CliText.h"
#include "app/cli/ConfigCommand.h"
#include "app/cli/IdentifyCommand.h"
#include "app/cli/SignalWatch.h"
#include "app/cli/StatusCommand.h"
#include "app/cli/UpdateCommand.h"
#include "files/RegularFile.h"
#include "platform/PortScan.h"
#include "serial/LinkService.h"
#include "session/FrameworkTranslations.h"

namespace {

using namespace travo::cli;

std::unique_ptr<TrackerCommand> MakeCommand(travo::LinkService& link, const CliOptions& options) {
    switch (options.command) {
        case Command::Identify:
            return std::make_unique<IdentifyCommand>(link, options);
        case Command::Read:
        case Command::Write:
        case Command::Compare:
            return std::make_unique<ConfigCommand>(link, options);
        case Command::Status:
        case Command::Monitor:
            return std::make_unique<StatusCommand>(link, options);
        case Command::Update:
            return std::make_unique<UpdateCommand>(link, options);
        case Command::Check:
            return std::make_unique<CheckCommand>(link, options);
        case Command::Ports:
            break;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // Started with standard output closed (">&-"), the port opened later must not take its
    // number: the profile would go to the tracker instead of failing.
    travo::HoldClosedStandardStreams();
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
        PrintOut(PortsText(travo::ListComPorts()));
        return static_cast<int>(OutputChecked(ExitCode::Success));
    }

    travo::LinkService link;
    SignalWatch signalWatch;
    const std::unique_ptr<TrackerCommand> command = MakeCommand(link, options);
    QObject::connect(&signalWatch, &SignalWatch::interrupted, command.get(),
                     [&command](int) { command->Interrupt(); });
    QTimer::singleShot(0, command.get(), [&command] { command->Start(); });
    return QCoreApplication::exec();
}
