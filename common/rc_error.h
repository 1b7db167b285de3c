// The error raised for misuse of the common library's spin locks and queues
// (an uninitialised lock, a release by a non-owner, a queue initialised twice,
// a wait that lasted too long). These are program faults, not conditions a
// caller handles: the library never catches them, and it raises them only after
// giving back any lock it took in the same call.
#pragma once

#include <stdexcept>

namespace tv::common {

class RcError : public std::runtime_error {
 public:
  explicit RcError(const char* text) : std::runtime_error(text) {}
};

// The fixed texts.
inline constexpr char kRcErrNotInited[] = "You failed to init the spinlock object";
inline constexpr char kRcErrWaitedTooLong[] = "We had to wait too long";
inline constexpr char kRcErrNotOwner[] = "We do NOT own the lock we are trying to release";
inline constexpr char kRcErrPidNotZero[] = "Process ID should be Zero";
inline constexpr char kRcErrTidNotZero[] = "Thread ID should be Zero";
inline constexpr char kRcErrQueueInited[] = "Queue Already Inited";

}  // namespace tv::common
