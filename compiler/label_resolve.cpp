// Label resolution for the block linker, line ranges of LIST, LISTNH and
// EDIT, and the debugger's breakpoints.
#include "compiler/label_resolve.h"

#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compiler/block_link.h"
#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/internal.h"
#include "compiler/post_compile.h"
#include "platform/dir.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr uint8_t kKindRoutine = 10;  // a routine's record (symbol_table.h: kLabelRoutine)

bool is_jump_target_kind(uint8_t kind) { return kind == kLabelLine || kind == kLabelName || kind == kKindRoutine; }

// The label's name as the program writes it: line numbers without their
// leading zeros.
std::string shown_name(const LABEL_REC* rec) {
  std::string n(rec->view());
  if (rec->kind == kLabelLine || (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos)) {
    const size_t z = n.find_first_not_of('0');
    n = z == std::string::npos ? "0" : n.substr(z);
  }
  return n;
}

bool is_line_name(std::string_view name) {
  return name.size() == 6 && name.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

int label$resolve(int32_t ref, PCODE_INSTR*& target) {
  PROGRAM_CTX& ctx = current_program();
  target = nullptr;
  if (ref < 0 || ref >= ctx.labels.used()) return compile$post_error(status::NOSUCHLINE, link_walk().current, "?");
  LABEL_REC* rec = ctx.labels.label(ref);
  target = rec->code;
  if (target && is_jump_target_kind(rec->kind)) return 1;
  target = nullptr;
  const std::string name = shown_name(rec);
  if (!compile_modes().build) return compile$post_error(status::NOSUCHLINE, link_walk().current, name);
  std::string line = "$error |" + std::string(rec->file_name ? rec->file_name : "") + " |" +
                     std::to_string(rec->line_number) + " |1 | ";
  auto& host = compiler_host();
  const std::string rest = "Label not found: " + name + "\n";
  if (host.result_line_write) {
    (void)host.result_line_write(line);
    (void)host.result_line_write(rest);
  }
  ++post_compile_state().error_count;
  if (post_compile_output().count_build_error) post_compile_output().count_build_error();
  else ++compile$error_count();
  return 0;
}

void label$line_range(int32_t ref, std::string& first, std::string& last) {
  first.clear();
  last.clear();
  PCODE_INSTR* target = nullptr;
  if (!label$resolve(ref, target)) return;
  PROGRAM_CTX& ctx = current_program();
  QueueLinks* head = &ctx.instructions;
  // The range's end: for a linked ROUTINE the instruction after the statement
  // that follows END ROUTINE; otherwise the labelled line alone.
  PCODE_INSTR* range_end = nullptr;
  if (target->opcode == OP_ROUTINE) {
    int64_t end_link;
    std::memcpy(&end_link, target->operands, 8);
    if (end_link != 0) {
      auto* after_end = reinterpret_cast<PCODE_INSTR*>(static_cast<intptr_t>(end_link));
      range_end = static_cast<PCODE_INSTR*>(queue_next(head, after_end));
      if (!range_end) range_end = after_end;
    }
  }
  // Which line owns an instruction: the line-number records in name order
  // partition the list; walk it once, noting the owner as it changes.
  std::vector<std::pair<PCODE_INSTR*, std::string>> starts;
  int32_t lo = 0, hi = 0;
  symtab$search(ctx.labels, "000000", lo);
  symtab$search(ctx.labels, "999999", hi);
  for (int32_t i = lo; i < ctx.labels.count() && i <= hi; ++i) {
    LABEL_REC* rec = ctx.labels.label(ctx.labels.index[static_cast<size_t>(i)]);
    if (!rec->code || !is_line_name(rec->view())) continue;
    PCODE_INSTR* code = rec->code;
    starts.emplace_back(code, std::string(rec->view()));
  }
  std::string owner, first_owner;
  bool found_first = false;
  size_t next_start = 0;
  for (void* e = queue_first(head); e; e = queue_next(head, e)) {
    auto* x = static_cast<PCODE_INSTR*>(e);
    for (size_t k = next_start; k < starts.size(); ++k) {
      if (starts[k].first == x) {
        owner = starts[k].second;
        next_start = k + 1;
        break;
      }
    }
    if (x == target) {
      found_first = true;
      first_owner = owner;
      if (!range_end) break;
    }
    if (found_first && x == range_end) {
      last = owner;
      break;
    }
  }
  first = first_owner;
  if (last.empty() || first.empty()) last = first;
}

std::string debug$source_key(std::string_view name) {
  std::string key;
  if (platform::path_canonical(std::string(name).c_str(), &key) != 0) key.assign(name);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

bool debug$same_source(std::string_view a, std::string_view b) {
  return equal_nocase(a, b) || debug$source_key(a) == debug$source_key(b);
}

int debug$set_breakpoint(std::string_view file, int line, bool on) {
  if (!program$exists()) return 0;
  PROGRAM_CTX& ctx = current_program();
  const std::string key = debug$source_key(file);
  // Instructions of one file share its name: the name's key is taken once per name met.
  const char* last_name = nullptr;
  bool last_same = false;
  for (void* e = queue_first(&ctx.instructions); e; e = queue_next(&ctx.instructions, e)) {
    auto* x = static_cast<PCODE_INSTR*>(e);
    const SOURCE_LINE* src = x->source_line;
    if (!src || !src->file_name) continue;
    if (src->file_name != last_name) {
      last_name = src->file_name;
      last_same = equal_nocase(last_name, file) || debug$source_key(last_name) == key;
    }
    if (!last_same) continue;
    if (line != -1 && src->line_number < line) continue;
    if (on) x->flags |= kInstrBreakpoint;
    else x->flags &= static_cast<uint8_t>(~kInstrBreakpoint);
    if (line != -1) return src->line_number;
  }
  return 0;
}

}  // namespace tv::compiler
