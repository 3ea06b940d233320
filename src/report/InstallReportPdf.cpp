#include "report/InstallReportPdf.h"

namespace travo {

QString InstallReportHtml(const InstallReport&) {
    return {};
}

bool SaveInstallReportPdf(const QString& path, const InstallReport&, QString* error) {
    if (error != nullptr) {
        *error = QStringLiteral("Erro ao tentar gravar o relatório \"%1\".").arg(path);
    }
    return false;
}

bool SaveInstallReport(const QString& pdfPath, const InstallReport& report, QString* error) {
    return SaveInstallReportPdf(pdfPath, report, error) &&
           SaveInstallReportJson(JsonPathBeside(pdfPath), report, error);
}

}  // namespace travo
