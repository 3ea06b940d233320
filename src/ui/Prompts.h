#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace travo {

enum class PromptIcon { Error, Information, Question, Warning };

// Every modal message box and file dialog of the tool goes through here, so the windows can be
// driven by tests with a scripted answerer.
class Prompts {
public:
    virtual ~Prompts() = default;

    // A box with one OK button.
    virtual void ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                             PromptIcon icon) = 0;
    // Yes and No, No being the default; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) = 0;
    // Empty when the dialog was cancelled.
    virtual QString AskOpenFileName(QWidget* parent, const QString& filter) = 0;
    virtual QString AskSaveFileName(QWidget* parent, const QString& proposedName) = 0;
    // An existing folder; empty when the dialog was cancelled. Programs with nobody in front of
    // them (screenshots, the headless session) cancel it.
    virtual QString AskFolderName(QWidget* parent) {
        (void)parent;
        return {};
    }

    void ShowError(QWidget* parent, const QString& text) {
        ShowMessage(parent, QStringLiteral("Erro"), text, PromptIcon::Error);
    }
    void ShowInformation(QWidget* parent, const QString& text) {
        ShowMessage(parent, QStringLiteral("Informação"), text, PromptIcon::Information);
    }
    // The general error report: the error's message under the application's title.
    void ShowGeneralError(QWidget* parent, const QString& text);
    // Before a save replaces files: true when none of `paths` is an existing file, or when the
    // technician agrees to replace those that are. The question names every file the save
    // writes (a report's PDF and the JSON beside it) and which of them exist. The save dialogs
    // never ask themselves: only the caller knows the final names.
    bool AskReplaceExisting(QWidget* parent, const QStringList& paths);
};

}  // namespace travo
