#include "session/WholeFiles.h"

#include <QFileInfo>
#include <cstdio>
#include <memory>

#include "files/AtomicFile.h"
#include "files/RegularFile.h"
#include "serial/Utf8Text.h"

namespace travo {
namespace {

// How long a save of files that belong together waits for another program to let go of one.
constexpr int kHeldFileWaitMs = 2000;

FileSaveFailure Failed(const QString& path, const WriteFailure& failure) {
    return {path, Utf8(WriteFailureText(failure))};
}

}  // namespace

std::optional<FileSaveFailure> SaveWholeFiles(const std::vector<FileToSave>& files) {
    // Dropped without a commit, an AtomicFile removes its new file.
    std::vector<std::unique_ptr<AtomicFile>> written;
    for (const FileToSave& file : files) {
        const QFileInfo info(file.path);
        if (info.isDir()) {
            return Failed(file.path, {WriteCause::Folder, {}});
        }
        if (info.exists() && !info.isFile()) {
            return Failed(file.path, {WriteCause::NotRegular, {}});
        }
        auto save = std::make_unique<AtomicFile>();
        if (!save->Open(file.path.toStdString())) {
            return Failed(file.path, save->failure());
        }
        const auto size = static_cast<std::size_t>(file.bytes.size());
        if (!save->Write(file.bytes.constData(), size)) {
            return Failed(file.path, save->failure());
        }
        // Handed to the system now, so a full disk shows before any file is replaced.
        if (std::fflush(save->file()) != 0) {
            const WriteFailure failure = LastWriteFailure(file.path.toStdString());
            return Failed(file.path, failure);
        }
        written.push_back(std::move(save));
    }
    // Files that belong together: one that another program holds sharing nothing (Windows: a
    // PDF viewer, a spreadsheet) is waited for before any is replaced, so the others are not left
    // new beside it old. (A holder that shares its deletion, as a scanner does, shows only when
    // the file is replaced.)
    if (written.size() > 1) {
        for (const FileToSave& file : files) {
            if (FileHeldByAnotherProgram(file.path.toStdString(), kHeldFileWaitMs)) {
                return Failed(file.path, {WriteCause::InUse, {}});
            }
        }
    }
    // Each new file takes its old one's place; one another program holds (Windows: a
    // spreadsheet, an antivirus scan, a preview pane) is tried again for a moment, and still
    // held, stays as it was and the message says why.
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (!written[i]->Commit()) {
            return Failed(files[i].path, written[i]->failure());
        }
    }
    return std::nullopt;
}

}  // namespace travo
