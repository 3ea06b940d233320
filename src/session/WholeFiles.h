#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The files the tool produces (profiles, reports, chart images) are written whole or not at
// all: each goes to a temporary file beside it (AtomicFile) and takes its place only once it is
// complete. A failed save leaves every file as it was and nothing beside them.
namespace travo {

struct FileToSave {
    QString path;
    QByteArray bytes;
};

struct FileSaveFailure {
    QString path;   // the file that could not be written
    QString cause;  // "disco cheio", "sem permissão de escrita", "é uma pasta"…
};

// Files that belong together (a report's PDF and its JSON) are all written before any takes
// its place, so a full disk replaces none of them. Anything that exists and is not a regular
// file is refused before a byte is written: a FIFO never blocks.
std::optional<FileSaveFailure> SaveWholeFiles(const std::vector<FileToSave>& files);

}  // namespace travo
