// What kdxbackup and kdxrestore share before their workers start: the output
// directory's checks, the input items of a command line or include file, the
// cleaning of include file lines, and the progress line on a terminal.
// Callers: the two programs' mains. Thread-safety: main thread only, except
// progress_line (any thread, prints under the console lock).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kdx/status.h"

namespace tv::tools {

// Checks the output directory of `out_arg` and hands every file of every
// comma-separated input item to `each` (full name; false when it is a
// and the output directory, ending in '/'). 1; 38 with its message printed for a bad output path or an input
// item in the output directory; the first failure of `each`.
using BackupEachFile = std::function<kdx::KDX_STATUS(const std::string& file, const std::string& outdir)>;
[[nodiscard]] kdx::KDX_STATUS backup_add_specs(const char* inputs, const char* out_arg, const BackupEachFile& each);
// One include file line cleaned: leading and trailing control characters
// dropped, everything from "!" or "//" on dropped, runs of blanks and control
// characters made one blank.
[[nodiscard]] std::string backup_clean_line(const std::string& line);
// The progress line on standard error when it is a terminal: done of total
// MB, MB/s and seconds left, rewritten in place; `end` closes the line.
void backup_progress_line(uint64_t done_bytes, uint64_t total_bytes, uint64_t elapsed_ms, bool end);

}  // namespace tv::tools
