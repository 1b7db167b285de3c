// ASK handlers: the answer is built as a text or a number and stored through
// the instruction's target code (assign$value); a failing service raises its
// status.
#include "interp/ask_handlers.h"

#include <cstring>
#include <string>
#include <string_view>

#include "compiler/ask_set_operands.h"
#include "compiler/pcode.h"
#include "interp/ask_set_hooks.h"
#include "interp/assign.h"
#include "interp/cluster_handlers.h"
#include "interp/command_line.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/program_control.h"
#include "interp/relation_handlers.h"
#include "interp/startup_steps.h"
#include "numeric/real.h"
#include "numeric/real_parse.h"
#include "platform/dir.h"
#include "platform/process.h"
#include "runtime/descriptor.h"
#include "runtime/logical_names.h"
#include "runtime/pass_process.h"
#include "runtime/privileges.h"
#include "runtime/shared_routines.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/symbols.h"
#include "runtime/system_items.h"

namespace tv::interp {

namespace {

ChannelServiceHooks g_channel_hooks;
StructureAskHooks g_structure_hooks;
SystemStoreHooks g_store_hooks;

constexpr size_t kPrivilegeListMax = 4096;
constexpr int32_t kUserNameMax = 1000;
constexpr int32_t kLogicalMax = 1000;
constexpr size_t kGlobalMax = 9999;
constexpr int32_t kSymbolBuffer = 10000;

template <typename Ops>
Ops read_operands(const compiler::PCODE_INSTR* instr) {
  Ops ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  return ops;
}

const uint8_t* target_of(const compiler::PCODE_INSTR* instr, size_t operand_size) {
  return instr->operands + operand_size;
}

void store_text(const uint8_t* code, std::string_view text) {
  // The target copies the bytes from where they are (every store copies its
  // source), so no intermediate string is made: for a long answer that is a
  // fresh block, zeroed and faulted in, for every ASK.
  if (text.size() > static_cast<size_t>(runtime::kMaxStringLength)) runtime::signal_error(status::STROVF);
  runtime::DESC_S d;
  runtime::desc$init_text(&d, text.data(), static_cast<int32_t>(text.size()));
  d.dtype = runtime::kDtypeText;
  assign$value(code, &d);
}

// A number into an INTEGER or REAL target.
void store_number(const uint8_t* code, uint8_t type, int64_t value) {
  if (type == 2) {
    numeric::REAL r{value, 0};
    assign$value(code, &r);
    return;
  }
  int32_t v = static_cast<int32_t>(value);
  assign$value(code, &v);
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

// Channel-control operations whose answer is a text.
bool text_operation(int item) { return item == 17 || item == 20 || item == 73 || item == 79 || item == 35; }

std::string mode_text() {
  const RunModes& m = run_modes();
  std::string mode = m.batch ? "BATCH" : "INTERACTIVE";
  if (m.headless) mode = "HEADLESS";
  if (m.script) mode = "SCRIPT";
  if (m.scripthandler) mode = "SCRIPTHANDLER";
  if (m.test) mode = "TEST";
  return mode;
}

}  // namespace

ChannelServiceHooks& channel_service_hooks() { return g_channel_hooks; }
StructureAskHooks& structure_ask_hooks() { return g_structure_hooks; }
SystemStoreHooks& system_store_hooks() { return g_store_hooks; }

std::string& program$parameters() {
  static std::string text;
  return text;
}

void pcode$ask() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::AskChannelOperands>(instr);
  const uint8_t* code = target_of(instr, sizeof ops);
  // The channel is checked (306, 308) before anything is asked of it.
  const int channel = ops.channel >= 0 ? integer_of(ops.channel) : 0;
  if (!g_channel_hooks.control_mapped) runtime::signal_error(status::NOTYETSUP);
  ControlArg arg;
  if (ops.item == 73) arg.text = std::string(text_of(ops.symbol));
  check(g_channel_hooks.control_mapped(channel, ops.item, arg));
  if (ops.item == 73) {
    store_text(code, arg.extra_is_view ? arg.extra_view : std::string_view(arg.extra));
  } else if (ops.item == 18) {
    const char paint = static_cast<char>(arg.value);
    store_text(code, std::string_view(&paint, 1));
  } else if (text_operation(ops.item)) {
    store_text(code, arg.text);
  } else {
    store_number(code, ops.target_type, arg.value);
  }
  pcode$current = next_instruction(instr);
}

void pcode$ask_system() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::AskSystemOperands>(instr);
  const uint8_t* code = target_of(instr, sizeof ops);
  std::string answer;
  switch (ops.item) {
    case 0: answer = program$parameters(); break;
    case 1:
      if (runtime::system_text_item(&answer, kUserNameMax, runtime::kItemUserName) != 0) answer = "UNKNOWN";
      break;
    case 2: answer = mode_text(); break;
    case 3: {
      // Kept as the system gives it: Linux names are case-sensitive.
      char dir[4097];
      if (platform::current_directory(dir, sizeof dir) == 0) answer = dir;
      break;
    }
    case 4:
    case 5:
      answer = runtime::privilege$list();
      if (answer.size() > kPrivilegeListMax) runtime::signal_error(status::ILLLENARG);
      break;
    case 6: answer.assign(runtime::program_comment(), static_cast<size_t>(runtime::program_comment_length())); break;
    case 7: (void)runtime::system_text_item(&answer, 2048, runtime::kItemWindowTitle); break;
    case 8: answer = kTvVersion; break;
    case 9: answer = std::to_string(platform::current_pid()); break;
    case 12: answer = program$name(); break;
    case 13: answer = runtime::clipboard$get_text(); break;
    default: break;
  }
  store_text(code, answer);
  pcode$current = next_instruction(instr);
}

void pcode$ask_system_function() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::AskSystemFunctionOperands>(instr);
  const uint8_t* code = target_of(instr, sizeof ops);
  const std::string name(text_of(ops.name));
  std::string answer;
  switch (ops.function) {
    case compiler::kAskSymbol: {
      std::string buffer(static_cast<size_t>(kSymbolBuffer), '\0');
      int32_t length = 0;
      runtime::symbol_lookup_text(&length, kSymbolBuffer, buffer.data(), name, 0);
      answer.assign(buffer.data(), static_cast<size_t>(length));
      break;
    }
    case compiler::kAskLogical: {
      std::string buffer(static_cast<size_t>(kLogicalMax), '\0');
      int32_t length = 0;
      if (runtime::lnm$translate(&length, kLogicalMax, buffer.data(), static_cast<int32_t>(name.size()),
                                 name.c_str()) == 0)
        answer.assign(buffer.data(), static_cast<size_t>(length));
      break;
    }
    case compiler::kAskGlobal:
      if (g_store_hooks.global_get) {
        const unsigned flags = static_cast<unsigned>(ops.options & (compiler::kAskIncrement | compiler::kAskDecrement));
        if (!g_store_hooks.global_get(name, &answer, flags)) answer.clear();
        if (answer.size() > kGlobalMax) answer.resize(kGlobalMax);
      }
      break;
    case compiler::kAskPass:
      answer = runtime::pass_status() == 0 ? "1" : "0";
      break;
    default: break;
  }
  if (ops.subfunction == 1) store_number(code, ops.target_type, answer == "1" ? 1 : 0);
  else store_text(code, answer);
  pcode$current = next_instruction(instr);
}

void pcode$ask_window() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::AskWindowOperands>(instr);
  const uint8_t* code = target_of(instr, sizeof ops);
  const ChannelServiceHooks& h = g_channel_hooks;
  switch (ops.item) {
    case 0: store_text(code, h.save_image ? h.save_image() : std::string()); break;
    case 1: store_text(code, h.read_typeahead ? h.read_typeahead() : std::string()); break;
    case 2:
    case 3: {
      if (!h.control_mapped) runtime::signal_error(status::NOTYETSUP);
      ControlArg arg;
      check(h.control_mapped(0, ops.item == 2 ? 36 : 37, arg));
      store_number(code, ops.target_type, arg.value);
      break;
    }
    case 4: {
      int32_t a[4] = {0, 0, 0, 0};
      if (ops.area)
        for (int i = 0; i < 4; ++i) a[i] = integer_of(ops.area_refs[i]);
      store_text(code, h.region_to_text ? h.region_to_text(a[0], a[1], a[2], a[3]) : std::string());
      break;
    }
    case 5: store_text(code, h.menu_selection ? h.menu_selection() : std::string()); break;
    case 6: store_text(code, h.key_table_text ? h.key_table_text() : std::string()); break;
    default: break;
  }
  pcode$current = next_instruction(instr);
}

void pcode$ask_structure() {
  compiler::PCODE_INSTR* instr = pcode$current;
  auto* ops = reinterpret_cast<compiler::AskStructureOperands*>(instr->operands);
  const uint8_t* code = target_of(instr, sizeof *ops);
  if (!g_structure_hooks.ask_structure) runtime::signal_error(status::NOTYETSUP);
  std::string text;
  int32_t number = 0;
  const bool wants_text = ops->target_type == 3;
  check(g_structure_hooks.ask_structure(*ops, wants_text ? &text : nullptr, wants_text ? nullptr : &number));
  if (wants_text) store_text(code, text);
  else store_number(code, ops->target_type, number);
  pcode$current = next_instruction(instr);
}

void pcode$ask_structure_field() {
  compiler::PCODE_INSTR* instr = pcode$current;
  auto* ops = reinterpret_cast<compiler::AskFieldOperands*>(instr->operands);
  const uint8_t* code = target_of(instr, sizeof *ops);
  if (!g_structure_hooks.ask_field) runtime::signal_error(status::NOTYETSUP);
  std::string text;
  int32_t number = 0;
  const bool wants_text = ops->target_type == 3;
  check(g_structure_hooks.ask_field(*ops, wants_text ? &text : nullptr, wants_text ? nullptr : &number));
  if (wants_text) store_text(code, text);
  else store_number(code, ops->target_type, number);
  pcode$current = next_instruction(instr);
}

void pcode$ask_cluster() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::AskClusterOperands>(instr);
  const uint8_t* code = target_of(instr, sizeof ops);
  const ClusterHooks& hooks = cluster_hooks();
  if (hooks.ask == nullptr) runtime::signal_error(status::NOTYETSUP);
  // The operand names the cluster's symbol, which holds its number.
  const int32_t cluster = compiler::symbol_record_fast(ops.cluster)->dimensions;
  int64_t number = 0;
  std::string text;
  check(hooks.ask(cluster, ops.item, &number, &text));
  if (ops.item == 2) {
    if (ops.target_type == 3) {
      store_text(code, text);
    } else {
      // The names text into a number: it must read as one.
      numeric::REAL r{};
      if (!numeric::val_to_real(r, static_cast<int>(text.size()), text.data()))
        runtime::signal_error_text(status::DYNDTPMISMATCH, "Numeric expected, got string \"" + text + "\"");
      if (ops.target_type == 2) {
        assign$value(code, &r);
      } else {
        store_number(code, 1, r.whole);
      }
    }
  } else if (ops.target_type == 3) {
    store_text(code, std::to_string(number));
  } else {
    store_number(code, ops.target_type, number);
  }
  pcode$current = next_instruction(instr);
}

void pcode$ask_relation() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::AskRelationOperands>(instr);
  const uint8_t* code = target_of(instr, sizeof ops);
  const RelationHooks& hooks = relation_hooks();
  if (hooks.ask == nullptr) runtime::signal_error(status::NOTYETSUP);
  const int32_t number = hooks.ask(ops.relation, ops.selector);
  if (ops.target_type == 3) store_text(code, std::to_string(number));
  else store_number(code, ops.target_type, number);
  pcode$current = next_instruction(instr);
}

}  // namespace tv::interp
