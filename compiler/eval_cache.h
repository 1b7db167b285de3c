// EVAL's compiler side: an expression given as text at run time is compiled
// with the ordinary parser, checks and code generator (in the EVAL set of
// temporaries, never disturbing the statement that runs it) and kept in a
// cache of 100 entries keyed by the text's SID, so that an EVAL in a loop
// compiles once. Running the code is run control's (interp/eval_run.h).
// Interpreter thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "compiler/pcode.h"
#include "runtime/descriptor.h"

namespace tv::compiler {

inline constexpr int kEvalEntries = 100;

// One compiled text.
struct EvalEntry {
  int64_t sid = 0;                         // SID of the text (entries 1..100)
  std::unique_ptr<QueueLinks> code;        // its expression instructions, or none
  int32_t result = -1;                     // value reference of the expression
  int status = 0;                          // 0, or 283 EXPRINVALID
};

// eval$cache_find: the entry of the text, compiling it into a new entry when
// it is not cached; returns that entry's status (0 or 283).
int eval$cache_find(EvalEntry*& out, runtime::DESC_S* text);

// eval$compile: compiles `text` as one expression into `entry`; 0, or 283 when
// it does not parse and check without errors or a token is left behind it.
// Errors are counted, never shown. Entry 0 (eval$scratch) serves callers that
// only want the compiled type.
int eval$compile(EvalEntry& entry, std::string_view text);
EvalEntry& eval$scratch();

// Counters of the statistics: lookups, misses, compiled entries in use.
struct EvalCounters {
  int64_t lookups = 0;
  int64_t misses = 0;
  int32_t compiled = 0;
};
EvalCounters& eval$counters();
// The number of entries in use (0..100) and the entry used last.
int eval$entries_in_use();
int eval$last_entry();
// Empties the cache (tests).
void eval$cache_clear();

}  // namespace tv::compiler
