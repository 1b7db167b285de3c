// The progress display of the tools' long record loops: "Processing Records:",
// a line every tenth of the expected total with the time of day and an estimate
// of the seconds left, the bare count every 1,000 records once the total is
// passed, and "Finished Processing Records".
// Callers: the tools' record loops. Thread-safety: one display per thread.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tv::tools {

struct kdxtool_progress {
  uint64_t start_ms;     // when the display started
  uint64_t last_ms;      // time of the last report
  uint32_t total;        // records expected
  uint32_t step;         // report step: total / 10, at least 1
  uint32_t count;        // records so far
  std::FILE* out;        // where the lines go
};

// Allocates and fills the display; prints "Processing Records:\n".
[[nodiscard]] kdxtool_progress* kdxtool_progress_start(uint32_t total, std::FILE* out = stdout);
// Counts one record and reports when due.
void kdxtool_progress_tick(kdxtool_progress* p);
void kdxtool_progress_reset(kdxtool_progress* p);
// Prints "\n" when the count went beyond the total, then "Finished Processing
// Records\n", and frees the display.
void kdxtool_progress_end(kdxtool_progress* p);

}  // namespace tv::tools
