/*
 * Builds the installation report from the check result, the tracker's identity and the
 * configuration read. MakeInstallReport assembles an InstallReport, and ConfigurationSections
 * turns the records into captioned field/value sections by walking the page table.
 * InstallReportJson writes everything as indented JSON with Portuguese keys. WriteReportFiles
 * saves through SaveWholeFiles and formats any failure as a message. The text helpers convert the
 * core's UTF-8 texts to QString.
 */
#include "session/InstallReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <algorithm>

#include "connection/ConnectionState.h"
#include "connection/DisplayTexts.h"
#include "serial/Utf8Text.h"

namespace travo {
namespace {

// Linear search returning the first record with the identifier, or nullptr when there is none.
const ConfigBatch::RecordResult* FindRecord(const std::vector<ConfigBatch::RecordResult>& records,
                                            std::uint8_t identifier) {
    for (const ConfigBatch::RecordResult& record : records) {
        if (record.identifier == identifier) {
            return &record;
        }
    }
    return nullptr;
}

QJsonValue PositionJson(const std::optional<CheckPosition>& position) {
    if (!position) {
        // No position gives JSON null.
        return QJsonValue::Null;
    }
    return QJsonObject{
        {QStringLiteral("latitude"), LatitudeText(*position).toDouble()},
        {QStringLiteral("longitude"), LongitudeText(*position).toDouble()},
        {QStringLiteral("latitude_texto"), LatitudeText(*position)},
        {QStringLiteral("longitude_texto"), LongitudeText(*position)},
        {QStringLiteral("hora_gps"), GpsTimeText(*position)},
        {QStringLiteral("hora_gps_unix"), static_cast<qint64>(position->gpsTime)},
    };
}

// Uses the report time's zone, so the start and end times read in the same zone as data_hora.
QString IsoTime(std::int64_t ms, const QDateTime& like) {
    return QDateTime::fromMSecsSinceEpoch(ms, like.timeZone()).toString(Qt::ISODate);
}

}  // namespace

ReportTracker TrackerOf(const ConnectionState& connection) {
    ReportTracker tracker;
    // A model of zero counts as not identified.
    tracker.identified = connection.deviceModel != 0;
    tracker.model = Utf8(NomeModelo(connection.deviceModel));
    tracker.version = Utf8(TextoVersao(connection.deviceVersion));
    tracker.serial = connection.deviceSerial;
    return tracker;
}

std::vector<ReportSection> ConfigurationSections(
    const std::vector<ConfigBatch::RecordResult>& records) {
    std::vector<ReportSection> sections;
    // One section per sub-page, in table order whatever the order of the records; a record absent
    // from the list is reported as NotDone.
    for (const ConfigPageDescriptor& page : ConfigPageTable()) {
        for (const ConfigSubPage& sub : page.subPages) {
            const ConfigRecordDescriptor& descriptor = *sub.record;
            ReportSection section;
            section.record = descriptor.identifier;
            section.caption = Utf8(page.caption);
            // The sub-caption is appended only when non-empty, giving "page - sub".
            if (*sub.caption != '\0') {
                section.caption += QStringLiteral(" - ") + Utf8(sub.caption);
            }
            const ConfigBatch::RecordResult* found = FindRecord(records, descriptor.identifier);
            // A Read record whose value count differs from the descriptor's field count is still
            // reported as not read, since values are paired with fields by index.
            if (found == nullptr || found->outcome != ConfigBatch::Outcome::Read ||
                found->values.size() != descriptor.fields.size()) {
                section.missing =
                    QStringLiteral("não lido: ") +
                    Utf8(OutcomeText(found ? found->outcome : ConfigBatch::Outcome::NotDone));
            } else {
                for (std::size_t k = 0; k < descriptor.fields.size(); ++k) {
                    const ConfigField& field = descriptor.fields[k];
                    section.fields.push_back(
                        {Utf8(FieldCaption(field)), Utf8(ValueText(field, found->values[k]))});
                }
            }
            sections.push_back(std::move(section));
        }
    }
    return sections;
}

InstallReport MakeInstallReport(const InstallCheckResult& result, const ReportTracker& tracker,
                                const std::vector<ConfigBatch::RecordResult>& configuration,
                                const QString& technician, const QString& vehicle,
                                const QDateTime& time) {
    InstallReport report;
    report.time = time;
    report.technician = technician.trimmed();
    report.vehicle = vehicle.trimmed();
    report.tracker = tracker;
    report.result = result;
    // With nothing read there are no sections, only a note, which gets a full stop; otherwise the
    // note stays empty.
    if (configuration.empty()) {
        report.configurationNote = ConfigurationReadText(result.end, configuration) + '.';
    } else {
        report.configuration = ConfigurationSections(configuration);
    }
    return report;
}

QString ConfigurationReadText(CheckEnd end,
                              const std::vector<ConfigBatch::RecordResult>& configuration) {
    // For example, 7 of 9 records Read gives "Configuração lida: 7 de 9 registros".
    if (!configuration.empty()) {
        const auto read =
            std::count_if(configuration.begin(), configuration.end(),
                          [](const auto& r) { return r.outcome == ConfigBatch::Outcome::Read; });
        return QStringLiteral("Configuração lida: %1 de %2 registros")
            .arg(read)
            .arg(configuration.size());
    }
    // With no records the reason comes from how the check ended.
    switch (end) {
        case CheckEnd::PortClosed:
            return QStringLiteral("Configuração não lida: a porta serial foi fechada");
        case CheckEnd::Silent:
            return QStringLiteral("Configuração não lida: o equipamento não respondeu");
        default:
            return QStringLiteral("Configuração não lida");
    }
}

QDateTime EndedAt(const InstallCheckResult& result) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(result.endedMs);
    // Converted to the local zone's fixed offset at that instant, so the ISO text carries the
    // offset.
    return local.toOffsetFromUtc(local.offsetFromUtc());
}

QString VerdictText(const InstallCheckResult& result) {
    // Passed comes first; an end of None means the check has not finished; anything else fails
    // with the end's text.
    if (result.passed()) {
        return QStringLiteral("APROVADO");
    }
    if (result.end == CheckEnd::None) {
        return QStringLiteral("EM ANDAMENTO");
    }
    return QStringLiteral("REPROVADO: ") + Utf8(CheckEndText(result.end));
}

QString LatitudeText(const CheckPosition& position) {
    return Utf8(CoordinateText(position.latitudeRaw));
}

QString LongitudeText(const CheckPosition& position) {
    return Utf8(CoordinateText(position.longitudeRaw));
}

QString GpsTimeText(const CheckPosition& position) {
    return Utf8(GmtDateText(position.gpsTime));
}

QByteArray InstallReportJson(const InstallReport& report) {
    const InstallCheckResult& result = report.result;
    QJsonArray items;
    // Items follow CheckItemTable's order, each status looked up by its item.
    for (const CheckItemInfo& info : CheckItemTable()) {
        const CheckItemStatus& status = result[info.item];
        items.append(QJsonObject{
            {QStringLiteral("item"), Utf8(info.key)},
            {QStringLiteral("titulo"), Utf8(info.caption)},
            {QStringLiteral("valor"), Utf8(status.value)},
            {QStringLiteral("limite"), Utf8(CheckLimitText(info.item, result.system))},
            {QStringLiteral("resultado"), Utf8(CheckItemStateText(status.state))},
            {QStringLiteral("aprovado"), status.state == CheckItemState::Passed},
        });
    }
    QJsonArray configuration;
    for (const ReportSection& section : report.configuration) {
        QJsonArray fields;
        for (const ReportField& field : section.fields) {
            fields.append(QJsonObject{{QStringLiteral("campo"), field.caption},
                                      {QStringLiteral("valor"), field.value}});
        }
        QJsonObject object{{QStringLiteral("registro"), section.record},
                           {QStringLiteral("pagina"), section.caption},
                           {QStringLiteral("campos"), fields}};
        // nao_lido appears only for sections that were not read.
        if (!section.missing.isEmpty()) {
            object[QStringLiteral("nao_lido")] = section.missing;
        }
        configuration.append(object);
    }
    QJsonObject tracker{
        {QStringLiteral("modelo"), report.tracker.model},
        {QStringLiteral("versao"), report.tracker.version},
        {QStringLiteral("serial"), static_cast<qint64>(report.tracker.serial)},
        {QStringLiteral("identificado"), report.tracker.identified},
    };
    QJsonObject root{
        {QStringLiteral("formato"), Utf8(kInstallReportFormat)},
        {QStringLiteral("versao"), kInstallReportVersion},
        {QStringLiteral("data_hora"), report.time.toString(Qt::ISODate)},
        {QStringLiteral("tecnico"), report.technician},
        {QStringLiteral("veiculo"), report.vehicle},
        {QStringLiteral("sistema_eletrico"),
         result.system == VehicleSystem::Volts24 ? QStringLiteral("24 V") : QStringLiteral("12 V")},
        {QStringLiteral("rastreador"), tracker},
        {QStringLiteral("aprovado"), result.passed()},
        {QStringLiteral("resultado"), VerdictText(result)},
        {QStringLiteral("inicio"), IsoTime(result.startedMs, report.time)},
        {QStringLiteral("fim"), IsoTime(result.endedMs, report.time)},
        {QStringLiteral("registros_de_status"), static_cast<qint64>(result.records)},
        {QStringLiteral("itens"), items},
        {QStringLiteral("ultima_posicao"), PositionJson(result.lastPosition)},
        {QStringLiteral("configuracao"), configuration},
    };
    // Present only when no configuration was read.
    if (!report.configurationNote.isEmpty()) {
        root[QStringLiteral("configuracao_nota")] = report.configurationNote;
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString JsonPathBeside(const QString& pdfPath) {
    // "rel.PDF" becomes "rel.json" by dropping the four characters of the extension; "rel" becomes
    // "rel.json".
    if (pdfPath.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        return pdfPath.left(pdfPath.size() - 4) + QStringLiteral(".json");
    }
    return pdfPath + QStringLiteral(".json");
}

bool SaveInstallReportJson(const QString& path, const InstallReport& report, QString* error) {
    return WriteReportFiles({{path, InstallReportJson(report)}}, error);
}

bool WriteReportFiles(const std::vector<FileToSave>& files, QString* error) {
    // An empty result means every file was saved; the message is written only when the caller
    // passed somewhere to put it.
    const auto failure = SaveWholeFiles(files);
    if (failure && error != nullptr) {
        *error = QStringLiteral("Erro ao tentar gravar o relatório \"%1\" (%2).")
                     .arg(failure->path, failure->cause);
    }
    return !failure;
}

}  // namespace travo
