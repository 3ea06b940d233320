/*
 * Runs one recording at a time. Start either creates a new file holding the header, or reads an
 * existing file whole, classifies it with ScanLog and reopens it for appending after its last
 * whole entry. Before every entry, Append checks that the file on disk still has the identity
 * taken at open and the size written so far. Any failure closes the file through Stop.
 */
#include "diagnostics/LogRecorder.h"

#include "files/RegularFile.h"

#include <filesystem>
#include <vector>

namespace travo {
namespace fs = std::filesystem;
namespace {

// Reads exactly size bytes. Returns false when the file cannot be opened or yields fewer bytes,
// for instance because it shrank after its size was taken.
bool ReadWholeFile(const std::string& path, std::uint64_t size, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = OpenRegularFile(path, FileOpenMode::Read).file;
    if (file == nullptr) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    const bool ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    return ok;
}

}  // namespace

RecordingStart LogRecorder::Start(const std::string& path) {
    // Closing any previous file first means a refused start leaves the recorder not recording,
    // with path_ already set to the new path.
    Stop();
    path_ = path;
    size_ = 0;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        // Never replace a file that appeared since the check.
        file_ = OpenRegularFile(path, FileOpenMode::CreateNew).file;
        if (file_ == nullptr) {
            return RecordingStart::CannotOpen;
        }
        identity_ = IdentityOf(file_);
        // Unbuffered, so each fwrite reaches the system at once and the size Append compares
        // against matches the bytes handed over.
        std::setvbuf(file_, nullptr, _IONBF, 0);
        const LogHeaderBytes header = EncodeLogHeader();
        if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
            Stop();
            // The file was created by this call, so removing it after a failed header write leaves
            // no half-made file behind.
            fs::remove(path, ec);
            return RecordingStart::CannotOpen;
        }
        size_ = header.size();
        return RecordingStart::Created;
    }
    if (ec) {
        return RecordingStart::CannotOpen;
    }
    if (!fs::is_regular_file(status)) {
        return RecordingStart::NotALog;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        return RecordingStart::CannotOpen;
    }
    // This is checked before reading, so no file above the limit is loaded into memory.
    if (size > maxSize_) {
        // Too big to be played back: either not ours or already full.
        return RecordingStart::TooLarge;
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, size, bytes)) {
        return RecordingStart::CannotOpen;
    }
    const LogScan scan = ScanLog(bytes.data(), bytes.size());
    switch (scan.kind) {
        case LogFileKind::Empty:
            // Empty covers a zero-byte file and a cut-off header; OpenForAppend cuts it to 0 and
            // writes a fresh header.
            return OpenForAppend(0, true);
        case LogFileKind::Log:
            // Continuing needs room for at least one entry with an empty payload. With the default
            // limit, a log whose valid part ends at 104857590 bytes gives 104857603 and is
            // refused.
            if (scan.validEnd + kLogEntryOverhead > maxSize_) {
                return RecordingStart::TooLarge;
            }
            return OpenForAppend(scan.validEnd, false);
        case LogFileKind::NotALog:
            return RecordingStart::NotALog;
        case LogFileKind::NewerVersion:
            return RecordingStart::NewerVersion;
        case LogFileKind::Damaged:
            return RecordingStart::Damaged;
    }
    return RecordingStart::CannotOpen;
}

RecordingStart LogRecorder::OpenForAppend(std::uint64_t keep, bool writeHeader) {
    std::error_code ec;
    // Only a last entry torn by a crash lies beyond `keep`; it cannot be read anyway.
    if (fs::file_size(path_, ec) != keep) {
        fs::resize_file(path_, keep, ec);
        if (ec) {
            return RecordingStart::CannotOpen;
        }
    }
    const RegularFileOpen opened = OpenRegularFile(path_, FileOpenMode::Append);
    file_ = opened.file;
    if (file_ == nullptr) {
        return opened.refusal == FileOpenRefusal::NotRegular ? RecordingStart::NotALog
                                                             : RecordingStart::CannotOpen;
    }
    // The identity comes from the open handle, so Append compares the path against the file
    // actually being written.
    identity_ = IdentityOf(file_);
    std::setvbuf(file_, nullptr, _IONBF, 0);
    size_ = keep;
    if (writeHeader) {
        const LogHeaderBytes header = EncodeLogHeader();
        if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
            Stop();
            return RecordingStart::CannotOpen;
        }
        size_ = header.size();
        return RecordingStart::Created;
    }
    return RecordingStart::Continued;
}

RecordingWrite LogRecorder::Append(std::uint64_t receivedMs, const std::uint8_t* payload,
                                   std::size_t length) {
    if (file_ == nullptr) {
        return RecordingWrite::NotRecording;
    }
    // The file must still be the one we are writing: the same file (device and inode) at its
    // path, of the size we wrote. A copy swapped in under the same name is another file.
    std::error_code ec;
    const std::uintmax_t onDisk = fs::file_size(path_, ec);
    // Any mismatch means the file was removed, replaced, or grown or cut by another writer.
    // Recording ends instead of appending to contents that are not what was written.
    if (ec || onDisk != size_ || !identity_ || IdentityOf(path_) != identity_) {
        Stop();
        return RecordingWrite::FileGone;
    }
    LogEntryBytes entry;
    const std::size_t count = EncodeLogEntry(receivedMs, payload, length, entry);
    if (count == 0) {
        Stop();
        return RecordingWrite::WriteFailed;
    }
    // With the default limit, a size_ of 104857550 plus a 113-byte entry gives 104857663, which is
    // above the limit. The entry is refused and the file keeps its last whole entry.
    if (size_ + count > maxSize_) {
        Stop();
        return RecordingWrite::FileFull;
    }
    if (std::fwrite(entry.data(), 1, count, file_) != count || std::fflush(file_) != 0) {
        const std::uint64_t before = size_;
        Stop();
        // The size is saved before Stop. Cutting back to it drops any part of the entry that did
        // reach the file; an error from the cut is ignored.
        fs::resize_file(path_, before, ec);
        return RecordingWrite::WriteFailed;
    }
    size_ += count;
    return RecordingWrite::Written;
}

// Does nothing when not recording, so Start, Append and the destructor can all call it. path_ and
// size_ keep their last values.
void LogRecorder::Stop() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

std::string RecordingStartMessage(RecordingStart result, const std::string& path) {
    const std::string quoted = "\"" + path + "\"";
    const std::string untouched = "\nEle não foi alterado; escolha outro nome.";
    switch (result) {
        case RecordingStart::Created:
        case RecordingStart::Continued:
            return {};
        case RecordingStart::NotALog:
            return "O arquivo " + quoted + " já existe e não é um arquivo de log do Configurador." +
                   untouched;
        case RecordingStart::NewerVersion:
            return "O arquivo " + quoted +
                   " é um arquivo de log de uma versão mais nova do Configurador." + untouched;
        case RecordingStart::Damaged:
            return "O arquivo " + quoted + " é um arquivo de log danificado." + untouched;
        case RecordingStart::TooLarge:
            return "O arquivo " + quoted +
                   " já atingiu o tamanho máximo de um arquivo de log (100 MB)." + untouched;
        case RecordingStart::CannotOpen:
            break;
    }
    // CannotOpen, and any value not listed above, ends here.
    return "Erro ao tentar criar o arquivo " + quoted + ".";
}

std::string RecordingWriteMessage(RecordingWrite result) {
    switch (result) {
        case RecordingWrite::Written:
        case RecordingWrite::NotRecording:
            return {};
        case RecordingWrite::FileGone:
            return "O arquivo de log foi removido ou alterado por outro programa.\n"
                   "A gravação foi encerrada.";
        case RecordingWrite::FileFull:
            return "O arquivo de log atingiu o tamanho máximo (100 MB).\nA gravação foi encerrada.";
        case RecordingWrite::WriteFailed:
            break;
    }
    return "Erro ao tentar gravar o arquivo de log.\nA gravação foi encerrada.";
}

}  // namespace travo
