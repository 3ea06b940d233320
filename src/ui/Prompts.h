#pragma once

#include <QString>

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

    void ShowError(QWidget* parent, const QString& text) {
        ShowMessage(parent, QStringLiteral("Erro"), text, PromptIcon::Error);
    }
    void ShowInformation(QWidget* parent, const QString& text) {
        ShowMessage(parent, QStringLiteral("Informação"), text, PromptIcon::Information);
    }
    // The general error report: the error's message under the application's title.
    void ShowGeneralError(QWidget* parent, const QString& text);
};

}  // namespace travo
