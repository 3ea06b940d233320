#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "diagnostics/InstallCheck.h"
#include "jobs/JobRequest.h"
#include "session/ConfigBatch.h"

namespace travo::history {
class JobEntry;
}

// How jobs are named in the history: the keys stored for kinds, outcomes and places (which
// never change once written), and the words the history's window and travo-cli show for them.
namespace travo::jobs {

QString HistoryKind(JobKind kind);
QString HistoryOutcome(Outcome outcome);
QString HistoryPlace(JobPlace place);

// Every kind and outcome key, in the order a filter offers them.
QStringList HistoryKinds();
QStringList HistoryOutcomes();  // with "interrupted"

// "Gravação", "Atualização", ...; an unknown key as it is.
QString HistoryKindText(const QString& key);
// "sucesso", "registro recusado", "interrompido", "em andamento" (a job still running).
QString HistoryOutcomeText(const QString& key);
QString HistoryPlaceText(const QString& key);

// A file a job used or wrote, as its entry names it: the whole path, so the history window can
// open it whatever folder the job ran in ("-", standard output, and "" as they are).
QString HistoryFilePath(const QString& path);

// A job's entry for the history of this program (history::Recorder::Current()), not yet begun.
// `comNumber` names the port ("COM3").
std::unique_ptr<history::JobEntry> NewJobEntry(JobKind kind, JobPlace place, int comNumber);

// What the kinds add to an entry's details, the same from the windows and from the jobs:
// "records": [{"record", "title", "result"}] for a read, a write or a compare.
QJsonArray HistoryRecords(const std::vector<ConfigBatch::RecordResult>& results);
// The summary a read or a write of records ends with, as the main window's result table says
// it: "9 de 9 registros lidos." or "8 de 9 registros gravados e verificados."
QString RecordsSummary(const std::vector<ConfigBatch::RecordResult>& results, bool written);
// An update: the image's model and version, its packet count, the highest line rate the
// transfer ran at and how long the update took.
QJsonObject HistoryUpdate(std::uint8_t imageModel, std::uint8_t imageVersion, int packets,
                          std::uint32_t lineRate, qint64 durationMs);
// An installation check: its items (caption, value, limit, result), the verdict, the vehicle,
// the technician and the report's files.
QJsonObject HistoryCheck(const InstallCheckResult& result, const QString& vehicle,
                         const QString& technician, const QStringList& reportFiles);

}  // namespace travo::jobs
