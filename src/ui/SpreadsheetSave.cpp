#include "ui/SpreadsheetSave.h"

#include <QFileInfo>

#include "session/WholeFiles.h"
#include "ui/Prompts.h"

namespace travo {

bool SaveSpreadsheet(Prompts& prompts, QWidget* parent, const QString& proposedName,
                     const std::function<std::optional<QByteArray>()>& content) {
    QString path = prompts.AskSaveFileName(parent, proposedName);
    if (path.isEmpty()) {
        return false;
    }
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".csv");
    }
    if (!prompts.AskReplaceExisting(parent, {path})) {
        return false;
    }
    const std::optional<QByteArray> bytes = content();
    if (!bytes) {
        return false;
    }
    if (const auto failure = SaveWholeFiles({{path, *bytes}})) {
        // What was on screen stays there: it can be saved elsewhere.
        prompts.ShowError(parent, QStringLiteral("Erro ao tentar gravar o relatório \"%1\" (%2).")
                                      .arg(failure->path, failure->cause));
        return false;
    }
    prompts.ShowInformation(parent, QStringLiteral("Relatório salvo em:\n%1").arg(path));
    return true;
}

}  // namespace travo
