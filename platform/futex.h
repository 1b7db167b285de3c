// Futex wait and wake on 32-bit words that may live in memory shared between
// processes (never the private form), so a word in a shared segment mapped at
// different addresses in different processes still pairs waiters with wakers.
// Callers: common/ (named events, wait queues). Thread- and process-safe.
#pragma once

#include <cstdint>

namespace tv::platform {

// Sleeps while *word still equals `expected`, at most timeout_ms (negative: no
// limit). Returns 0 when woken or when the word already differed, ETIMEDOUT, or
// EINTR (a signal). Spurious returns are possible: callers re-check their word.
// REQUIRES: word is 4-byte aligned.
[[nodiscard]] int futex_wait(uint32_t* word, uint32_t expected, int64_t timeout_ms);

// Wakes up to `count` waiters on the word (INT32_MAX for all). Returns how many.
int futex_wake(uint32_t* word, int32_t count);

}  // namespace tv::platform
