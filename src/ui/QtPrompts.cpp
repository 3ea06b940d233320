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

bool Prompts::AskReplaceExisting(QWidget* parent, const QStringList& paths) {
    QStringList existing;
    for (const QString& path : paths) {
        // A folder or a FIFO is not replaced: the save itself refuses it and says why.
        if (QFileInfo(path).isFile()) {
            existing << path;
        }
    }
    if (existing.isEmpty()) {
        return true;
    }
    if (paths.size() == 1) {
        return AskYesNo(parent, QStringLiteral("Salvar"),
                        QStringLiteral("O arquivo \"%1\" já existe.\nDeseja substituí-lo?")
                            .arg(QDir::toNativeSeparators(paths.front())));
    }
    // Files written together: all of them named, then those that would be replaced.
    QStringList written;
    for (const QString& path : paths) {
        written << QDir::toNativeSeparators(path);
    }
    QStringList names;
    for (const QString& path : existing) {
        names << QStringLiteral("\"%1\"").arg(QFileInfo(path).fileName());
    }
    const QString question =
        names.size() == 1
            ? QStringLiteral("O arquivo %1 já existe.\nDeseja substituí-lo?").arg(names.front())
            : QStringLiteral("Os arquivos %1 e %2 já existem.\nDeseja substituí-los?")
                  .arg(names.mid(0, names.size() - 1).join(QStringLiteral(", ")), names.back());
    return AskYesNo(parent, QStringLiteral("Salvar"),
                    QStringLiteral("Serão gravados os arquivos:\n%1\n\n%2")
                        .arg(written.join(QLatin1Char('\n')), question));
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
    // A box's text often quotes a file's path, a tracker's or a server's words: shown as typed.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtPrompts::AskYesNo(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setTextFormat(Qt::PlainText);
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
    // The dialog never asks whether to replace a file: the recorder never overwrites a file
    // that is not a log of ours and appends to one that is, and every other save asks through
    // AskReplaceExisting once it knows the names it writes (".pdf" or ".png" added, the report's
    // JSON beside its PDF), so nothing is asked twice.
    return Remember(QFileDialog::getSaveFileName(
        parent, QString(), QDir(startDirectory()).filePath(proposedName), QString(), nullptr,
        QFileDialog::DontConfirmOverwrite));
}

QString QtPrompts::AskFolderName(QWidget* parent) {
    const QString chosen = QFileDialog::getExistingDirectory(parent, QString(), startDirectory());
    // The next dialog starts in the folder chosen, not in its parent.
    if (!chosen.isEmpty() && IsStartableDirectory(chosen)) {
        lastDirectory_ = chosen;
    }
    return chosen;
}

}  // namespace travo
