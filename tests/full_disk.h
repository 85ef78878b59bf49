#pragma once
// Makes the disk look full while it lives: any write past the first few bytes of a file fails, as
// on a full small filesystem. Unlike folder modes this holds for root too, as CI runs the tests.
#include <signal.h>
#include <sys/resource.h>

namespace kvz::test {

class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes = 16) {
    getrlimit(RLIMIT_FSIZE, &old_);
    handler_ = signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending us
    rlimit r = old_;
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, handler_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit old_{};
  sighandler_t handler_ = SIG_DFL;
};

}  // namespace kvz::test
