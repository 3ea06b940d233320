/*
 * Runs the read, write and compare jobs over one ConfigBatch. Prepare works before anything is
 * sent: a read only checks its output target, while a write or compare loads the profile and
 * copies the records the batch knows into profile_, and a write also refuses an unconfirmed APN
 * choice. Run starts the batch, and its finished signal queues Report, which prints the table or
 * hands over to ReportRead or ReportCompare. Report returns at once if Interrupt or a failed start
 * has already finished the command.
 */
#include "jobs/ConfigCommand.h"

#include "jobs/JobHistory.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

#include "config/PageWorkflow.h"
#include "jobs/JobText.h"
#include "serial/LinkService.h"
#include "serial/Utf8Text.h"
#include "session/ConfigBatch.h"
#include "session/ProfileFile.h"

namespace travo::jobs {
namespace {

using RecordOutcome = ConfigBatch::Outcome;

}  // namespace

// A refusal by the tracker outranks the rest: the profile or the tracker needs a look.
Outcome BatchOutcome(const std::vector<ConfigBatch::RecordResult>& results, bool verify) {
    // An empty result list starts as incomplete, so a batch that produced nothing ends
    // NotVerified, never Success.
    bool rejected = false;
    bool incomplete = results.empty();
    for (const ConfigBatch::RecordResult& result : results) {
        switch (result.outcome) {
            case RecordOutcome::Read:
            case RecordOutcome::Verified:
                break;
            case RecordOutcome::Written:
                // A record written but not read back only counts against the batch when verify is
                // set: nine Written records give Success with verify false and NotVerified with
                // verify true.
                incomplete = incomplete || verify;
                break;
            case RecordOutcome::Rejected:
                rejected = true;
                break;
            case RecordOutcome::NotDone:
            case RecordOutcome::NoAnswer:
            case RecordOutcome::ReadBackDifferent:
                incomplete = true;
                break;
        }
    }
    // Tested after the whole loop so that one refusal anywhere wins: {Rejected, NoAnswer} gives
    // Rejected, not NotVerified.
    if (rejected) {
        return Outcome::Rejected;
    }
    return incomplete ? Outcome::NotVerified : Outcome::Success;
}

// Only the first value of a kApnModeRecord record is tested; a record with no values, or whose
// first value is on, does not count.
bool ChoosesOnlyConfigurableApn(const std::vector<ProfileRecord>& records) {
    for (const ProfileRecord& record : records) {
        if (record.identifier == kApnModeRecord && !record.values.empty() &&
            !record.values.front().on) {
            return true;
        }
    }
    return false;
}

Outcome ConfigCommand::Prepare() {
    if (options_.kind == JobKind::Read) {
        // A profile that has nowhere to go is refused before the tracker is asked for it.
        const bool toFile = !options_.output.isEmpty() && options_.output != QLatin1String("-");
        const QString problem =
            toFile ? OutputTargetProblem(options_.output, options_.perTrackerFiles) : QString();
        if (!problem.isEmpty()) {
            output_.Err(QStringLiteral("Erro ao tentar gravar o perfil \"%1\" (%2).\n")
                            .arg(options_.output, problem));
            return Outcome::OutputFile;
        }
        return Outcome::Success;
    }
    const ProfileLoad load = LoadProfile(options_.file);
    if (!load.profile) {
        output_.Err(load.error + QLatin1Char('\n'));
        return Outcome::Validation;
    }
    // A profile is the whole configuration: a missing record would leave the tracker half
    // configured (write) or unchecked (compare).
    for (const std::uint8_t id : ConfigBatch::AllRecords()) {
        const auto& records = load.profile->records;
        const auto found =
            std::find_if(records.begin(), records.end(),
                         [id](const ProfileRecord& r) { return r.identifier == id; });
        if (found == records.end()) {
            output_.Err(QStringLiteral("Falta no perfil o registro %1 (%2).\n")
                            .arg(id)
                            .arg(Utf8(FindConfigRecord(id)->statusTitle)));
            return Outcome::Validation;
        }
        profile_.push_back(*found);
    }
    // Tested on profile_, so it sees the file's first APN mode record; read and compare never ask
    // for the confirmation.
    if (options_.kind == JobKind::Write && !options_.confirmApnMode &&
        ChoosesOnlyConfigurableApn(profile_)) {
        output_.Err(QStringLiteral(
            "O perfil escolhe \"Usar somente a APN Configurável\". Se a APN estiver "
            "configurada de forma errada, o rastreador NÃO irá comunicar com o sistema. "
            "Nada foi gravado: confirme com --confirm-apn-mode.\n"));
        return Outcome::Validation;
    }
    return Outcome::Success;
}

void ConfigCommand::Run() {
    // Parented to the command; batch_ stays null until here, which HistoryDetails and Interrupt
    // check.
    batch_ = new ConfigBatch(link_, this);
    // After the port's own handlers, so a link failure is known when the table is printed.
    connect(batch_, &ConfigBatch::finished, this,
            [this] { QTimer::singleShot(0, this, &ConfigCommand::Report); });
    connect(batch_, &ConfigBatch::progress, this, [this](int done, int total, int id) {
        // done counts finished records, so the step names the next one: done 2 of 9 reads
        // "Registro 3 de 9" at 100*2/9 = 22 percent; a total of 0 gives -1 rather than a division
        // by zero.
        const QString step =
            QStringLiteral("Registro %1 de %2 (%3)").arg(done + 1).arg(total).arg(id);
        output_.Progress(step, total > 0 ? 100 * done / total : -1);
        if (progressShown_) {
            // Carriage return and erase-line redraw the step in place; Report clears the line
            // before printing.
            output_.Err(QStringLiteral("\r\033[K") + step);
        }
    });
    const bool started = options_.kind == JobKind::Write
                             ? batch_->WriteAll(profile_, options_.verify)
                             : batch_->ReadAll();
    if (!started) {
        output_.Err(QStringLiteral("A porta não está pronta.\n"));
        Finish(Outcome::Port);
    }
}

void ConfigCommand::HistoryDetails(QJsonObject& details) const {
    // A read names where its profile went, a write or compare the profile it used, made absolute
    // by HistoryFilePath.
    const QString file = options_.kind == JobKind::Read ? options_.output : options_.file;
    if (!file.isEmpty()) {
        details.insert(QStringLiteral("file"), HistoryFilePath(file));
    }
    if (batch_ != nullptr) {
        details.insert(QStringLiteral("records"), HistoryRecords(batch_->results()));
    }
}

void ConfigCommand::Interrupt() {
    if (batch_ == nullptr || !batch_->running()) {
        TrackerCommand::Interrupt();
        return;
    }
    output_.Err(QStringLiteral("\nInterrompido.\n"));
    // The record whose request is on its way is told apart from those never sent.
    batch_->Abandon();
    // Only a write prints its partial table on standard output; every kind ends NotVerified.
    if (options_.kind == JobKind::Write) {
        output_.Out(OutcomeTable(batch_->results()));
    }
    Finish(Outcome::NotVerified);
}

void ConfigCommand::Report() {
    // The queued Report may arrive after Interrupt or a failed start has already finished the
    // command.
    if (finished()) {
        return;
    }
    if (progressShown_) {
        output_.Err(QStringLiteral("\r\033[K"));
    }
    switch (options_.kind) {
        case JobKind::Write: {
            output_.Out(OutcomeTable(batch_->results()));
            SetEntryMessage(RecordsSummary(batch_->results(), true));
            break;
        }
        case JobKind::Compare:
        case JobKind::Read:
            // Tested with verify false since nothing was written; only a batch whose every record
            // was read goes on to save or compare, otherwise the table goes to standard error and
            // the common ending follows.
            if (BatchOutcome(batch_->results(), false) == Outcome::Success) {
                options_.kind == JobKind::Read ? ReportRead() : ReportCompare();
                return;
            }
            output_.Err(QStringLiteral("Nem todos os registros foram lidos:\n") +
                        OutcomeTable(batch_->results()));
            break;
        default:
            break;
    }
    // A link failure the port's handlers recorded outranks the batch's own outcome.
    if (!linkFailure().isEmpty()) {
        output_.Err(linkFailure() + QLatin1Char('\n'));
        Finish(Outcome::Port);
        return;
    }
    Finish(BatchOutcome(batch_->results(), options_.verify));
}

void ConfigCommand::ReportRead() {
    SetEntryMessage(RecordsSummary(batch_->results(), false));
    // The profile takes the records in the batch's order, the identity the connection reported and
    // the read time in UTC, ISO format.
    ProfileDocument profile;
    for (const ConfigBatch::RecordResult& result : batch_->results()) {
        profile.records.push_back({result.identifier, result.values, result.bytes});
    }
    const ConnectionState& tracker = link_.connection();
    profile.tracker =
        TrackerIdentity{tracker.deviceModel, tracker.deviceVersion, tracker.deviceSerial};
    profile.readAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    if (options_.output.isEmpty() || options_.output == QLatin1String("-")) {
        output_.Out(ProfileToJson(profile));
        Finish(Outcome::Success);
        return;
    }
    QString error;
    // With per-tracker files the name takes the serial, and ".json" when it has no suffix;
    // ClaimFile may then rename it on a station.
    const QString path = output_.ClaimFile(TrackerFilePath(
        options_.output, tracker.deviceSerial, options_.perTrackerFiles, QStringLiteral(".json")));
    if (!SaveProfile(path, profile, &error)) {
        output_.Err(error + QLatin1Char('\n'));
        Finish(Outcome::OutputFile);
        return;
    }
    Finish(Outcome::Success);
}

void ConfigCommand::ReportCompare() {
    std::vector<FieldDifference> differences;
    const auto& results = batch_->results();
    // Stops at the shorter list; both follow table order, so the k-th result meets the k-th
    // profile record.
    for (std::size_t k = 0; k < results.size() && k < profile_.size(); ++k) {
        const ConfigRecordDescriptor* record = FindConfigRecord(results[k].identifier);
        const auto found = CompareRecord(*record, profile_[k].values, results[k].values);
        differences.insert(differences.end(), found.begin(), found.end());
    }
    // One tab-separated line per difference on standard output, nothing when there is none; any
    // difference ends Differs.
    output_.Out(DifferenceLines(differences));
    if (differences.empty()) {
        output_.Err(QStringLiteral("O rastreador tem a configuração do perfil.\n"));
        Finish(Outcome::Success);
        return;
    }
    output_.Err(QStringLiteral("%1 campo(s) diferente(s) do perfil.\n").arg(differences.size()));
    Finish(Outcome::Differs);
}

}  // namespace travo::jobs
