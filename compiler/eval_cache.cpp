// The EVAL cache and the compile of an EVAL text.
#include "compiler/eval_cache.h"

#include <array>

#include "compiler/compile_error.h"
#include "compiler/immediate_text.h"
#include "compiler/next_token.h"
#include "compiler/source_input.h"
#include "compiler/temporaries.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

struct Cache {
  std::array<EvalEntry, kEvalEntries + 1> entries;  // 0 scratch, 1..100 cached
  int in_use = 0;
  int last = 0;
  EvalCounters counters;
};

Cache& cache() {
  static Cache c;
  return c;
}

void release(EvalEntry& e) {
  if (e.code) {
    immediate_code$free(*e.code);
    e.code.reset();
    if (&e != &cache().entries[0]) --cache().counters.compiled;
  }
  e.result = -1;
  e.status = 0;
}

std::string_view text_of(runtime::DESC_S* d) {
  char* p = nullptr;
  int32_t n = 0;
  runtime::str$text(d, &n, &p);
  return p != nullptr ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

// A new entry: the next number while fewer than 100 are in use; then entry 1,
// and the count in use restarts at 1 so that only the new entries are searched.
int new_entry() {
  Cache& c = cache();
  int n;
  if (c.in_use < kEvalEntries) {
    n = ++c.in_use;
  } else {
    n = 1;
    c.in_use = 1;
  }
  release(c.entries[static_cast<size_t>(n)]);
  return n;
}

}  // namespace

EvalCounters& eval$counters() { return cache().counters; }
int eval$entries_in_use() { return cache().in_use; }
int eval$last_entry() { return cache().last; }
EvalEntry& eval$scratch() { return cache().entries[0]; }

void eval$cache_clear() {
  Cache& c = cache();
  for (EvalEntry& e : c.entries) {
    release(e);
    e.sid = 0;
  }
  c.in_use = 0;
  c.last = 0;
  c.counters = EvalCounters{};
}

int eval$compile(EvalEntry& entry, std::string_view text) {
  release(entry);
  CompilePosition& pos = compile_position();
  const CompilePosition saved_position = pos;
  pos.line_ref = -2;
  pos.source_line = nullptr;
  compile$set_source_text(text);
  const SavedPending saved = pending$save();
  token_buffers_clear();
  script_page$reset();
  next_token();
  (void)temp$use_eval(true);
  temp$start_statement(true);
  bool& quiet = compile$quiet();
  const bool was_quiet = quiet;
  quiet = true;
  const int errors_before = compile$error_count();
  int32_t ref = -1;
  const bool compiled = compile$expression(0, ref) != 0 && compile$error_count() == errors_before;
  const int cls = current_token().cls;
  const bool clean = compiled && (cls == TK_EOL || cls == TK_EOF);
  // The errors were counted while compiling; they belong to no build.
  compile$error_count() = errors_before;
  quiet = was_quiet;
  (void)temp$use_eval(false);
  if (clean) {
    entry.code = std::make_unique<QueueLinks>();
    QueueLinks* pending = &pending_line().instructions;
    while (void* e = queue_first(pending)) {
      queue_remove(e);
      queue_append(entry.code.get(), e);
    }
    entry.result = ref;
    if (&entry != &cache().entries[0]) ++cache().counters.compiled;
  }
  pending$restore(saved);
  pos = saved_position;
  compile$set_source_text("");
  entry.status = clean ? 0 : status::EXPRINVALID;
  return entry.status;
}

int eval$cache_find(EvalEntry*& out, runtime::DESC_S* text) {
  Cache& c = cache();
  ++c.counters.lookups;
  const int64_t sid = runtime::descriptor_serial(text);
  int found = 0;
  if (c.last >= 1 && c.entries[static_cast<size_t>(c.last)].sid == sid) {
    found = c.last;
  } else {
    for (int i = 1; i <= c.in_use; ++i) {
      if (c.entries[static_cast<size_t>(i)].sid == sid) {
        found = i;
        break;
      }
    }
  }
  if (found == 0) {
    ++c.counters.misses;
    found = new_entry();
    EvalEntry& e = c.entries[static_cast<size_t>(found)];
    e.sid = sid;
    (void)eval$compile(e, text_of(text));
  }
  c.last = found;
  out = &c.entries[static_cast<size_t>(found)];
  return out->status;
}

}  // namespace tv::compiler
