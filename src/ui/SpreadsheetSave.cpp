/*
 * Saves a table as a spreadsheet through Prompts. It asks for a name, adds ".csv" when the name
 * has no extension, and asks before replacing an existing file. Only after that does it build the
 * content, write it whole, and report where it went or why it failed.
 */
#include "ui/SpreadsheetSave.h"

#include <QFileInfo>

#include "session/WholeFiles.h"
#include "ui/Prompts.h"

namespace travo {

bool SaveSpreadsheet(Prompts& prompts, QWidget* parent, SpreadsheetKind kind,
                     const QString& proposedName,
                     const std::function<std::optional<QByteArray>()>& content) {
    QString path = prompts.AskSaveFileName(parent, proposedName);
    if (path.isEmpty()) {
        return false;
    }
    // For example, "relatorio" becomes "relatorio.csv", while "dados.txt" keeps its own suffix.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".csv");
    }
    // The replace question comes after the suffix is added, so it names the file that is actually
    // written.
    if (!prompts.AskReplaceExisting(parent, {path})) {
        return false;
    }
    // The content is built only now, so a cancelled dialog or a refused replacement costs nothing.
    const std::optional<QByteArray> bytes = content();
    if (!bytes) {
        return false;
    }
    const bool report = kind == SpreadsheetKind::StationReport;
    if (const auto failure = SaveWholeFiles({{path, *bytes}})) {
        // What was on screen stays there: it can be saved elsewhere.
        prompts.ShowError(parent,
                          (report ? QStringLiteral("Erro ao tentar gravar o relatório \"%1\" (%2).")
                                  : QStringLiteral("Erro ao tentar exportar o histórico para "
                                                   "\"%1\" (%2)."))
                              .arg(failure->path, failure->cause));
        return false;
    }
    prompts.ShowInformation(parent, (report ? QStringLiteral("Relatório salvo em:\n%1")
                                            : QStringLiteral("Histórico exportado para:\n%1"))
                                        .arg(path));
    return true;
}

}  // namespace travo
