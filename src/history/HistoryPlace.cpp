#include "history/HistoryPlace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <thread>

namespace travo::history {
namespace {

QString NoticeFile(const QString& path) {
    return path + QStringLiteral("-movido");
}

bool JournalBeside(const QString& path) {
    return QFileInfo::exists(path + QStringLiteral("-wal")) ||
           QFileInfo::exists(path + QStringLiteral("-shm"));
}

// Opens the file (never creating one) and closes it again: the last connection to close puts
// the journal into the file and removes the -wal and -shm. Another program's connection keeps
// them.
void FoldJournal(const QString& path) {
    static std::atomic<int> count{0};
    const QString connection = QStringLiteral("travo-history-move-%1").arg(++count);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(
            QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
            QStringLiteral("?mode=rw"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=1000"));
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            query.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

}  // namespace

bool MoveFormerHistory(const QString& former, const QString& current) {
    if (former.isEmpty() ||
        QFileInfo(former).absoluteFilePath() == QFileInfo(current).absoluteFilePath()) {
        return false;
    }
    if (QFileInfo::exists(current) || !QFileInfo(former).isFile()) {
        return false;
    }
    if (JournalBeside(former)) {
        FoldJournal(former);
        if (JournalBeside(former)) {
            return false;  // open in another program: moved at a later start
        }
    }
    const QString folder = QFileInfo(current).absolutePath();
    if (!QDir().mkpath(folder) || JournalBeside(current)) {
        return false;
    }
    // QFile::rename never replaces a file that exists; on Windows a file another program has
    // open (SQLite shares no deletion) is not moved.
    if (!QFile::rename(former, current)) {
        return false;
    }
    QFile notice(NoticeFile(current));
    if (notice.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        notice.write(QDir::toNativeSeparators(QFileInfo(former).absolutePath()).toUtf8());
    }
    return true;
}

QString SettledHistoryPath(const QString& former, const QString& current) {
    // Two programs starting at once may find the file open in each other's hands while either
    // puts its journal into it: looked at again for a moment, so the one that goes on using the
    // old place does not find it gone and begin a new history there.
    const auto stays = [&] { return !QFileInfo::exists(current) && QFileInfo(former).isFile(); };
    for (int attempt = 0; !MoveFormerHistory(former, current) && stays() && attempt < 10;
         ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return stays() ? former : current;
}

QString TakeMoveNotice(const QString& path) {
    QFile notice(NoticeFile(path));
    if (!notice.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString from = QString::fromUtf8(notice.readAll());
    notice.close();
    // Only the program that removes it says it.
    if (!notice.remove()) {
        return {};
    }
    return QStringLiteral(
               "O histórico foi movido de %1 para %2, a pasta de dados local deste "
               "computador: uma pasta que vai para a rede ou é copiada ao sair do "
               "Windows não serve para ele. Nada foi perdido.")
        .arg(from, QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
}

}  // namespace travo::history
