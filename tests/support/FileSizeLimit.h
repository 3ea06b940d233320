#pragma once

#include <cstdint>

#include <sys/resource.h>

namespace travo::test {

// A disk too small for what is written, without mounting one: while the object lives, no file
// this process (or a program it starts) writes may grow past `bytes`. A write past it fails as on
// a full disk (with EFBIG; SIGXFSZ is ignored meanwhile). Unlike permission bits, this holds for
// root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return ok_; }

    // The same in a child process about to start a program (nothing to restore there).
    static void ApplyInChild(std::uint64_t bytes);

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

}  // namespace travo::test
