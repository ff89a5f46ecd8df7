#pragma once
// Lowers this process's file-size limit for one scope, so writes past it fail with
// EFBIG. A way to make a write fail part-way that works for root too, unlike
// permissions. The limit holds for every thread while the object lives.
#include <csignal>

#include <sys/resource.h>

namespace fixtures {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

}  // namespace fixtures
