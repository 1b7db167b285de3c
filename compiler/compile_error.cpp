// Compile errors, statement ends and token acceptance.
#include "compiler/compile_error.h"

#include <cstring>

#include "compiler/compiler_host.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/reserved_words.h"
#include "compiler/source_input.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {
std::string g_detail;
int g_error_count = 0;
bool g_quiet = false;
int g_pending_colour = 0;
}  // namespace

std::string& compile$detail_text() { return g_detail; }
int& compile$error_count() { return g_error_count; }
bool& compile$quiet() { return g_quiet; }

int compile$error(int code, int column) {
  pending$free_instructions();
  if (!g_quiet) compile$error_line(code, column, g_detail);
  ++g_error_count;
  g_detail.clear();
  unsigned char* t = instruction_template2();
  template_begin(t, OP_CMPERR);
  CmperrOperands ops{code};
  std::memcpy(t + sizeof(PCODE_INSTR), &ops, sizeof ops);
  // The cmperr instruction stands for the whole statement.
  pending_line().flags |= 1;
  emit$instruction(t, t + sizeof(PCODE_INSTR) + sizeof ops);
  return 0;
}

int compile$error_text(int code, int column, std::string_view text) {
  g_detail.assign(text);
  return compile$error(code, column);
}

int compile_error_here(int code) { return compile$error(code, current_token().column); }
int compile_error_here(int code, std::string_view text) {
  return compile$error_text(code, current_token().column, text);
}

bool stmt$is_end(const TOKEN_REC& token) {
  switch (token.cls) {
    case TK_EOL: case TK_EOF: case TK_COMMENT: case TK_SEPARATOR: case TK_SEMICOLON:
      return true;
    default:
      return false;
  }
}

bool stmt$is_end() { return stmt$is_end(current_token()); }

int stmt$at_end() {
  TOKEN_REC& t = current_token();
  switch (t.cls) {
    case TK_SEPARATOR:
      next_token();
      if (t.cls != TK_EOL && t.cls != TK_EOF && t.cls != TK_COMMENT) return 0;
      // The backslash ended the line: the next physical line belongs to the
      // same program line (not in EXECUTE text).
      if (compile_position().line_ref != -2 && t.cls != TK_EOF) {
        source$next_line(0);
        next_token();
      }
      return 0;
    case TK_SEMICOLON:
      next_token();
      if (t.cls != TK_EOL && t.cls != TK_EOF && t.cls != TK_COMMENT) return 0;
      next_token();
      return 1;
    case TK_EOL: case TK_EOF: case TK_COMMENT:
      return 1;
    default:
      return 0;
  }
}

int token_keyword_id(TOKEN_REC& token) {
  if (!token.looked_up) {
    const KEYWORD_REC* rec = nullptr;
    token.reserved = keyword$find(token.view(), &rec) ? rec : nullptr;
    token.looked_up = true;
  }
  return token.reserved ? token.reserved->id : -1;
}

int keyword$accept(int id) {
  TOKEN_REC& t = current_token();
  if (t.cls != TK_NAME || token_keyword_id(t) != id) return 0;
  next_token();
  return 1;
}

bool keyword$is(int id, TOKEN_REC& token) {
  return token.cls == TK_NAME && token_keyword_id(token) == id;
}

int keyword$choose(const int* ids) {
  TOKEN_REC& t = current_token();
  if (t.cls != TK_NAME) return -1;
  int id = token_keyword_id(t);
  if (id < 0) return -1;
  for (int i = 0; ids[i] != -1; ++i) {
    if (ids[i] == id) {
      next_token();
      return i;
    }
  }
  return -1;
}

int token$accept_class(int cls) {
  if (current_token().cls != cls) return 0;
  next_token();
  return 1;
}

bool token$is_else(const TOKEN_REC& t) { return t.cls == TK_NAME && t.view() == "ELSE"; }
bool token$is_debug(const TOKEN_REC& t) { return t.cls == TK_NAME && t.view() == "DEBUG"; }

bool token$is_name(TOKEN_REC& t) {
  if (t.cls == TK_UNDERSCORE_NAME && t.length == 1) t.cls = TK_NAME;
  return t.cls == TK_NAME || t.cls == TK_STRING_NAME || t.cls == TK_INT_NAME || t.cls == TK_QUERY_NAME;
}

static int punct_accept(int cls) {
  if (current_token().cls != cls) return 0;
  next_token();
  // Only a comma or colon that ends the physical line continues on the next
  // one; a separator behind it keeps the rest of the line (reading on there
  // would drop the statements after the separator).
  const int after = current_token().cls;
  if (after == TK_EOL || after == TK_COMMENT) {
    if (input$is_console()) {
      auto& host = compiler_host();
      if (host.console_echo) host.console_echo("Waiting for additional input...");
    }
    source$next_line(0);
    next_token();
  }
  return 1;
}

int comma$accept() { return punct_accept(TK_COMMA); }
int colon$accept() { return punct_accept(TK_COLON); }

int comma$expect() {
  if (token$accept_class(TK_COMMA)) return 1;
  return compile_error_here(status::EXPCOMMA);
}

int attribute$word(int& mask) {
  TOKEN_REC& t = current_token();
  if (t.cls != TK_NAME) return -1;
  switch (token_keyword_id(t)) {
    case KW_BLINK: mask |= 4; break;
    case KW_BOLD: mask |= 1; break;
    case KW_REVERSE: mask |= 2; break;
    case KW_UNDERLINE: mask |= 8; break;
    case KW_WIDE: mask |= 128; break;
    case KW_NORMAL: break;
    case KW_BLACK: g_pending_colour = 0; break;
    case KW_RED: g_pending_colour = 0x2000; break;
    case KW_GREEN: g_pending_colour = 0x4000; break;
    case KW_YELLOW: g_pending_colour = 0x6000; break;
    case KW_BLUE: g_pending_colour = 0x8000; break;
    case KW_MAGENTA: g_pending_colour = 0xA000; break;
    case KW_CYAN: g_pending_colour = 0xC000; break;
    case KW_WHITE: g_pending_colour = 0xE000; break;
    default: return -1;
  }
  next_token();
  return 0;
}

int attributes$parse(int& mask) {
  g_pending_colour = 0;
  if (attribute$word(mask) < 0) return -1;
  while (comma$accept()) {
    if (attribute$word(mask) < 0) break;
  }
  if (g_pending_colour != 0) mask |= g_pending_colour | 0x800;
  return 0;
}

int table$declare_name(int& out_ref) {
  TOKEN_REC& t = current_token();
  int32_t ref = 0;
  SYMBOL_REC* sym = symbol$find_or_add(t.view(), token$data_type(t.cls), ref, false, false, kModeSource);
  if (sym->storage_kind == kStorageNone) {
    // A table's symbol holds the values its field stores pass through: a
    // dynamic value, whatever type its name would give a variable.
    sym->storage_kind = kStorageTable;
    sym->dtype = kDynamic;
  }
  if (sym->storage_kind != kStorageTable) return status::NEEDTABLE;
  sym->usage = static_cast<uint8_t>((sym->usage | kUsageDeclared) & ~kUsageMentioned);
  out_ref = ref;
  next_token();
  return 0;
}

int cluster$declare_name(int& out_ref, std::string_view name) {
  int32_t ref = 0;
  // The cluster-declaration context is off while the name is looked up.
  std::string cluster = symbol$cluster_prefix();
  symbol$set_cluster_prefix("");
  SYMBOL_REC* sym = symbol$find_or_add(name, kDynamic, ref, false, false, kModeSource);
  symbol$set_cluster_prefix(cluster);
  if (sym->storage_kind == kStorageNone) sym->storage_kind = kStorageCluster;
  if (sym->storage_kind != kStorageCluster) return status::NEEDSTRUCT;
  sym->usage = static_cast<uint8_t>((sym->usage | kUsageDeclared) & ~kUsageMentioned);
  out_ref = ref;
  return 0;
}

int field$operand(int32_t& first, int32_t& second, int32_t& third) {
  second = third = -1;
  token$accept_class(TK_HASH);
  TOKEN_REC& t = current_token();
  if (token$is_name(t)) {
    t.cls = TK_STRING;  // a bare field name means the field's name
    t.looked_up = true;
    t.reserved = nullptr;
  } else if (t.cls != TK_STRING) {
    return compile_error_here(status::ILLSTRFLD);
  }
  if (!compile$expression(0, first)) return 0;
  if (!token$accept_class(TK_HASH)) return 1;
  if (!compile$expression(0, second)) return 0;
  if (!token$accept_class(TK_HASH)) return 1;
  return compile$expression(0, third);
}

}  // namespace tv::compiler
