// Handlers of the system statements: PASS (44), "$" lines (6), FILES (149),
// KILL (148), MEDIA (46), CREATE (199), the help request (7), the call of a routine in a shared library (170) and LIBRARY
// (171, nothing at run time). The work itself is the runtime's
// (runtime/pass_process, runtime/file_services, runtime/external_routines).
#include "interp/system_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/block_link.h"
#include "compiler/program_operands.h"
#include "compiler/system_operands.h"
#include "interp/command_line.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/program_control.h"
#include "interp/program_management.h"
#include "interp/run_loop.h"
#include "interp/startup_steps.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/process_memory.h"
#include "platform/shared_library.h"
#include "platform/std_stream.h"
#include "platform/textfile.h"
#include "runtime/clock_dates.h"
#include "runtime/descriptor.h"
#include "runtime/dynamic_value.h"
#include "runtime/external_routines.h"
#include "runtime/file_services.h"
#include "runtime/pass_process.h"
#include "runtime/program_exit.h"
#include "runtime/safe_mode.h"
#include "runtime/signal_error.h"
#include "runtime/small_services.h"
#include "runtime/status_codes.h"
#include "runtime/system_results.h"

namespace tv::interp {

namespace {

constexpr size_t kCommandLimit = 8000;   // PASS command
constexpr size_t kUrlLimit = 2048;       // PASS URL: a document or address below this
constexpr size_t kPrintLimit = 512;      // PASS PRINT: a document below this

// The compiler refuses these statements in the safe environment; a command
// never reaches the system from it even so.
void refuse_in_safe_mode() {
  if (runtime::safe_mode$on())
    runtime::signal_error_text(status::NOTALLOWED, "This feature is not allowed in the safe programming environment");
}

}  // namespace

void pass$sync_settings() {
  runtime::PassSettings& s = runtime::pass_settings();
  s.program_switches.clear();
  if (run_modes().headless) s.program_switches.emplace_back("-headless");
}

namespace {

void flush_console() {
  pass$sync_settings();
  if (auto refresh = run_loop_hooks().screen_refresh) refresh();
}

int32_t integer_value(int32_t reference) {
  int32_t v = 0;
  std::memcpy(&v, symbol_value(reference), sizeof v);
  return v;
}

// Starts a command not waited for (NOWAIT, CLIENT, NORETURN).
void start_command(std::string_view command, bool window) {
  flush_console();
  runtime::pass$command(command, 0, window, 0);
}

}  // namespace

void pcode$pass() {
  compiler::PassOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  refuse_in_safe_mode();
  const std::string command(string$value(ops.command));
  if (command.size() > kCommandLimit) runtime::signal_error(status::STROVF);
  const int32_t timeout = ops.timeout >= 0 ? integer_value(ops.timeout) : -1;
  const bool window = (ops.flags & compiler::kPassWindow) != 0;
  if (ops.flags & compiler::kPassNoReturn) {
    start_command(command, window);
    runtime::program$exit(0);
    return;
  }
  if (ops.flags & (compiler::kPassNoWait | compiler::kPassClient)) {
    start_command(command, window);
  } else if (ops.flags & compiler::kPassPrompt) {
    runtime::pass_status() = 0;
    runtime::open_command_prompt();
  } else if (ops.flags & compiler::kPassUrl) {
    if (command.size() >= kUrlLimit) runtime::signal_error(status::STROVF);
    runtime::pass_status() = 0;
    runtime::shell_open_document(command);
  } else if (ops.flags & compiler::kPassPrint) {
    if (command.size() >= kPrintLimit) runtime::signal_error(status::STROVF);
    runtime::pass_status() = 0;
    runtime::shell_print_document(command);
  } else {
    const int64_t before = runtime::elapsed_centiseconds();
    pass$flush_and_run(command, window, timeout);
    runtime::pass_time_total() += runtime::elapsed_centiseconds() - before;
  }
  pcode$current = next_instruction(pcode$current);
}

void pass$flush_and_run(std::string_view command, bool show, int32_t timeout) {
  flush_console();
  runtime::pass$command(command, 1, show, timeout);
}

// "$" line: the whole line, its "$" signs included, goes to pass$command.
void pcode$dollar_command() {
  refuse_in_safe_mode();
  int32_t length = 0;
  std::memcpy(&length, pcode$current->operands, sizeof length);
  const std::string text(reinterpret_cast<const char*>(pcode$current->operands) + 12, static_cast<size_t>(length));
  flush_console();
  runtime::pass$command(text, 1, true, 0);
  pcode$current = next_instruction(pcode$current);
}

// FILES: the program files of the default directory.
void pcode$files() {
  refuse_in_safe_mode();
  flush_console();
  runtime::pass_create_sub("ls *.tvsrc", false, true, 0, true);
  pcode$current = next_instruction(pcode$current);
}

void pcode$kill() {
  compiler::KillOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  const std::string name = ops.name >= 0 ? std::string(string$value(ops.name)) : std::string();
  if (const int refused = runtime::safe_mode$check_path(name); refused != 0)
    runtime::signal_error_text(refused, "This file specification is not allowed in SAFE mode");
  const int st = runtime::delete_file(name, "");
  if (st != 0 && !(ops.flags & 1)) runtime::signal_error_text(st, name);
  pcode$current = next_instruction(pcode$current);
}

void pcode$library() { pcode$current = next_instruction(pcode$current); }

// MEDIA: LOOP plays asynchronously and repeats, NOWAIT asynchronously, the
// plain form to its end. Without a sound device nothing is heard.
void pcode$media() {
  compiler::MediaOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  const int flags = (ops.flags & compiler::kMediaLoop) ? 9 : (ops.flags & compiler::kMediaNoWait) ? 1 : 0;
  if (const int st = runtime::play_sound(string$value(ops.sound), flags); st != 0) runtime::signal_error(st);
  pcode$current = next_instruction(pcode$current);
}

// The help request: the documentation page in the browser. No window shows
// a frame, so there is none to clear first and draw again after.
void pcode$help() {
  (void)runtime::open_help_in_browser();
  pcode$current = next_instruction(pcode$current);
}

// CREATE MAILBOX: does nothing; the plain CREATE has no device to create.
void pcode$create() {
  compiler::CreateOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  if (ops.flags & compiler::kCreatePlain) runtime::signal_error(status::NOTYETSUP);
  pcode$current = next_instruction(pcode$current);
}

// ---- the external call ------------------------------------------------------------

namespace {

// The library chain of the program, in statement order.
std::vector<std::string> library_names() {
  std::vector<std::string> names;
  compiler::PCODE_INSTR* x = compiler::link_chains().library_head;
  for (int guard = 0; x != nullptr && guard < 1'000'000; ++guard) {
    const auto* ops = reinterpret_cast<const compiler::LibraryOperands*>(x->operands);
    names.emplace_back(ops->name, ops->length);
    compiler::JumpTarget next = 0;
    std::memcpy(&next, &ops->next, sizeof next);
    x = reinterpret_cast<compiler::PCODE_INSTR*>(static_cast<intptr_t>(next));
  }
  return names;
}

// xroutine$resolve: the first library of the program that exports the routine.
void* xroutine$resolve(const std::string& routine) {
  const std::vector<std::string> libraries = library_names();
  if (libraries.empty()) runtime::signal_error_text(status::NOEXRTN, routine);
  for (const std::string& library : libraries) {
    void* entry = nullptr;
    if (runtime::xroutine$load_library(library, routine, &entry, "") == 1) return entry;
  }
  runtime::signal_error_text(status::NOEXRTN, routine);
}

// What one call passes: the words, and the string copies written back after it.
struct CallFrame {
  int64_t words[platform::kMaxCallArguments] = {};
  struct Copy {
    runtime::DESC_S* descriptor;
    std::string text;  // the text and a NUL: the routine's C string
    size_t length;
  };
  std::vector<Copy> copies;
  std::vector<runtime::DESC_S> shims;  // descriptors of resolved views
};

int64_t address_word(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// A STRING passed by reference: a copy of its text with a NUL after it, so the
// routine sees a C string and nothing is written past the variable's text.
int64_t string_by_reference(runtime::DESC_S* d, CallFrame& frame) {
  char* text = nullptr;
  int32_t length = 0;
  runtime::str$text(d, &length, &text);
  if (text == nullptr) return 0;
  frame.copies.push_back({d->is_view ? nullptr : d, std::string(text, static_cast<size_t>(length)) + '\0',
                          static_cast<size_t>(length)});
  return 0;  // the address is taken once the frame's copies no longer move
}

int64_t string_by_descriptor(runtime::DESC_S* d, CallFrame& frame) {
  if (!d->is_view) return address_word(d);
  char* text = nullptr;
  int32_t length = 0;
  runtime::str$text(d, &length, &text);
  runtime::DESC_S shim{};
  shim.length = length;
  shim.text = text;
  frame.shims.push_back(shim);
  return 0;  // filled once the frame's shims no longer move
}

void xroutine$marshal_args(const compiler::ExternalArgument* records, int count, CallFrame& frame) {
  // Copies and shims are placed after all records are read, so their
  // addresses stay put; each word remembers which one it takes.
  struct Pending {
    int word;
    bool shim;
    size_t index;
  };
  std::vector<Pending> pending;
  for (int i = 0; i < count; ++i) {
    compiler::ExternalArgument a;
    std::memcpy(&a, &records[i], sizeof a);
    int64_t& w = frame.words[i];
    if (a.flags & compiler::kArgEmpty) {
      w = 0;
      continue;
    }
    void* storage = symbol_value(a.value);
    if (a.flags & compiler::kArgWholeArray) {
      w = address_word(storage);
      continue;
    }
    int type = a.dtype;
    int mechanism = a.mechanism;
    auto* d = static_cast<runtime::DESC_S*>(storage);
    void* value = storage;
    if (type == 0) {
      type = d->dynamic_type;
      if (type == 0) runtime::signal_error(status::DYNVARUNDEF);
      if (mechanism == compiler::kMechDynamic)
        mechanism = type == 1 ? compiler::kMechValue : compiler::kMechReference;
      if (type != 3) value = &d->length;  // a dynamic INTEGER or REAL sits in place of length and text
    }
    if (type == 1 && mechanism == compiler::kMechReference) {
      w = address_word(value);
    } else if (type == 1 && mechanism == compiler::kMechValue) {
      int32_t v = 0;
      std::memcpy(&v, value, sizeof v);
      w = v;
    } else if (type == 2 && mechanism == compiler::kMechReference) {
      w = address_word(value);
    } else if (type == 3 && mechanism == compiler::kMechReference) {
      size_t before = frame.copies.size();
      string_by_reference(d, frame);
      if (frame.copies.size() > before) pending.push_back({i, false, before});
      else w = 0;
    } else if (type == 3 && mechanism == compiler::kMechDescriptor) {
      size_t before = frame.shims.size();
      w = string_by_descriptor(d, frame);
      if (frame.shims.size() > before) pending.push_back({i, true, before});
    } else {
      runtime::signal_error(status::ILLPASMECH);
    }
  }
  for (const Pending& p : pending)
    frame.words[p.word] = p.shim ? address_word(&frame.shims[p.index]) : address_word(frame.copies[p.index].text.data());
}

}  // namespace

void pcode$call_external() {
  compiler::PCODE_INSTR* instr = pcode$current;
  compiler::ExternalCallOperands ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  runtime::last_external_result() = {};
  const auto* records = reinterpret_cast<const compiler::ExternalArgument*>(instr->operands + sizeof ops);
  const unsigned char* tail = instr->operands + sizeof ops + size_t(ops.count) * sizeof(compiler::ExternalArgument);
  const std::string routine(reinterpret_cast<const char*>(tail + 1), tail[0]);
  // At most 15 arguments reach a routine; more is an error, never a silent 0.
  if (ops.count > platform::kMaxCallArguments)
    runtime::signal_error_text(status::TOO_MANY_ARGS, routine + ": at most 15 arguments");
  // The routine's cell holds its entry once resolved.
  void* cell = symbol_value(ops.routine);
  void* entry = nullptr;
  std::memcpy(&entry, cell, sizeof entry);
  if (entry == nullptr) {
    entry = xroutine$resolve(routine);
    std::memcpy(cell, &entry, sizeof entry);
  }
  CallFrame frame;
  xroutine$marshal_args(records, ops.count, frame);
  const int64_t result = platform::call_with_arguments(entry, frame.words, ops.count);
  // What the routine wrote into by-reference strings goes back into them
  // (their length stays as it was).
  for (CallFrame::Copy& c : frame.copies) {
    if (c.descriptor == nullptr) continue;
    char* text = nullptr;
    int32_t length = 0;
    runtime::str$text(c.descriptor, &length, &text);
    if (text != nullptr && static_cast<size_t>(length) == c.length && std::memcmp(text, c.text.data(), c.length) != 0)
      (void)runtime::str$copy_text(c.descriptor, static_cast<int32_t>(c.length), c.text.data());
  }
  runtime::last_external_result().value = result;
  runtime::integer_word() = result;
  if (ops.flags & 1) {
    std::string text;
    if (result == 0 ||
        platform::read_own_c_string(static_cast<uintptr_t>(result), size_t(runtime::kMaxStringLength), text) != 0)
      runtime::signal_error_text(status::BADCHARPTR, "Recently called char* routine returned a bad pointer");
    runtime::string_result() = std::move(text);
  }
  pcode$current = next_instruction(instr);
}

// ---- EDIT ------------------------------------------------------------------------

namespace {

// A temporary file of the per-user temporary folder:
// "tv4gl_" stem "_" thread id as eight upper-case hexadecimal digits ".tmp".
std::string temp_file_name(const char* stem) {
  std::string folder;
  if (platform::user_temp_folder(&folder) != 0) return std::string();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  char name[64];
  std::snprintf(name, sizeof name, "tv4gl_%s_%08X.tmp", stem, platform::current_tid());
  return folder + name;
}

// Whether a window can be opened: a display is named. The development
// environment is a window program; without a display (a terminal over ssh,
// a headless run) it cannot start, and the terminal's editor is used.
bool display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The editor's command: the development environment "tvdev" beside this
// tv4gl ("tvdev /edit program answer") when a display is named, else
// $VISUAL, else $EDITOR, else vi.
std::string editor_command(const std::string& program_file, const std::string& answer_file) {
  const std::string exe = platform::executable_path();
  std::string tvdev = exe.substr(0, exe.find_last_of('/') + 1) + "tvdev";
  if (!exe.empty() && display_named() && platform::file_readable(tvdev.c_str())) {
    std::string cmd = "\"" + tvdev + "\" /edit \"" + program_file + "\"";
    if (!answer_file.empty()) cmd += " \"" + answer_file + "\"";
    return cmd;
  }
  const char* editor = std::getenv("VISUAL");
  if (editor == nullptr || *editor == '\0') editor = std::getenv("EDITOR");
  if (editor == nullptr || *editor == '\0') editor = "vi";
  return std::string(editor) + " \"" + program_file + "\"";
}

// The answer file's first "$status = " line: true when its word is "cancel".
bool edit_cancelled(const std::string& answer_file) {
  std::ifstream in(answer_file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("$status = ", 0) != 0) continue;
    std::string word = line.substr(10);
    for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return word == "cancel";
  }
  return false;
}

}  // namespace

// EDIT (81, at the prompt only): the program goes to a temporary file, the
// editor runs on it, and the edited file is compiled as the program unless
// the editor answered "cancel". EDIT of a routine edits the whole program.
void nat_perform$edit() {
  const RunModes& modes = run_modes();
  if (modes.tvdev || modes.run || modes.build || modes.validate) exit$program();
  compiler::PCODE_INSTR* instr = pcode$current;
  const std::string program_file = temp_file_name("program");
  if (program_file.empty()) {
    // Without a temporary file there is nothing to edit; EDIT does not run again.
    pcode$current = next_instruction(instr);
    return;
  }
  const std::string kept_name = program$name();
  std::string text;
  if (int st = save$program(program_file, true, &text)) {
    set$program$name(kept_name);
    runtime::signal_error_text(st, text);
  }
  set$program$name(kept_name);
  const std::string answer_file = temp_file_name("file_status");
  flush_console();
  pass$sync_settings();
  runtime::pass_create_sub(editor_command(program_file, answer_file), false, true, 0);
  bool cancelled = false;
  if (!answer_file.empty()) {
    cancelled = edit_cancelled(answer_file);
    (void)platform::file_remove(answer_file.c_str());
  }
  if (cancelled) {
    set$program$name(kept_name);
    (void)platform::file_remove(program_file.c_str());
    pcode$current = next_instruction(instr);
    return;
  }
  const int event = start$program_file(program_file);
  set$program$name(kept_name);
  program$edited() = true;
  pcode$current = next_instruction(instr);
  stop_run(event);
}

}  // namespace tv::interp
