/*
 * Runs the part every tracker command shares, on the event loop. Start prepares and opens the
 * port. It then either calls Run at once or registers itself as the identification handler and
 * sends the request, which a single-shot timer repeats. A reply, a link failure, an interruption
 * or running out of attempts ends in Finish. Finish takes effect once, closes the port and exits
 * the event loop with the status.
 */
#include "app/cli/TrackerCommand.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include "app/cli/CliText.h"
#include "connection/ConnectionState.h"
#include "link/Protocol.h"
#include "platform/PortScan.h"
#include "serial/LinkService.h"

namespace travo::cli {

TrackerCommand::TrackerCommand(LinkService& link, const CliOptions& options, QObject* parent)
    : QObject(parent),
      link_(link),
      options_(options),
      progressShown_(::isatty(STDERR_FILENO) == 1) {
    identifyTimer_ = new QTimer(this);
    identifyTimer_->setSingleShot(true);
    identifyTimer_->setInterval(kIdentifyIntervalMs);
    connect(identifyTimer_, &QTimer::timeout, this, &TrackerCommand::AskIdentification);
    connect(&link_, &LinkService::linkFailed, this, &TrackerCommand::LinkFailed);
}

TrackerCommand::~TrackerCommand() {
    // Unregistering here leaves the dispatcher with no pointer to a handler being destroyed.
    link_.dispatcher().SetIdentificationHandler(nullptr);
}

void TrackerCommand::Start() {
    // Prepare runs before the port is opened, so bad input fails without touching the device.
    const ExitCode prepared = Prepare();
    if (prepared != ExitCode::Success) {
        Finish(prepared);
        return;
    }
    if (!OpenPort()) {
        Finish(ExitCode::Port);
        return;
    }
    if (!needsIdentification()) {
        Run();
        return;
    }
    link_.dispatcher().SetIdentificationHandler(this);
    AskIdentification();
}

bool TrackerCommand::OpenPort() {
    // An unparsable --port falls back to 0; if no listed port has that number, the message names
    // COM0.
    const int number = ParseComNumber(options_.port).value_or(0);
    QString devicePath;
    for (const ComPortEntry& port : ListComPorts()) {
        // There is no break, so when two entries share a number the last one listed wins.
        if (port.number == number) {
            devicePath = QString::fromStdString(port.devicePath);
        }
    }
    QString error = QStringLiteral("Erro ao tentar abrir a porta.\n");
    if (devicePath.isEmpty()) {
        PrintErr(error + QStringLiteral("A porta COM%1 não existe (travo-cli ports lista as "
                                        "portas).\n")
                             .arg(number));
        return false;
    }
    QString detail;
    if (link_.Open(number, devicePath, &detail)) {
        return true;
    }
    // A cause derived from the failure kind, the device path and the device group is preferred
    // over the link's own detail text.
    const QString cause =
        PortOpenFailureCause(link_.lastOpenFailure(), devicePath, link_.deviceGroup());
    PrintErr(error + (cause.isEmpty() ? detail : cause) + QLatin1Char('\n'));
    return false;
}

void TrackerCommand::AskIdentification() {
    if (finished_ || identified_) {
        return;
    }
    // The check comes before sending. With 5 attempts at 1000 ms, requests go out at 0 to 4 s and
    // the timeout at about 5 s ends with NoTracker.
    if (identifyAttempts_ == kIdentifyAttempts) {
        PrintErr(QStringLiteral("Nenhum rastreador respondeu à identificação na porta COM%1.\n")
                     .arg(link_.comNumber()));
        Finish(ExitCode::NoTracker);
        return;
    }
    ++identifyAttempts_;
    link_.SendFrame(kCmdIdentificationRequest);
    identifyTimer_->start();
}

void TrackerCommand::OnIdentificationReply(std::uint8_t model, std::uint8_t version,
                                           std::uint32_t serial) {
    // A late or repeated reply is ignored once the tracker is identified or the command has
    // finished.
    if (finished_ || identified_) {
        return;
    }
    identified_ = true;
    identifyTimer_->stop();
    identification_ =
        QString::fromStdString(ApplyIdentification(link_.connection(), model, version, serial));
    // An identification that leaves the link not device-connected is treated as an unsupported
    // tracker.
    if (!link_.IsDeviceConnected()) {
        PrintErr(QStringLiteral("Equipamento não suportado: %1\n").arg(identification_));
        Finish(ExitCode::NoTracker);
        return;
    }
    Run();
}

void TrackerCommand::LinkFailed(const QString& message) {
    linkFailure_ = message;
    // The command's own reaction to the port closing (a result table) comes first.
    QTimer::singleShot(0, this, [this] {
        if (!finished_) {
            PrintErr(linkFailure_ + QLatin1Char('\n'));
            Finish(ExitCode::Port);
        }
    });
}

void TrackerCommand::Interrupt() {
    PrintErr(QStringLiteral("Interrompido.\n"));
    Finish(ExitCode::NotVerified);
}

void TrackerCommand::Finish(ExitCode code) {
    // The guard makes later calls harmless, so the first code wins.
    if (finished_) {
        return;
    }
    finished_ = true;
    identifyTimer_->stop();
    if (link_.isOpen()) {
        link_.Close();
    }
    // The status passes through OutputChecked before the event loop is told to exit; the loop ends
    // once control returns to it.
    QCoreApplication::exit(static_cast<int>(OutputChecked(code)));
}

}  // namespace travo::cli
