// What kdxbackup and kdxrestore share before their workers start: the output
// directory's checks, the input items of a command line or include file, the
// cleaning of include file lines, and the progress line on a terminal.
// Callers: the two programs' mains. Thread-safety: main thread only, except
// progress_line (any thread, prints under the console lock).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kdx/status.h"
#include "platform/clock.h"
#include "tools/tool_output.h"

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
// Reads an include file: every cleaned, non-blank line is announced
// ("Processing line") and handed to `each` with its first two words, the
// input items and the output folder (empty when missing); `each` answers
// whether to go on. 29 when the file cannot be read, else 1.
using BackupEachLine =
    std::function<bool(const std::string& clean, const std::string& inputs, const std::string& outdir)>;
[[nodiscard]] kdx::KDX_STATUS backup_read_include(const char* name, const BackupEachLine& each);
// Starts up to `want` worker threads running body(state); a thread that
// cannot start has its message printed and ends the starting. The number
// started; *ok is false when any start failed.
template <class State>
int backup_start_threads(State* state, int want, void (*body)(State*), const char* what,
                         std::vector<std::thread>* threads, bool* ok) {
  int started = 0;
  *ok = true;
  for (int i = 0; i < want; ++i) {
    try {
      threads->emplace_back(body, state);
      ++started;
    } catch (const std::system_error& e) {
      kdxtool_print_oserror_locked(what, e.code().value());
      *ok = false;
      break;
    }
  }
  return started;
}
// The progress line on standard error when it is a terminal: done of total
// MB, MB/s and seconds left, rewritten in place; `end` closes the line.
void backup_progress_line(uint64_t done_bytes, uint64_t total_bytes, uint64_t elapsed_ms, bool end);

// Takes the contexts the workers finish off state->done until no worker is
// outstanding, writing the progress line each second while it waits.
// report(c) prints a finished context under the console lock and answers
// whether it succeeded; a good one is then freed (its bytes counted as
// finished, it leaves state->all so the line never reads it again), a failed
// one is handed to keep(c). outstanding() runs under the console lock.
// The time of the last progress line (start_ms when none was written).
template <class Ctx, class State, class Pop, class Outstanding, class Report, class Keep>
uint64_t backup_collect_done(State* state, Pop pop, Outstanding outstanding, Report report, Keep keep,
                             uint64_t start_ms) {
  uint64_t last_progress = start_ms;
  for (;;) {
    Ctx* c = pop(&state->done);
    if (c == nullptr) {
      kdxtool_console_lock();
      const bool more = outstanding();
      kdxtool_console_unlock();
      if (!more) break;
      platform::sleep_ms(50);
      const uint64_t now = platform::tick_ms();
      if (now - last_progress >= 1000) {
        last_progress = now;
        uint64_t done = state->finished_bytes;
        for (const Ctx* a : state->all) done += a->done_bytes.load(std::memory_order_relaxed);
        backup_progress_line(done, state->total_bytes, now - start_ms, false);
      }
      continue;
    }
    if (report(c)) {
      state->finished_bytes += c->done_bytes.load(std::memory_order_relaxed);
      std::erase(state->all, c);
      delete c;
    } else {
      keep(c);
    }
    std::fflush(stdout);
  }
  return last_progress;
}
// The lines naming a failed file: its name, its status's text and, when
// there is one, the system's error text.
void backup_print_failure(const std::string& name, kdx::KDX_STATUS status, int os_error);

}  // namespace tv::tools
