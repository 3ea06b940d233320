/*
 * Lowers the soft RLIMIT_FSIZE with SIGXFSZ ignored, so oversized writes fail with EFBIG, and puts
 * both back on destruction.
 */
#include "support/FileSizeLimit.h"

#include <csignal>

namespace travo::test {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &previous_) != 0) {
        return;
    }
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    // Only the soft limit changes; setrlimit fails, leaving ok_ false, if bytes is above the hard
    // limit.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (ok_) {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
    }
    // SIG_ERR from the earlier call falls back to the default action.
    std::signal(SIGXFSZ, previousHandler_ == SIG_ERR ? SIG_DFL : previousHandler_);
}

void FileSizeLimit::ApplyInChild(std::uint64_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace travo::test
