#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <vector>

#include "ui/Prompts.h"

namespace travo::test {

struct ShownPrompt {
    QString caption;
    QString text;
    PromptIcon icon;
    bool operator==(const ShownPrompt&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ShownPrompt& p) {
    return os << "[" << p.caption.toStdString() << "] " << p.text.toStdString() << " icon "
              << static_cast<int>(p.icon);
}

// Records every box instead of showing it. Questions and file dialogs answer from a script;
// one the script did not foresee fails the test. Messages left unchecked at the end of a
// test fail it too (see CheckNothingLeft). The file dialogs also keep what the window offered
// in them: the filter of an open dialog, the proposed name of a save dialog.
class FakePrompts final : public Prompts {
public:
    void ShowMessage(QWidget*, const QString& caption, const QString& text,
                     PromptIcon icon) override {
        shown.push_back({caption, text, icon});
    }
    bool AskYesNo(QWidget*, const QString& caption, const QString& text) override {
        shown.push_back({caption, text, PromptIcon::Question});
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return false;
        }
        const bool yes = answers.front() == QLatin1String("yes");
        answers.pop_front();
        return yes;
    }
    QString AskOpenFileName(QWidget*, const QString& filter) override {
        filters.push_back(filter);
        return NextFileName();
    }
    QString AskSaveFileName(QWidget*, const QString& proposedName) override {
        proposals.push_back(proposedName);
        return NextFileName();
    }
    QString AskFolderName(QWidget*) override { return NextFileName(); }

    // The messages shown so far, which count as checked from now on.
    std::vector<ShownPrompt> Take() {
        std::vector<ShownPrompt> taken;
        taken.swap(shown);
        return taken;
    }
    void CheckNothingLeft() {
        for (const ShownPrompt& p : shown) {
            ADD_FAILURE() << "unexpected message box: " << p;
        }
        shown.clear();
    }

    std::vector<ShownPrompt> shown;
    std::deque<QString> answers;  // "yes", "no" or a file or folder name
    std::vector<QString> filters;
    std::vector<QString> proposals;

private:
    QString NextFileName() {
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected file dialog";
            return {};
        }
        QString name = answers.front();
        answers.pop_front();
        return name;
    }
};

inline ShownPrompt ErrorBox(const char* text) {
    return {QStringLiteral("Erro"), QString::fromUtf8(text), PromptIcon::Error};
}

inline ShownPrompt InfoBox(const char* text) {
    return {QStringLiteral("Informação"), QString::fromUtf8(text), PromptIcon::Information};
}

// The general error report, captioned with the application's title.
inline ShownPrompt GeneralError(const char* text) {
    return {QStringLiteral("Configurador TRAVO-MICRO"), QString::fromUtf8(text), PromptIcon::Error};
}

}  // namespace travo::test
