#pragma once

#include <QString>

#include "ui/Prompts.h"

namespace travo {

// Prompts shown with QMessageBox and QFileDialog. The file dialogs open in the folder of the
// last file chosen in either of them, at first in the user's documents folder.
class QtPrompts final : public Prompts {
public:
    // The folder the next file dialog starts in.
    QString startDirectory() const;

    void ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                     PromptIcon icon) override;
    bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) override;
    QString AskOpenFileName(QWidget* parent, const QString& filter) override;
    QString AskSaveFileName(QWidget* parent, const QString& proposedName) override;

private:
    QString Remember(const QString& chosen);

    QString lastDirectory_;
};

}  // namespace travo
