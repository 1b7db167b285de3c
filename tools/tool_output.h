// What the record-file tools print: the console lock that keeps lines of worker
// threads whole, the two forms of error line ("???message: (number)text"), the
// date text of reports and the cache hit percentage of statistics lines.
// Callers: every tool's main and workers. Thread-safety: the *_locked forms take
// the console lock for one line; the others print unlocked.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/owner_lock.h"
#include "kdx/status.h"

namespace tv::tools {

// The program's console lock and its counter of outstanding work.
struct kdxtool_console {
  common::OWNERLOCK_DEF lock{};
  uint32_t outstanding = 0;   // work handed to workers and not yet finished
};
// The one console of this program.
kdxtool_console* kdxtool_console_get();
void kdxtool_console_lock();
void kdxtool_console_unlock();

// "???%s: (%d)%s\n": the message, the engine status and its text (empty for a
// status without one).
void kdxtool_print_status(const char* message, kdx::KDX_STATUS status, std::FILE* out = stdout);
void kdxtool_print_status_locked(const char* message, kdx::KDX_STATUS status, std::FILE* out = stdout);
// The same with an OS error number and the system's text for it (at most 255
// characters).
void kdxtool_print_oserror(const char* message, int os_error, std::FILE* out = stdout);
void kdxtool_print_oserror_locked(const char* message, int os_error, std::FILE* out = stdout);

// When nothing exists at `path`, prints "??%s: file not found\n" with the path
// and answers true: a tool that cannot open a file says so when that is why,
// instead of only the engine's open status.
[[nodiscard]] bool kdxtool_say_if_missing(const char* path, std::FILE* out = stdout);

// The local date and time as "dd-Mon-yyyy hh:mm:ss" (20 characters and the
// terminator); `seconds` since 1970, or now when negative.
void kdxtool_date_text(char out[21], int64_t seconds = -1);

// The cache hit percentage of `requests` requests of which `physical` went to the
// disk (unsigned 32-bit arithmetic as the statistics lines show it).
[[nodiscard]] uint32_t kdxtool_hit_percent(uint32_t requests, uint32_t physical);

// The line of a tool that met status 234 (its exit code is then 999).
inline constexpr const char* kIncompatibleVersionsText =
    "Error you are running incompatible versions of tarvex (old and new 32 bit versions and or 32 bit and 64 bit) "
    "components at the same time - KDX Errnum = %d\n";

// The version every tool prints in its banner.
inline constexpr const char* kToolVersion = "11.024";

}  // namespace tv::tools
