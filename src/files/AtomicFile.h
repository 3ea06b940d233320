#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "files/WriteFailure.h"

// A file written whole or not at all. The bytes go to a new file beside the target, in the same
// folder, which takes the target's place in one step once it is complete and on the disk. Until
// then, and after any failure, the target is what it was; a failure removes the new file.
namespace travo {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { Discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Refuses a folder, and anything else that exists and is not a regular file (a FIFO, a
    // device), before anything is opened or created: nothing blocks. A symbolic link is followed:
    // the file it names is replaced and the link stays.
    bool Open(const std::string& target);
    // Appends to the new file; after a failure the new file is discarded.
    bool Write(const void* data, std::size_t size);
    // Flushes, puts the file on the disk and in the target's place. False, with the target
    // untouched and the new file gone, on any failure, including a write done directly on file().
    bool Commit();
    // Removes the new file; the target stays as it was.
    void Discard();

    bool open() const { return file_ != nullptr; }
    // The new file, for writers that seek (positioned writes); nullptr when not open.
    std::FILE* file() const { return file_; }
    const std::string& target() const { return target_; }
    // Why the last Open, Write or Commit failed.
    const WriteFailure& failure() const { return failure_; }

private:
    std::FILE* file_ = nullptr;
    std::string target_;
    std::string temporary_;
    WriteFailure failure_;
};

// `size` bytes as the whole content of `path`, by way of an AtomicFile. No failure: written.
WriteFailure WriteWholeFile(const std::string& path, const void* data, std::size_t size);

}  // namespace travo
