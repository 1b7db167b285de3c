// The small shared routines; see shared_routines.h.
#include "runtime/shared_routines.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/process.h"
#include "runtime/descriptor.h"

namespace tv::runtime {
namespace {

SymbolAreaHooks symbol_hooks;
int32_t last_name_dtype_word = 0;

char comment_buffer[kProgramCommentSize];
int32_t comment_length = 0;

ConsoleScreen default_screen() { return ConsoleScreen{25, 80, false}; }
ConsoleScreen (*screen_reader)() = default_screen;

DESC_S* command_text = nullptr;

ClusterRowHooks cluster_hooks;
// More alias steps than any real chain: a cycle in the alias table ends here.
constexpr int kMaxAliasSteps = 100'000;

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c; }

}  // namespace

void set_symbol_area_hooks(const SymbolAreaHooks& hooks) { symbol_hooks = hooks; }

void* symbol$address(uint32_t reference) {
  if (reference <= kPredefinedSymbolBase) {
    char* sct = symbol_hooks.program_symbol_area ? symbol_hooks.program_symbol_area() : nullptr;
    return sct == nullptr ? nullptr : sct + reference;
  }
  char* table = symbol_hooks.predefined_table ? symbol_hooks.predefined_table() : nullptr;
  if (table == nullptr) return nullptr;
  return table + size_t(reference - kPredefinedSymbolBase) * kPredefinedRowSize;
}

int symbol$dtype(uint32_t reference) {
  void* rec = symbol$address(reference);
  if (rec == nullptr) return kDtypeString;
  uint8_t own = symbol_hooks.own_dtype ? symbol_hooks.own_dtype(rec) : 0;
  if (own != 0) return own;
  uint8_t from_name = symbol_hooks.name_dtype ? symbol_hooks.name_dtype(rec) : 0;
  last_name_dtype_word = from_name;
  return from_name != 0 ? int(from_name) : int(kDtypeString);
}

int32_t last_name_dtype() { return last_name_dtype_word; }

int symbol$save_comment(int32_t length, const char* text) {
  if (length < 0 || text == nullptr) length = 0;
  if (length > kProgramCommentSize - 1) length = kProgramCommentSize - 1;
  std::memcpy(comment_buffer, text == nullptr ? "" : text, size_t(length));
  comment_buffer[length] = '\0';
  comment_length = length;
  char name[32];
  std::snprintf(name, sizeof name, "comment_%08u", platform::current_pid());
  if (symbol_hooks.symbol_set == nullptr) return 0;
  return symbol_hooks.symbol_set(name, comment_buffer, comment_length);
}

const char* program_comment() { return comment_buffer; }
int32_t program_comment_length() { return comment_length; }

void set_console_screen_reader(ConsoleScreen (*reader)()) { screen_reader = reader ? reader : default_screen; }

void screen$normalize_region(ScreenRegion* r) {
  ConsoleScreen screen = screen_reader();
  if (r->first_row > r->last_row) std::swap(r->first_row, r->last_row);
  if (r->first_column > r->last_column) std::swap(r->first_column, r->last_column);
  if (r->first_row == 0) r->first_row = 1;
  if (r->first_column == 0) r->first_column = 1;
  if (r->last_row == 0) r->last_row = screen.rows;
  if (r->last_column == 0) r->last_column = screen.columns;
  if (r->last_row > screen.rows) r->last_row = screen.rows;
  if (r->last_column > screen.columns) r->last_column = screen.columns;
  if (screen.frame_on) {
    auto inside = [&screen](int32_t row) {
      if (row < 1) row = 1;
      row += 2;
      return row > screen.rows - 3 ? screen.rows - 3 : row;
    };
    r->first_row = inside(r->first_row);
    r->last_row = inside(r->last_row);
  }
}

int is_name_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '%' ||
                 c == '.' || c == '_'
             ? 1
             : 0;
}

void set_current_command_text(DESC_S* text) { command_text = text; }

int command$begins_with(int32_t* position_out, const char* word) {
  *position_out = 0;
  if (command_text == nullptr || word == nullptr) return 0;
  int32_t length = 0;
  char* text = nullptr;
  str$text(command_text, &length, &text);
  int32_t n = int32_t(std::strlen(word));
  if (text == nullptr || length < n) return 0;
  for (int32_t i = 0; i < n; i++) {
    if (upper(text[i]) != upper(word[i])) return 0;
  }
  if (n == length) {
    *position_out = length + 1;
  } else {
    int32_t i = n;
    while (i < length && text[i] == ' ') i++;
    *position_out = 1 + i;
  }
  return 1;
}

void set_cluster_row_hooks(const ClusterRowHooks& hooks) { cluster_hooks = hooks; }

int cluster$current_row_text(int32_t cluster, DESC_S* d) {
  int32_t owner = cluster;
  if (cluster_hooks.alias != nullptr) {
    for (int step = 0; step < kMaxAliasSteps; step++) {
      int32_t next = cluster_hooks.alias(owner);
      if (next == 0) break;
      owner = next;
    }
  }
  int32_t row_count = 0;
  int32_t current_row = 0;
  if (cluster_hooks.rows == nullptr || !cluster_hooks.rows(owner, &row_count, &current_row) || row_count == 0) {
    desc$unshare(d);
    str$set_text(d, 0, d->text);  // empty: length 0, SID 0
    return 0;
  }
  char* buf = nullptr;
  int status = str$get_buffer(d, &buf, 4);  // a fresh SID
  if (status != 0) return status;
  std::memcpy(buf, &current_row, 4);
  return 0;
}

}  // namespace tv::runtime
