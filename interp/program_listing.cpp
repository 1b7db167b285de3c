// LIST and LISTNH at run time, the line profile and the statistics file.
#include "interp/program_listing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/program_operands.h"
#include "compiler/symbol_table.h"
#include "interp/debug_dump.h"
#include "interp/dispatch.h"
#include "interp/print_handlers.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "interp/startup_steps.h"
#include "platform/private_file.h"
#include "runtime/descriptor.h"
#include "runtime/fao.h"
#include "runtime/safe_mode.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::interp {

namespace {

using compiler::PCODE_INSTR;
using compiler::SOURCE_LINE;

constexpr int kKept = 20;            // the longest lines kept
constexpr size_t kProfileColumn = 20;  // the name's column in a profile line
constexpr int16_t kOpIf = 83, kOpElse = 84, kOpEndIf = 85, kOpElseIf = 99;

// The 20 longest lines: entries 1..20 sorted by time ascending (20 the longest).
struct ProfileEntry {
  int32_t time = 0;   // hundredths of a second
  int32_t count = 0;  // executions
  const SOURCE_LINE* line = nullptr;
  std::string name;
};
std::array<ProfileEntry, kKept + 1> g_longest;
PCODE_INSTR* g_next = nullptr;  // the next instruction the profile walk accounts

SOURCE_LINE* source_next(compiler::PROGRAM_CTX& ctx, SOURCE_LINE* s) {
  return static_cast<SOURCE_LINE*>(compiler::queue_next(&ctx.sources, s));
}
PCODE_INSTR* instr_next(compiler::PROGRAM_CTX& ctx, PCODE_INSTR* i) {
  return static_cast<PCODE_INSTR*>(compiler::queue_next(&ctx.instructions, i));
}

// The first source line at or after index position `at` that has one; null
// past the end.
SOURCE_LINE* first_source_from(compiler::PROGRAM_CTX& ctx, int32_t at) {
  for (int32_t i = at; i < ctx.labels.count(); ++i) {
    compiler::LABEL_REC* rec = ctx.labels.label(ctx.labels.index[static_cast<size_t>(i)]);
    if (rec->source != nullptr) return rec->source;
  }
  return nullptr;
}

PCODE_INSTR* first_code_from(compiler::PROGRAM_CTX& ctx, int32_t at) {
  for (int32_t i = at; i < ctx.labels.count(); ++i) {
    compiler::LABEL_REC* rec = ctx.labels.label(ctx.labels.index[static_cast<size_t>(i)]);
    if (rec->code != nullptr) return rec->code;
  }
  return nullptr;
}

// Where a source line is: its routine or label and the line within it ("MAIN.3").
std::string line_place(compiler::PROGRAM_CTX& ctx, const SOURCE_LINE* s) {
  alignas(PCODE_INSTR) unsigned char raw[sizeof(PCODE_INSTR)] = {};
  auto* probe = reinterpret_cast<PCODE_INSTR*>(raw);
  probe->line_ref = s->line_ref;
  probe->group_line_count = s->group_line_count;
  return compiler::routine$line_text(ctx, probe);
}

// Keeps an entry among the 20 longest when its time is at least the smallest
// kept: it goes above every kept entry with a smaller or equal time.
void keep_longest(int32_t time, int32_t count, const SOURCE_LINE* line, const std::string& name) {
  if (time < g_longest[1].time) return;
  int k = 1;
  while (k < kKept && g_longest[static_cast<size_t>(k + 1)].time <= time) ++k;
  for (int i = 1; i < k; ++i) g_longest[static_cast<size_t>(i)] = g_longest[static_cast<size_t>(i + 1)];
  g_longest[static_cast<size_t>(k)] = ProfileEntry{time, count, line, name};
}

// profile$routine: accounts the instructions of the source line's program
// line from the walk's next instruction on; later source lines of the same
// program line account nothing.
void profile$routine(compiler::PROGRAM_CTX& ctx, const SOURCE_LINE* s, std::string& out) {
  if (g_next == nullptr || g_next->line_ref != s->line_ref) return;
  const int32_t line_ref = g_next->line_ref;
  const std::string name = compiler::routine$name_of(g_next);
  int64_t time = 0;
  int32_t count = 0;
  std::vector<int32_t> if_counts;  // the count reached at each open IF
  PCODE_INSTR* i = g_next;
  for (; i != nullptr && i->line_ref == line_ref; i = instr_next(ctx, i)) {
    time += i->profile_time;
    int32_t c = i->profile_count;
    if (i->opcode == kOpIf) if_counts.push_back(count);
    const bool block_word = i->opcode == kOpElse || i->opcode == kOpEndIf || i->opcode == kOpElseIf;
    if (block_word && !if_counts.empty() && if_counts.back() != 0 && c == 0) c = 1;
    if (i->opcode == kOpEndIf && !if_counts.empty()) if_counts.pop_back();
    if (c > count) count = c;
  }
  g_next = i;
  if (count == 0) return;
  const auto t = static_cast<int32_t>(time > INT32_MAX ? INT32_MAX : time);
  const bool failed = (s->flags & compiler::kLineFailed) != 0;
  out += list$line_profile(t, count, failed, name);
  keep_longest(t, count, s, name);
}

void print_text(int32_t channel, std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    runtime::DESC_S d;
    runtime::descriptor_init(&d);
    runtime::str$set_text(&d, static_cast<int32_t>(line.size()), line.data());
    if (const int st = print$to_channels(channel, -1, -1, &d, 2); st != 0) runtime::signal_error(st);
    at = end + 1;
  }
}

std::string date_text(size_t width) {
  char d[runtime::kFaoDateLength + 1];
  runtime::fao$date_text(d);
  std::string s(d, runtime::kFaoDateLength);
  return s.substr(0, width);
}

// The index position of the routine-and-label record at offset `ref`, or -1.
int32_t index_of(compiler::PROGRAM_CTX& ctx, int32_t ref) {
  for (int32_t i = 0; i < ctx.labels.count(); ++i)
    if (ctx.labels.index[static_cast<size_t>(i)] == ref) return i;
  return -1;
}

}  // namespace

std::string list$line_profile(int32_t hundredths, int32_t count, bool failed, std::string_view name) {
  char head[64];
  std::snprintf(head, sizeof head, "%d.%02d  %10d", hundredths / 100, hundredths % 100, count);
  std::string line(head);
  if (line.size() < kProfileColumn - 1) line.append(kProfileColumn - 1 - line.size(), ' ');
  line += failed ? '?' : ' ';
  line += ' ';
  line.append(name);
  line += '\n';
  return line;
}

void list$range(int32_t first, int32_t last, int form, std::string& out) {
  g_longest.fill(ProfileEntry{});
  if (form == kListProfile && !stats$mode) runtime::signal_error(status::STATS$NOT$ENAB);
  if (last <= first || run$from_command_line != 0 || !compiler::program$exists()) return;
  compiler::PROGRAM_CTX& ctx = compiler::current_program();
  if (form == kListProfile) {
    out += "This analysis includes three items for each routine:\n";
    out += "  o  elapsed time in the routine\n";
    out += "  o  number of times the routine was called\n";
    out += "  o  and the name of the routine\n";
    out += "\n";
    g_next = first_code_from(ctx, first);
  }
  const SOURCE_LINE* end = first_source_from(ctx, last);
  for (SOURCE_LINE* s = first_source_from(ctx, first); s != nullptr && s != end; s = source_next(ctx, s)) {
    if (break$pending.load() != 0) break;
    const bool failed = (s->flags & compiler::kLineFailed) != 0;
    if (form == kListText) {
      if (failed) {
        out += "?";
        out.append(s->text, static_cast<size_t>(s->text_length));
        out += "\n";
      } else if ((s->flags & (compiler::kLineSentinel | compiler::kLineIncludeMore)) == 0) {
        out.append(s->text, static_cast<size_t>(s->text_length));
        out += "\n";
      }
    } else if (form == kListErrors) {
      if (!failed) continue;
      std::string place = line_place(ctx, s);
      if (place.size() < 24) place.append(23 - std::min<size_t>(place.size(), 23), ' ');
      out += place + " ";
      out.append(s->text, static_cast<size_t>(s->text_length));
      out += "\n";
    } else {
      profile$routine(ctx, s, out);
    }
  }
  if (form == kListProfile) {
    out += "\n***** Longest Executing Routines *****\n";
    for (int k = kKept; k >= 1 && g_longest[static_cast<size_t>(k)].count != 0; --k) {
      const ProfileEntry& e = g_longest[static_cast<size_t>(k)];
      out += list$line_profile(e.time, e.count, (e.line->flags & compiler::kLineFailed) != 0, e.name);
    }
    out += "************************\n";
  }
}

void list$index_range(std::string_view first, std::string_view last, int32_t& from, int32_t& to) {
  from = to = 0;
  if (!compiler::program$exists()) return;
  compiler::PROGRAM_CTX& ctx = compiler::current_program();
  int32_t at = 0;
  (void)compiler::symtab$search(ctx.labels, first, at);
  from = at;
  const int found = compiler::symtab$search(ctx.labels, last, at);
  to = found != 0 ? at + 1 : at;
}

std::string profile$file_name(std::string_view folder, std::string_view program_file) {
  return std::string(folder) + "/" + dump$base_name(program_file) + "_stats.txt";
}

void profile$write_file(bool progress) {
  if (runtime::safe_mode$on())
    runtime::signal_error_text(status::NOTALLOWED, "This file specification is not allowed in SAFE mode");
  const std::string folder = platform::state_folder();
  if (const int e = platform::private_folder_create(folder.c_str()); e != 0) runtime::signal_error(status::NOACCESS_OS);
  const std::string name = profile$file_name(folder, program$file_text());
  if (progress) print_text(0, "Writing profiling statistics to... \n  " + name + " ");
  std::string text = "Tarvex Profiling Statistics " + date_text(runtime::kFaoDateLength) + "\n\n" + program$name() + "\n";
  int32_t from = 0, to = 0;
  list$index_range("000000", "999999", from, to);
  list$range(from, to, kListProfile, text);
  text += "--- End of Statistics ---\n";
  int fd = -1;
  if (platform::private_file_open(name.c_str(), true, &fd) != 0) runtime::signal_error(status::NOACCESS_OS);
  const int werr = platform::private_file_write(fd, text.data(), text.size());
  platform::private_file_close(fd);
  if (werr != 0) runtime::signal_error(status::NOACCESS_OS);
}

void list$print(std::string_view text) { print_text(0, text); }

void list$lines() {
  PCODE_INSTR* instr = pcode$current;
  const auto ops = operands_here<compiler::ListOperands>();
  int32_t from = 0, to = 0;
  if (ops.routine >= 0 && compiler::program$exists()) {
    from = index_of(compiler::current_program(), ops.routine);
    to = from + 1;
  } else {
    list$index_range(std::string_view(ops.first, 6), std::string_view(ops.last, 6), from, to);
  }
  int form = kListText;
  if ((instr->flags & compiler::kListStatistics) != 0) form = kListProfile;
  else if ((instr->flags & compiler::kListErrors) != 0) form = kListErrors;
  std::string out;
  list$range(from, to, form, out);
  print_text(0, out);
  pcode$current = next_instruction(instr);
}

void pcode$list() {
  PCODE_INSTR* instr = pcode$current;
  if ((instr->flags & compiler::kListStatistics) != 0 && stats$mode) {
    profile$write_file(true);
    print_text(0, "Done.");
    pcode$current = next_instruction(instr);
    return;
  }
  print_text(0, program$name() + "  " + date_text(17));
  list$lines();
}

}  // namespace tv::interp
