#pragma once

#include "ui/Prompts.h"

namespace travo {

// Prompts shown with QMessageBox and QFileDialog.
class QtPrompts final : public Prompts {
public:
    void ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                     PromptIcon icon) override;
    bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) override;
    QString AskOpenFileName(QWidget* parent, const QString& filter) override;
    QString AskSaveFileName(QWidget* parent, const QString& proposedName) override;
};

}  // namespace travo
