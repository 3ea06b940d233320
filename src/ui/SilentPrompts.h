#pragma once

#include "ui/Prompts.h"

namespace travo {

// Prompts for programs that run the windows with nobody in front of them (the screenshot
// renderers, the benchmarks): messages go nowhere, questions are answered No and file dialogs
// are cancelled.
class SilentPrompts final : public Prompts {
public:
    void ShowMessage(QWidget*, const QString&, const QString&, PromptIcon) override {}
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
    QString AskOpenFileName(QWidget*, const QString&) override { return {}; }
    QString AskSaveFileName(QWidget*, const QString&) override { return {}; }
};

}  // namespace travo
