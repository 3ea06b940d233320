/*
 * Runs an installation check on a connected tracker from the command line. Prepare refuses report
 * targets that cannot be written before the check starts. Run creates an InstallCheckRun and wires
 * its signals to progress lines on standard error, and Report prints the result table, writes the
 * PDF and JSON reports, and maps everything to an outcome. A timer prints the check's standing
 * every kProgressIntervalMs while it runs, and shownStates_ holds the last state printed per item,
 * so that only changes are printed. reportQueued_ and interrupted_ make a first interruption stop
 * the check and a later one abort it, and keep interruptions from acting once a report is queued.
 */
#include "jobs/CheckCommand.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

#include "jobs/JobHistory.h"
#include "jobs/JobText.h"
#include "report/InstallReportPdf.h"
#include "serial/LinkService.h"
#include "serial/Utf8Text.h"
#include "session/InstallCheckRun.h"
#include "session/InstallReport.h"

namespace travo::jobs {
namespace {

// Whole seconds, rounded up: "0 s restantes" only once the time is up.
qint64 SecondsLeft(std::int64_t ms) {
    // Negative values count as 0. For example, 0 gives 0, 1 and 1000 give 1, and 1001 gives 2.
    return (std::max<std::int64_t>(ms, 0) + 999) / 1000;
}

}  // namespace

CheckCommand::CheckCommand(LinkService& link, const JobRequest& options, CommandOutput& output,
                           QObject* parent)
    : TrackerCommand(link, options, output, parent) {
    // The timer is parented to the command and started only once the run has started.
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(kProgressIntervalMs);
    connect(progressTimer_, &QTimer::timeout, this, &CheckCommand::PrintProgress);
}

Outcome CheckCommand::Prepare() {
    // A report that has nowhere to go is refused before the check takes minutes.
    for (const QString& given : {options_.pdfFile, options_.jsonFile}) {
        const QString problem = OutputTargetProblem(given, options_.perTrackerFiles);
        if (!problem.isEmpty()) {
            output_.Err(QStringLiteral("Erro ao tentar gravar o relatório \"%1\" (%2).\n")
                            .arg(given, problem));
            return Outcome::OutputFile;
        }
    }
    return Outcome::Success;
}

void CheckCommand::Run() {
    run_ = new InstallCheckRun(link_, this);
    connect(run_, &InstallCheckRun::updated, this, &CheckCommand::ItemsUpdated);
    // The timer stops at the check's end, so no "s restantes" line follows while the configuration
    // is still being read.
    connect(run_, &InstallCheckRun::checkEnded, this, [this] {
        progressTimer_->stop();
        output_.Err(QStringLiteral("Verificação encerrada: %1.\n")
                        .arg(Utf8(CheckEndText(run_->result().end))));
    });
    connect(run_, &InstallCheckRun::configurationProgress, this, [this](int done, int total) {
        // Only the first configuration report, with done at 0, prints a line.
        if (done == 0) {
            output_.Err(
                QStringLiteral("Lendo a configuração do rastreador (%1 registros).\n").arg(total));
        }
    });
    // After the port's own handlers, so a link failure is known when the result is printed.
    connect(run_, &InstallCheckRun::finished, this, [this] {
        // The flag is set at once, so an Interrupt arriving before Report runs does nothing. The
        // zero-delay timer runs Report from the event loop, after the other handlers of this
        // signal.
        reportQueued_ = true;
        QTimer::singleShot(0, this, &CheckCommand::Report);
    });
    output_.Err(identification() + QLatin1Char('\n'));
    output_.Err(QStringLiteral("Verificação da instalação: até %1 s, veículo de %2.\n")
                    .arg(options_.timeoutSeconds)
                    .arg(options_.system == VehicleSystem::Volts24 ? QStringLiteral("24 V")
                                                                   : QStringLiteral("12 V")));
    // Every item starts as Waiting, so the first update prints each item that has moved away from
    // that state.
    shownStates_.fill(CheckItemState::Waiting);
    // The timeout is widened to 64 bits before the multiplication; for example, 120 s becomes
    // 120000 ms.
    if (!run_->Start(options_.system, std::int64_t{options_.timeoutSeconds} * 1000)) {
        output_.Err(QStringLiteral("A porta não está pronta.\n"));
        Finish(Outcome::Port);
        return;
    }
    progressTimer_->start();
}

// A line for each item that passed or stopped passing, then where the check stands. Items
// failed by the end of the check are left to the result table.
void CheckCommand::ItemsUpdated() {
    const InstallCheckResult& result = run_->result();
    QString changes;
    for (const CheckItemInfo& info : CheckItemTable()) {
        const CheckItemStatus& status = result[info.item];
        CheckItemState& shown = shownStates_[IndexOf(info.item)];
        if (status.state == shown) {
            continue;
        }
        // The shown state is updated even for a failure skipped below, so that failure is not
        // printed on a later update either.
        shown = status.state;
        if (result.end != CheckEnd::None && status.state == CheckItemState::Failed) {
            continue;
        }
        changes += QStringLiteral("%1: %2 (%3)\n")
                       .arg(Utf8(info.caption), Utf8(CheckItemStateText(status.state)),
                            Utf8(status.value));
    }
    if (!changes.isEmpty()) {
        output_.Err(changes);
        // Progress is printed right after the changes as well as on the timer.
        PrintProgress();
    }
}

// "3 de 7 itens aprovados, 95 s restantes"; only the count once the check has ended.
void CheckCommand::PrintProgress() {
    if (run_ == nullptr) {
        return;
    }
    const InstallCheckResult& result = run_->result();
    const auto passed = std::count_if(result.items.begin(), result.items.end(), [](const auto& s) {
        return s.state == CheckItemState::Passed;
    });
    QString line = QStringLiteral("%1 de %2 itens aprovados").arg(passed).arg(kCheckItemCount);
    if (result.end == CheckEnd::None) {
        line += QStringLiteral(", %1 s restantes").arg(SecondsLeft(run_->RemainingMs()));
    }
    // The percentage uses integer division: 3 of 7 gives 42. -1 is passed once the check has
    // ended.
    output_.Progress(
        line, result.end == CheckEnd::None ? static_cast<int>(100 * passed / kCheckItemCount) : -1);
    output_.Err(line + QLatin1Char('\n'));
}

void CheckCommand::Interrupt() {
    // An interruption before Run created the check finishes at once as a failed check.
    if (run_ == nullptr) {
        output_.Err(QStringLiteral("Interrompido.\n"));
        Finish(Outcome::CheckFailed);
        return;
    }
    if (finished() || reportQueued_) {
        return;
    }
    // During the checking phase, a first interruption only stops the check, and the configuration
    // is still read. During the configuration read, or on a second interruption, the check is
    // aborted and the report is queued now.
    if (run_->phase() == InstallCheckRun::Phase::Checking && !interrupted_) {
        interrupted_ = true;
        output_.Err(
            QStringLiteral("Interrompido: a verificação foi parada; a configuração ainda "
                           "é lida para o relatório (Ctrl+C de novo encerra já).\n"));
        run_->Stop();
        return;
    }
    // The configuration read (or a second interruption): the report goes without it.
    interrupted_ = true;
    output_.Err(QStringLiteral("Interrompido.\n"));
    run_->Abort();
    reportQueued_ = true;
    QTimer::singleShot(0, this, &CheckCommand::Report);
}

void CheckCommand::HistoryDetails(QJsonObject& details) const {
    // Without a run, the details are left as they are.
    if (run_ != nullptr) {
        details = HistoryCheck(run_->result(), options_.vehicle, options_.technician, reportFiles_);
    }
}

void CheckCommand::Report() {
    if (finished()) {
        return;
    }
    progressTimer_->stop();
    const InstallCheckResult& result = run_->result();
    output_.Out(InstallCheckText(result));

    // The report is built, and its files written, even on a link failure, which decides the
    // outcome only afterwards.
    const InstallReport report =
        MakeInstallReport(result, TrackerOf(link_.connection()), run_->configuration(),
                          options_.technician, options_.vehicle, EndedAt(result));
    bool saved = true;
    const auto save = [this, &saved](const QString& given, const QString& extension, auto writer) {
        if (given.isEmpty()) {
            return;
        }
        // Each path is made per tracker from the device serial and claimed through the output. A
        // failed writer clears `saved`, and the other report is still tried.
        const QString path = output_.ClaimFile(TrackerFilePath(
            given, link_.connection().deviceSerial, options_.perTrackerFiles, extension));
        QString error;
        if (writer(path, &error)) {
            reportFiles_ << HistoryFilePath(path);
            output_.Err(QStringLiteral("Relatório gravado: %1\n").arg(path));
            return;
        }
        saved = false;
        output_.Err((error.isEmpty()
                         ? QStringLiteral("Erro ao tentar gravar o relatório \"%1\".").arg(path)
                         : error) +
                    QLatin1Char('\n'));
    };
    save(options_.pdfFile, QStringLiteral(".pdf"), [&report](const QString& path, QString* error) {
        return SaveInstallReportPdf(path, report, error);
    });
    save(options_.jsonFile, QStringLiteral(".json"),
         [&report](const QString& path, QString* error) {
             return SaveInstallReportJson(path, report, error);
         });

    // A link failure outweighs every other outcome.
    if (!linkFailure().isEmpty()) {
        output_.Err(linkFailure() + QLatin1Char('\n'));
        Finish(Outcome::Port);
        return;
    }
    // The entry's message is set only when every requested report was saved.
    if (saved) {
        SetEntryMessage(QStringLiteral("Resultado: %1").arg(VerdictText(result)));
    }
    // A failed or interrupted check gives CheckFailed even when a report could not be saved; a
    // save failure decides the outcome only for a passed check.
    if (interrupted_ || !result.passed()) {
        Finish(Outcome::CheckFailed);
    } else if (!saved) {
        Finish(Outcome::OutputFile);
    } else {
        Finish(Outcome::Success);
    }
}

}  // namespace travo::jobs
