#pragma once

#include <QString>

#include "ui/Prompts.h"

namespace travo {

// Prompts shown with QMessageBox and QFileDialog. The file dialogs open in the folder of the
// last file chosen in either of them, at first in the user's documents folder.
//
// A folder of the kernel's own trees (/proc, /sys, /dev) is never a start folder: the dialog
// reads the start of every file it lists to tell its type, and some of those files never answer
// (/proc/kmsg), which would freeze the tool the next time a dialog opens.
class QtPrompts final : public Prompts {
public:
    // The folder the next file dialog starts in.
    QString startDirectory() const;
    // Whether a dialog may start in `directory`: an existing folder outside the kernel's trees.
    static bool IsStartableDirectory(const QString& directory);

    void ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                     PromptIcon icon) override;
    bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) override;
    QString AskOpenFileName(QWidget* parent, const QString& filter) override;
    QString AskSaveFileName(QWidget* parent, const QString& proposedName) override;
    QString AskFolderName(QWidget* parent) override;

    // Notes the folder of a file chosen in a dialog; returns the file.
    QString Remember(const QString& chosen);

private:
    QString lastDirectory_;
};

}  // namespace travo
