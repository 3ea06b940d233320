#include "ui/QtPrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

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

bool QtPrompts::IsStartableDirectory(const QString& directory) {
    const QFileInfo info(directory);
    if (directory.isEmpty() || !info.isDir()) {
        return false;
    }
    const QString canonical = info.canonicalFilePath();
    for (const QString& tree :
         {QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev")}) {
        if (canonical == tree || canonical.startsWith(tree + QLatin1Char('/'))) {
            return false;
        }
    }
    return true;
}

QString QtPrompts::startDirectory() const {
    if (IsStartableDirectory(lastDirectory_)) {
        return lastDirectory_;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString QtPrompts::Remember(const QString& chosen) {
    if (!chosen.isEmpty() && IsStartableDirectory(QFileInfo(chosen).absolutePath())) {
        lastDirectory_ = QFileInfo(chosen).absolutePath();
    }
    return chosen;
}

QString QtPrompts::AskOpenFileName(QWidget* parent, const QString& filter) {
    return Remember(QFileDialog::getOpenFileName(parent, QString(), startDirectory(), filter));
}

QString QtPrompts::AskSaveFileName(QWidget* parent, const QString& proposedName) {
    // The recorder never overwrites a file that is not a log of ours and appends to one that
    // is, so the dialog's own "replace?" question would only mislead.
    return Remember(QFileDialog::getSaveFileName(
        parent, QString(), QDir(startDirectory()).filePath(proposedName), QString(), nullptr,
        QFileDialog::DontConfirmOverwrite));
}

}  // namespace travo
