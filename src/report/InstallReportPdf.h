#pragma once

#include <QString>

#include "session/InstallReport.h"

// The installation report on paper: one A4 page written with Qt's own PDF writer (text stays
// text: it can be searched and copied). Needs a QGuiApplication for its fonts.
namespace travo {

// The page as HTML for QTextDocument.
QString InstallReportHtml(const InstallReport& report);

// Writes the one-page PDF; the message names the file and the cause.
bool SaveInstallReportPdf(const QString& path, const InstallReport& report, QString* error);

// The PDF at `pdfPath` and the JSON beside it (JsonPathBeside), both written before either takes
// its place. False, with the message, when either could not be written; then neither changed.
bool SaveInstallReport(const QString& pdfPath, const InstallReport& report, QString* error);

}  // namespace travo
