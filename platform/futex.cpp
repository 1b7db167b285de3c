// futex(2) in its shared (cross-process) form, with relative time-outs.
#include "platform/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace tv::platform {

int futex_wait(uint32_t* word, uint32_t expected, int64_t timeout_ms) {
  struct timespec ts;
  struct timespec* tp = nullptr;
  if (timeout_ms >= 0) {
    ts.tv_sec = time_t(timeout_ms / 1000);
    ts.tv_nsec = long(timeout_ms % 1000) * 1'000'000L;
    tp = &ts;
  }
  long r = syscall(SYS_futex, word, FUTEX_WAIT, expected, tp, nullptr, 0);
  if (r == 0) return 0;
  if (errno == EAGAIN) return 0;  // the word had changed already
  return errno;
}

int futex_wake(uint32_t* word, int32_t count) {
  long r = syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0);
  return r < 0 ? 0 : int(r);
}

}  // namespace tv::platform
