#include "session/WholeFiles.h"

#include <QFileInfo>
#include <QSaveFile>
#include <memory>

#include "files/RegularFile.h"
#include "serial/Utf8Text.h"

namespace travo {
namespace {

// How long a save waits for another program to let go of a file it replaces.
constexpr int kHeldFileWaitMs = 2000;

FileSaveFailure Failed(const QString& path, const WriteFailure& failure) {
    return {path, Utf8(WriteFailureText(failure))};
}

}  // namespace

std::optional<FileSaveFailure> SaveWholeFiles(const std::vector<FileToSave>& files) {
    // Dropped without a commit, a QSaveFile removes its temporary file.
    std::vector<std::unique_ptr<QSaveFile>> written;
    for (const FileToSave& file : files) {
        const QFileInfo info(file.path);
        if (info.isDir()) {
            return Failed(file.path, {WriteCause::Folder, {}});
        }
        if (info.exists() && !info.isFile()) {
            return Failed(file.path, {WriteCause::NotRegular, {}});
        }
        auto save = std::make_unique<QSaveFile>(file.path);
        // The cause is the system's last error, taken at once, before anything else runs.
        if (!save->open(QIODevice::WriteOnly)) {
            return Failed(file.path, LastWriteFailure(file.path.toStdString()));
        }
        if (save->write(file.bytes) != file.bytes.size() || !save->flush()) {
            const WriteFailure failure = LastWriteFailure(file.path.toStdString());
            save->cancelWriting();
            return Failed(file.path, failure);
        }
        written.push_back(std::move(save));
    }
    // A file another program holds (Windows: a spreadsheet, an antivirus scan, a preview pane)
    // is waited for a moment; still held, nothing is replaced and the message says why.
    for (const std::unique_ptr<QSaveFile>& save : written) {
        if (FileHeldByAnotherProgram(save->fileName().toStdString(), kHeldFileWaitMs)) {
            return Failed(save->fileName(), {WriteCause::InUse, {}});
        }
    }
    for (const std::unique_ptr<QSaveFile>& save : written) {
        if (!save->commit()) {
            const std::string path = save->fileName().toStdString();
            WriteFailure failure = LastWriteFailure(path);
            if (FileHeldByAnotherProgram(path, 0)) {
                failure = {WriteCause::InUse, {}};
            }
            return Failed(save->fileName(), failure);
        }
    }
    return std::nullopt;
}

}  // namespace travo
