/*
 * Writes a file whole through a temporary file created beside the target. Open resolves a symbolic
 * link, refuses folders and files that are not regular, and gets the new file from
 * CreateFileBeside. Write appends to it. Commit syncs and closes it, then moves it over the target
 * with MoveOver. Every failure stores its cause in failure_, and the temporary is removed by
 * Commit or Discard; the destructor also calls Discard.
 */
#include "files/AtomicFile.h"

#include <filesystem>
#include <system_error>

#include "files/RegularFile.h"
#include "files/Utf8Path.h"

namespace travo {

bool AtomicFile::Open(const std::string& target) {
    namespace fs = std::filesystem;
    // Opening again first drops any earlier new file, so one object holds at most one.
    Discard();
    failure_ = {};
    std::error_code error;
    fs::path path = PathFromUtf8(target);
    // If canonical fails, for example on a dangling link, the link path itself is kept and checked
    // below.
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        const fs::path resolved = fs::canonical(path, error);
        if (!error) {
            path = resolved;
        }
    }
    const fs::file_status status = fs::status(path, error);
    // A path ending in a separator, such as "logs/", has no filename and names no file.
    if (fs::is_directory(status) || !path.has_filename()) {
        failure_ = {WriteCause::Folder, {}};
        return false;
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        failure_ = {WriteCause::NotRegular, {}};
        return false;
    }
    FileBeside created = CreateFileBeside(Utf8FromPath(path));
    if (created.file == nullptr) {
        failure_ = created.failure;
        return false;
    }
    file_ = created.file;
    target_ = Utf8FromPath(path);
    temporary_ = created.path;
    return true;
}

bool AtomicFile::Write(const void* data, std::size_t size) {
    if (file_ == nullptr) {
        return false;
    }
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) {
        failure_ = LastWriteFailure(target_);
        Discard();
        return false;
    }
    return true;
}

bool AtomicFile::Commit() {
    if (file_ == nullptr) {
        return false;
    }
    // The error flag is read before the stream is closed, so a failed write done directly on
    // file() fails the commit even when SyncAndClose reports no cause.
    const bool failedBefore = std::ferror(file_) != 0;
    WriteFailure closed = SyncAndClose(file_);
    file_ = nullptr;
    if (!closed && failedBefore) {
        closed = {WriteCause::Other, {}};
    }
    if (!closed) {
        closed = MoveOver(temporary_, target_);
    }
    if (closed) {
        failure_ = closed;
        std::error_code error;
        std::filesystem::remove(PathFromUtf8(temporary_), error);
    }
    // Cleared on success too: the moved name no longer belongs to this object, so Discard must not
    // remove it.
    temporary_.clear();
    return !closed;
}

void AtomicFile::Discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        std::error_code error;
        std::filesystem::remove(PathFromUtf8(temporary_), error);
        temporary_.clear();
    }
}

WriteFailure WriteWholeFile(const std::string& path, const void* data, std::size_t size) {
    AtomicFile file;
    if (!file.Open(path) || !file.Write(data, size) || !file.Commit()) {
        return file.failure();
    }
    return {};
}

}  // namespace travo
