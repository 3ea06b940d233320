#include "ui/QtPrompts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace travo {

void Prompts::ShowGeneralError(QWidget* parent, const QString& text) {
    ShowMessage(parent, QCoreApplication::applicationName(), text, PromptIcon::Error);
}

namespace {

QMessageBox::Icon BoxIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Error:
            return QMessageBox::Critical;
        case PromptIcon::Information:
            return QMessageBox::Information;
        case PromptIcon::Question:
            return QMessageBox::Question;
        case PromptIcon::Warning:
            return QMessageBox::Warning;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void QtPrompts::ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                            PromptIcon icon) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtPrompts::AskYesNo(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString QtPrompts::AskOpenFileName(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

QString QtPrompts::AskSaveFileName(QWidget* parent, const QString& proposedName) {
    // The recorder never overwrites a file that is not a log of ours and appends to one that
    // is, so the dialog's own "replace?" question would only mislead.
    return QFileDialog::getSaveFileName(parent, QString(), proposedName, QString(), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

}  // namespace travo
