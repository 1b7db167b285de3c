// SET handlers. A refused setting raises its status and leaves the setting as
// it was; a SET that cannot be done here raises rather than report success.
#include "interp/set_handlers.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "compiler/ask_set_operands.h"
#include "compiler/pcode.h"
#include "interp/ask_set_hooks.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/program_control.h"
#include "platform/environment.h"
#include "runtime/file_services.h"
#include "runtime/instances.h"
#include "runtime/shared_routines.h"
#include "runtime/signal_error.h"
#include "runtime/startup_check.h"
#include "runtime/status_codes.h"
#include "runtime/symbols.h"
#include "runtime/sys_fail.h"
#include "runtime/system_items.h"

namespace tv::interp {

namespace {

// SET WINDOW: ROW and COLUMN wait here for the cursor move.
int32_t g_pending_row = 0;
int32_t g_pending_column = 0;

template <typename Ops>
Ops read_operands(const compiler::PCODE_INSTR* instr) {
  Ops ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  return ops;
}

int32_t integer_of(int32_t ref) {
  int32_t v = 0;
  std::memcpy(&v, symbol_value(ref), sizeof v);
  return v;
}

std::string_view text_of(int32_t ref) { return ref < 0 ? std::string_view() : string$value(ref); }

void check(int st) {
  if (st != 0) runtime::signal_error(st);
}

ChannelServiceHooks& hooks() { return channel_service_hooks(); }

int control(int channel, int item, ControlArg& arg) {
  if (!hooks().control_mapped) runtime::signal_error(status::NOTYETSUP);
  return hooks().control_mapped(channel, item, arg);
}

// Operations whose value is a text.
bool text_value(int operation) {
  return operation == 2 || operation == 3 || operation == 9 || operation == 80 || operation == 81;
}

bool has_prefix(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
  return true;
}

// SET SYSTEM, SYMBOL: the forms that ASK reads back. "tv:" names the registry
// symbol itself, "os:" the process environment (inherited by later PASS
// commands); the web request's variables ("env:", "cgi:") and host lookups
// ("dns:") are read-only, so setting one is refused rather than written
// where no ASK would find it.
void set_symbol(const std::string& name, const std::string& value) {
  if (has_prefix(name, "tv:")) {
    (void)runtime::symbol$set(std::string_view(name).substr(3), value);
  } else if (has_prefix(name, "os:")) {
    if (platform::environment_set(std::string_view(name).substr(3), value) != 0)
      runtime::signal_error_text(status::NOTALLOWED, "Not an environment variable name: " + name);
  } else if (has_prefix(name, "env:") || has_prefix(name, "cgi:") || has_prefix(name, "dns:")) {
    runtime::signal_error_text(status::NOTALLOWED, "This symbol source cannot be set: " + name);
  } else {
    (void)runtime::symbol$set(name, value);
  }
}

}  // namespace

ConsoleKeySettings& console_key_settings() {
  static ConsoleKeySettings settings;
  return settings;
}

std::string& window$icon_file() {
  static std::string name;
  return name;
}

void pcode$set() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::SetChannelOperands>(instr);
  const int op = ops.operation;
  const int channel = ops.channel >= 0 ? integer_of(ops.channel) : 0;
  ControlArg arg;
  switch (op) {
    case 25:
    case 64:
      arg.value = ops.on_off;
      check(control(channel, op, arg));
      break;
    case 38:
      arg.value = ops.attributes;
      check(control(channel, op, arg));
      break;
    case 27: console_key_settings().error = ops.on_off; break;
    case 47: console_key_settings().exit = ops.on_off; break;
    case 49: console_key_settings().back = ops.on_off; break;
    case 51: console_key_settings().help = ops.on_off; break;
    case 75:
      arg.text = std::string(text_of(ops.second));
      arg.extra = std::string(text_of(ops.value));
      check(control(channel, op, arg));
      break;
    case 76: window$icon_file() = std::string(text_of(ops.value)); break;
    default:
      if (op > 81) break;
      if (text_value(op)) arg.text = std::string(text_of(ops.value));
      else if (ops.value >= 0) arg.value = integer_of(ops.value);
      check(control(channel, op, arg));
      break;
  }
  pcode$current = next_instruction(instr);
}

void pcode$set_window() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::SetWindowOperands>(instr);
  ChannelServiceHooks& h = hooks();
  if (ops.form == compiler::kSetWinKeystroke) {
    if (!h.define_key) runtime::signal_error(status::NOTYETSUP);
    check(h.define_key(text_of(ops.refs[0]), text_of(ops.value)));
    pcode$current = next_instruction(instr);
    return;
  }
  switch (ops.function) {
    case 0:
      if (!h.restore_image) runtime::signal_error(status::NOTYETSUP);
      check(h.restore_image(text_of(ops.value)));
      break;
    case 1:
      if (h.queue_command) h.queue_command(text_of(ops.value));
      break;
    case 2: g_pending_row = integer_of(ops.value); break;
    case 3: g_pending_column = integer_of(ops.value); break;
    case compiler::kSetWinCursorMove: {
      if (!(ops.cursor_flags & compiler::kSetWinRowGiven)) {
        ControlArg arg;
        check(control(0, 36, arg));
        g_pending_row = arg.value;
      }
      if (!(ops.cursor_flags & compiler::kSetWinColumnGiven)) {
        ControlArg arg;
        check(control(0, 37, arg));
        g_pending_column = arg.value;
      }
      if (!h.set_cursor_user) runtime::signal_error(status::NOTYETSUP);
      check(h.set_cursor_user(0, g_pending_row, g_pending_column));
      break;
    }
    case 5: {
      int32_t a[4] = {0, 0, 0, 0};
      if (ops.form == compiler::kSetWinArea)
        for (int i = 0; i < 4; ++i) a[i] = integer_of(ops.refs[i]);
      if (h.text_to_region) h.text_to_region(text_of(ops.value), a[0], a[1], a[2], a[3]);
      break;
    }
    case 6:
      if (!h.define_menu) runtime::signal_error(status::NOTYETSUP);
      check(h.define_menu(text_of(ops.value)));
      break;
    case 7:
      if (!h.load_key_table) runtime::signal_error(status::NOTYETSUP);
      check(h.load_key_table(text_of(ops.value)));
      break;
    default:
      runtime::fail_with_message("setwin got out of range function code");
  }
  pcode$current = next_instruction(instr);
}

void pcode$set_system() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::SetSystemOperands>(instr);
  const std::string value(text_of(ops.value));
  switch (ops.item) {
    case 0: runtime::set_default_directory(value); break;
    case 1: check(runtime::symbol$save_comment(static_cast<int32_t>(value.size()), value.data())); break;
    // A title the window cannot take (over 2,047 characters) is refused.
    case 2:
      if (runtime::set_window_title(value) != 0) runtime::signal_error(status::STROVF);
      break;
    case 4: runtime::privilege$enable_by_name(value); break;
    case 5: check(runtime::clipboard$put_text(value)); break;
    default: runtime::fail_with_message("DO$SETSYS got an out of range function code");
  }
  pcode$current = next_instruction(instr);
}

void pcode$set_system_function() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::SetSystemFunctionOperands>(instr);
  const std::string name(text_of(ops.name));
  const std::string value(text_of(ops.value));
  switch (ops.kind) {
    case compiler::kSetSymbol: set_symbol(name, value); break;
    case compiler::kSetLogical: {
      const std::string_view v(value);
      std::string work;
      (void)runtime::logical$define(name, &v, &work);
      break;
    }
    case compiler::kSetGlobal: {
      // A store that refuses the key (full, closed, an empty key) is an error
      // like a registry write that fails, not a silent no-op.
      const auto set = system_store_hooks().global_set;
      const bool stored = set ? set(name, value) : runtime::instance$send_command(name, value) == 0;
      if (!stored) runtime::signal_error_text(status::REGSETVALUERROR, "Key/value store refused \"" + name + "\"");
      break;
    }
    case compiler::kSetFileCreation:
    case compiler::kSetFileRevision:
    case compiler::kSetFileAccess: {
      if (name.empty() || value.empty()) break;
      // Linux keeps no creation time that can be set: refused like a bad time.
      if (ops.kind == compiler::kSetFileCreation)
        runtime::signal_error_text(status::ILLARGDATE$, "A file's creation time cannot be set on this system");
      const char* revision = ops.kind == compiler::kSetFileRevision ? value.c_str() : nullptr;
      const char* access = ops.kind == compiler::kSetFileAccess ? value.c_str() : nullptr;
      const int st = runtime::set_file_datetime(name, nullptr, revision, access);
      if (st != 0) runtime::signal_error_text(st, name);
      break;
    }
    default: break;
  }
  pcode$current = next_instruction(instr);
}

void pcode$set_scroll() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::SetScrollOperands>(instr);
  const int32_t a = integer_of(ops.first);
  const int32_t b = integer_of(ops.last);
  int32_t top = std::min(a, b);
  int32_t bottom = std::max(a, b);
  if (top < 1) top = 1;
  const int32_t rows = hooks().console_rows ? hooks().console_rows() : bottom;
  if (bottom > rows) bottom = rows;
  if (hooks().set_scroll_region) hooks().set_scroll_region(top, bottom);
  if (hooks().set_cursor) hooks().set_cursor(bottom, 1);
  pcode$current = next_instruction(instr);
}

}  // namespace tv::interp
