#pragma once

#include <sys/resource.h>

#include <csignal>

namespace zorvik::testing {

// A file-size limit that stands in for a full disk while the object lives: a write past it
// fails with EFBIG, and SIGXFSZ is ignored meanwhile instead of ending the process.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        struct rlimit limited = saved_;
        limited.rlim_cur = bytes;
        applied_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        if (applied_) ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Applied() const noexcept { return applied_; }

  private:
    struct rlimit saved_ {};
    void (*oldHandler_)(int) = SIG_DFL;
    bool applied_ = false;
};

}  // namespace zorvik::testing
