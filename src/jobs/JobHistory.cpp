/*
 * Translates job kinds, outcomes and places into the keys a history entry stores and those keys
 * back into the words shown, through three fixed tables of key and text: KeyOf looks up a value,
 * TextOf a key. It also builds what the jobs add to an entry's details: the records of a batch, an
 * update's figures and an installation check's items, verdict and files. Stored keys outlive this
 * code, so a table's keys must stay as they are while its texts may change.
 */
#include "jobs/JobHistory.h"

#include <QFileInfo>
#include <array>
#include <utility>

#include "config/ConfigRecords.h"
#include "config/ProfileJob.h"
#include "connection/DisplayTexts.h"
#include "history/HistoryEntry.h"
#include "history/HistoryRecorder.h"
#include "history/JobEntry.h"
#include "serial/Utf8Text.h"
#include "session/InstallReport.h"

namespace travo::jobs {

namespace {

// key is the stored form, read as Latin-1; text is the shown form, read as UTF-8.
struct Named {
    const char* key;
    const char* text;
};

// The kinds a history records (monitor shows, and changes nothing).
const std::array<std::pair<JobKind, Named>, 7> kKinds = {{
    {JobKind::Identify, {"identify", "Identificação"}},
    {JobKind::Read, {"read", "Leitura"}},
    {JobKind::Write, {"write", "Gravação"}},
    {JobKind::Compare, {"compare", "Comparação"}},
    {JobKind::Status, {"status", "Estado"}},
    {JobKind::Update, {"update", "Atualização"}},
    {JobKind::Check, {"check", "Verificação de instalação"}},
}};

// One row for each of the ten Outcome values, in the order HistoryOutcomes offers them; a value
// without a row would get an empty key.
const std::array<std::pair<Outcome, Named>, 10> kOutcomes = {{
    {Outcome::Success, {"success", "sucesso"}},
    {Outcome::Port, {"port", "falha na porta"}},
    {Outcome::NoTracker, {"no-tracker", "sem rastreador"}},
    {Outcome::Validation, {"validation", "arquivo recusado"}},
    {Outcome::Rejected, {"rejected", "registro recusado"}},
    {Outcome::NotVerified, {"not-verified", "não verificado"}},
    {Outcome::UpdateFailed, {"update-failed", "atualização falhou"}},
    {Outcome::Differs, {"differs", "difere do perfil"}},
    {Outcome::OutputFile, {"output-file", "arquivo não gravado"}},
    {Outcome::CheckFailed, {"check-failed", "verificação reprovada"}},
}};

const std::array<std::pair<JobPlace, Named>, 3> kPlaces = {{
    {JobPlace::Window, {"window", "Janela"}},
    {JobPlace::Station, {"station", "Estação"}},
    {JobPlace::CommandLine, {"cli", "travo-cli"}},
}};

// A linear search; a value missing from the table gives an empty key.
template <typename Table, typename Value>
QString KeyOf(const Table& table, Value value) {
    for (const auto& [v, named] : table) {
        if (v == value) {
            return QString::fromLatin1(named.key);
        }
    }
    return QString();
}

// An unknown key comes back as it is, so an entry written with a key absent from the table still
// shows something.
template <typename Table>
QString TextOf(const Table& table, const QString& key) {
    for (const auto& entry : table) {
        if (key == QLatin1String(entry.second.key)) {
            return QString::fromUtf8(entry.second.text);
        }
    }
    return key;
}

}  // namespace

QString HistoryKind(JobKind kind) {
    // Monitor has no row in kKinds, so its key is made here; HistoryKinds does not offer it and
    // HistoryKindText shows "monitor" as it is.
    return kind == JobKind::Monitor ? QStringLiteral("monitor") : KeyOf(kKinds, kind);
}

QString HistoryOutcome(Outcome outcome) {
    return KeyOf(kOutcomes, outcome);
}

QString HistoryPlace(JobPlace place) {
    return KeyOf(kPlaces, place);
}

QStringList HistoryKinds() {
    QStringList keys;
    for (const auto& entry : kKinds) {
        keys << QString::fromLatin1(entry.second.key);
    }
    return keys;
}

QStringList HistoryOutcomes() {
    QStringList keys;
    for (const auto& entry : kOutcomes) {
        keys << QString::fromLatin1(entry.second.key);
    }
    // Appended last since it is no Outcome: it marks an entry whose job was interrupted.
    keys << QString::fromLatin1(history::kInterrupted);
    return keys;
}

QString HistoryKindText(const QString& key) {
    return TextOf(kKinds, key);
}

QString HistoryOutcomeText(const QString& key) {
    // An entry with no outcome yet is one whose job is still running.
    if (key.isEmpty()) {
        return QStringLiteral("em andamento");
    }
    if (key == QLatin1String(history::kInterrupted)) {
        return QStringLiteral("interrompido");
    }
    return TextOf(kOutcomes, key);
}

QString HistoryPlaceText(const QString& key) {
    return TextOf(kPlaces, key);
}

QString HistoryFilePath(const QString& path) {
    // Relative paths are resolved against the current working directory at the time of the call.
    return path.isEmpty() || path == QLatin1String("-") ? path : QFileInfo(path).absoluteFilePath();
}

std::unique_ptr<history::JobEntry> NewJobEntry(JobKind kind, JobPlace place, int comNumber) {
    // The port is named from its number: 3 gives "COM3".
    return std::make_unique<history::JobEntry>(HistoryKind(kind), HistoryPlace(place),
                                               QStringLiteral("COM%1").arg(comNumber),
                                               history::Recorder::Current());
}

QJsonArray HistoryRecords(const std::vector<ConfigBatch::RecordResult>& results) {
    QJsonArray records;
    for (const ConfigBatch::RecordResult& result : results) {
        // An unknown identifier gives an empty title rather than no row.
        const ConfigRecordDescriptor* record = FindConfigRecord(result.identifier);
        records.append(QJsonObject{
            {QStringLiteral("record"), result.identifier},
            {QStringLiteral("title"), record != nullptr ? Utf8(record->statusTitle) : QString()},
            {QStringLiteral("result"), Utf8(OutcomeText(result.outcome))},
        });
    }
    return records;
}

QString RecordsSummary(const std::vector<ConfigBatch::RecordResult>& results, bool written) {
    return QString::fromStdString(RecordsSummaryText(results, written));
}

QJsonObject HistoryUpdate(std::uint8_t imageModel, std::uint8_t imageVersion, int packets,
                          std::uint32_t lineRate, qint64 durationMs) {
    // The line rate is widened to qint64 so every 32-bit unsigned value keeps its number in JSON.
    return QJsonObject{
        {QStringLiteral("image_model"), Utf8(NomeModelo(imageModel))},
        {QStringLiteral("image_version"), QString::fromStdString(TextoVersao(imageVersion))},
        {QStringLiteral("packets"), packets},
        {QStringLiteral("line_rate"), static_cast<qint64>(lineRate)},
        {QStringLiteral("duration_ms"), durationMs},
    };
}

QJsonObject HistoryCheck(const InstallCheckResult& result, const QString& vehicle,
                         const QString& technician, const QStringList& reportFiles) {
    QJsonArray items;
    // Items follow CheckItemTable, the same order InstallCheckText prints them in.
    for (const CheckItemInfo& info : CheckItemTable()) {
        const CheckItemStatus& status = result[info.item];
        items.append(QJsonObject{
            {QStringLiteral("caption"), Utf8(info.caption)},
            {QStringLiteral("value"), Utf8(status.value)},
            {QStringLiteral("limit"), Utf8(CheckLimitText(info.item, result.system))},
            {QStringLiteral("result"), Utf8(CheckItemStateText(status.state))},
        });
    }
    return QJsonObject{
        {QStringLiteral("items"), items},
        {QStringLiteral("verdict"), VerdictText(result)},
        {QStringLiteral("vehicle"), vehicle},
        {QStringLiteral("technician"), technician},
        {QStringLiteral("files"), QJsonArray::fromStringList(reportFiles)},
    };
}

}  // namespace travo::jobs
