#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "diagnostics/InstallCheck.h"
#include "session/ConfigBatch.h"
#include "session/WholeFiles.h"

// The installation report: what the check found, who did it on which vehicle, the tracker and
// the configuration it was left with. Shown, saved as a one-page PDF (report/InstallReportPdf)
// and as JSON beside it for fleet systems. See docs/installation-check.md.
namespace travo {

struct ConnectionState;

inline constexpr const char* kInstallReportFormat = "travo-relatorio-instalacao";
inline constexpr int kInstallReportVersion = 1;

// One field of a settings page as the page shows it.
struct ReportField {
    QString caption;
    QString value;
};

// A settings page (or a sub-tab of the SIM card page): its caption and its fields, or why it
// holds none.
struct ReportSection {
    std::uint8_t record = 0;
    QString caption;
    std::vector<ReportField> fields;
    QString missing;  // "não lido: sem resposta"… when the record was not read
};

struct ReportTracker {
    QString model;    // "TRAVO-MICRO"
    QString version;  // "V1.02"
    std::uint32_t serial = 0;
    bool identified = false;
};

struct InstallReport {
    QDateTime time;  // when the check ended, local time with its offset
    QString technician;
    QString vehicle;
    ReportTracker tracker;
    InstallCheckResult result;
    std::vector<ReportSection> configuration;  // empty: not read (configurationNote says why)
    QString configurationNote;
};

// The tracker as the link last identified it.
ReportTracker TrackerOf(const ConnectionState& connection);

// The pages' captions and fields for the records read; records not read say why.
std::vector<ReportSection> ConfigurationSections(
    const std::vector<ConfigBatch::RecordResult>& records);

// Everything the report shows, from a finished run.
InstallReport MakeInstallReport(const InstallCheckResult& result, const ReportTracker& tracker,
                                const std::vector<ConfigBatch::RecordResult>& configuration,
                                const QString& technician, const QString& vehicle,
                                const QDateTime& time);

// What became of the configuration read at the end: "Configuração lida: 9 de 9 registros", or
// why it was not read.
QString ConfigurationReadText(CheckEnd end,
                              const std::vector<ConfigBatch::RecordResult>& configuration);

// When the check ended, in local time with its offset: the report's date and time.
QDateTime EndedAt(const InstallCheckResult& result);

// Texts shared by the PDF, the JSON and the windows.
QString VerdictText(const InstallCheckResult& result);  // "APROVADO" / "REPROVADO: …"
QString LatitudeText(const CheckPosition& position);    // "-23.550520"
QString LongitudeText(const CheckPosition& position);
QString GpsTimeText(const CheckPosition& position);  // GmtDateText of the GPS time

QByteArray InstallReportJson(const InstallReport& report);

// "relatorio.pdf" -> "relatorio.json"; any other name gets ".json" added.
QString JsonPathBeside(const QString& pdfPath);

// Regular files only, never a FIFO or a device; the message names the file and the cause.
bool SaveInstallReportJson(const QString& path, const InstallReport& report, QString* error);

// Writes report files (the PDF, the JSON, or both together) whole, only to regular files: a
// failure leaves every one of them as it was, and the message names the file and the cause:
// "Erro ao tentar gravar o relatório "…" (disco cheio)."
bool WriteReportFiles(const std::vector<FileToSave>& files, QString* error);

}  // namespace travo
