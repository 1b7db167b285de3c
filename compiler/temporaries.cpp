// Reusable temporaries "t@nnnnnnnn": two sets of four lists per program
// context, handed out again after a release.
#include "compiler/temporaries.h"

#include <cstdio>

#include "compiler/compiler_host.h"
#include "compiler/source_input.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_storage.h"

namespace tv::compiler {

namespace {
int g_set = 0;             // 0 normal compile, 4 EVAL
int g_made = 0;            // temporaries made since the last release
char g_name[] = "t@00000000";
inline constexpr int kReleaseThreshold = 512;

void advance_name() {
  for (int i = 9; i >= 2; --i) {
    if (g_name[i] != '9') {
      ++g_name[i];
      return;
    }
    g_name[i] = '0';
  }
}
}  // namespace

int32_t temp$new(int dtype) {
  int32_t ref = 0;
  SYMBOL_REC* sym = symbol$find_or_add(g_name, dtype, ref, false, false, kModeInternal);
  sym->storage_kind = kStorageScalar;
  sym->name_flags &= static_cast<uint8_t>(~kNameNew);
  sym->usage = static_cast<uint8_t>((sym->usage | kUsageDeclaredScalar | kUsageDeclared) & ~kUsageMentioned);
  sym->sym_flags |= kSymTemporary;
  sym->temp_mark = -1;
  sym->first_appearance = compile_position().source_line;
  sym->line = source$current_line_number();
  advance_name();
  return ref;
}

int32_t GET$TEMP(int dtype) {
  if (dtype < 0 || dtype > 3) compiler_sys_fail("GET$TEMP: data type out of range");
  PROGRAM_CTX& ctx = current_program();
  TempList& list = ctx.temps[g_set + dtype];
  int32_t ref;
  if (list.in_use < static_cast<int32_t>(list.refs.size())) {
    ref = list.refs[static_cast<size_t>(list.in_use)];
  } else {
    ref = temp$new(dtype);
    ++g_made;
    list.refs.push_back(ref);
  }
  // A fresh value: the old block is reinitialised and kept by the symbol.
  SYMBOL_REC* sym = symbol$record(ref);
  alloc$variable(sym);
  ++list.in_use;
  return ref;
}

void temp$initialize(PROGRAM_CTX& ctx) {
  for (auto& list : ctx.temps) {
    list.refs.clear();
    list.refs.reserve(64);
    list.in_use = 0;
  }
}

void temp$start_statement(bool force) {
  if (!force && g_made <= kReleaseThreshold) return;
  g_made = 0;
  if (!program$exists()) return;
  PROGRAM_CTX& ctx = current_program();
  for (int t = 0; t < 4; ++t) ctx.temps[g_set + t].in_use = 0;
}

int temp$use_eval(bool flag) {
  int target = flag ? 4 : 0;
  if (g_set == target) {
    char text[64];
    std::snprintf(text, sizeof text, "temp$use_eval called twice (flag=%u)", flag ? 1u : 0u);
    compiler_sys_fail(text);
  }
  g_set = target;
  return 4;
}

void temp$deallocate(PROGRAM_CTX& ctx) {
  for (auto& list : ctx.temps) {
    list.refs.clear();
    list.refs.shrink_to_fit();
    list.in_use = 0;
  }
}

int temp$current_set() { return g_set; }
int temp$made_since_release() { return g_made; }

void temp_reset_names() {
  std::snprintf(g_name, sizeof g_name, "t@00000000");
  g_made = 0;
  g_set = 0;
}

}  // namespace tv::compiler
