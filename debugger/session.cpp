// The debugger session: request dispatch, run control, stop reports, stack,
// scopes, variables, set value, evaluate and goto (see session.h).
//
// Map of this file:
//   1. Session state and small senders
//   2. Stops, the prompt's wait and the start-up wait
//   3. Run control requests
//   4. Stack, scopes and variables
//   5. Set value, evaluate, goto
//   6. Dispatch and installation
#include "debugger/session.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "channels/console_channel.h"
#include "compiler/cluster_parser.h"
#include "compiler/expr_code.h"
#include "compiler/pcode.h"
#include "compiler/routine_operands.h"
#include "compiler/label_resolve.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_storage.h"
#include "debugger/link.h"
#include "debugger/messages.h"
#include "interp/command_line.h"
#include "interp/debug_statements.h"
#include "interp/debugger_hooks.h"
#include "interp/dispatch.h"
#include "interp/error_signal.h"
#include "interp/eval_run.h"
#include "interp/program_control.h"
#include "interp/routine_calls.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "interp/startup_steps.h"
#include "interp/status_table.h"
#include "numeric/real.h"
#include "numeric/real_desc.h"
#include "platform/interrupt.h"
#include "platform/seqpacket.h"
#include "runtime/console_output.h"
#include "runtime/debugger_link.h"
#include "runtime/descriptor.h"
#include "runtime/program_exit.h"
#include "runtime/secret_texts.h"
#include "runtime/signal_error.h"
#include "runtime/string_ops.h"
#include "tables/field_request.h"
#include "tables/structure_block.h"

namespace tv::debugger {

// =====================================================================================
// 1. Session state and small senders
// =====================================================================================
namespace {

using compiler::PCODE_INSTR;
using compiler::SYMBOL_REC;

// Reference kinds (bits 24-27 of a variables reference).
constexpr int32_t kRefSpecial = 0x2000000, kRefPage = 0x3000000, kRefVariable = 0x4000000,
                  kRefReturn = 0x5000000, kRefParams = 0x6000000, kRefLocals = 0x7000000, kRefGlobal = 0x8000000;
constexpr int32_t kRefKindMask = 0xF000000, kRefLowMask = 0xFFFFFF;
// Scope kinds.
constexpr int kScopeLocals = 1, kScopeParams = 3, kScopeReturn = 4, kScopeGlobal = 5, kScopeSpecial = 6;
// Variable kinds.
constexpr int kKindInteger = 1, kKindReal = 2, kKindBoolean = 3, kKindString = 4, kKindDynamic = 5, kKindTable = 6,
              kKindCluster = 7, kKindArray = 8, kKindOther = 1000;
constexpr size_t kPageSize = 500;
constexpr size_t kValueTextMax = 100;

const char* const kSpecialNames[14] = {"_debug",   "_elapsed", "_error", "_extracted", "_pointer",
                                       "_integer", "_yield",   "_status", "_string",   "_test",
                                       "extext$",  "extype",   "exlabel$", "systext$"};
const int kSpecialKinds[14] = {kKindBoolean, kKindReal,    kKindBoolean, kKindInteger, kKindInteger,
                               kKindInteger, kKindInteger, kKindInteger, kKindString,  kKindBoolean,
                               kKindString,  kKindInteger, kKindString,  kKindString};
// What the language itself calls each of them (evaluated for its value).
const char* const kSpecialExpressions[14] = {"",        "_ELAPSED", "_ERROR", "_EXTRACTED", "_POINTER",
                                             "_INTEGER", "_YIELD",  "_STATUS", "_STRING",   "_ERROR",
                                             "EXTEXT$", "EXTYPE",   "EXLABEL$", "SYSTEXT$"};

const char* const kCategoryNames[8] = {"unknown",          "ArithmeticException",      "StructureException",
                                       "SystemException",  "OperatingSystemException", "RuntimeException",
                                       "DataConversionException", "IOException"};
const char* const kModeNames[4] = {"never", "always", "unhandled", "userUnhandled"};

// One listed variable (scope member, array element or special variable).
struct VariableRecord {
  std::string name, value, full_name;
  int kind = kKindOther, element_kind = kKindOther;
  int64_t count = 0;
  bool truncated = false;
  int dimensions = 0;
  int32_t lower[32] = {}, upper[32] = {};
  int32_t symbol = -1;      // the symbol's reference
  void* element = nullptr;  // an array element's storage
  int element_dtype = -1;   // its data type
  bool read_only = false;
  int32_t field_position = 0;  // a table's field: its 1-based position
  int32_t extracted = -1;      // a table: the last extract's record count (-1: not open)
};

// A registry entry: a listed variable, or a page of another reference.
struct VariableRef {
  int32_t container = 0;  // the reference the variable was listed under
  VariableRecord record;
  bool page = false;
  int32_t origin = 0;     // page: the reference it slices
  size_t first = 0, count = 0;
};

struct Session {
  int mirror = 0;  // 0 off, 1 mirror, 2 redirect
  bool attached = false, launched = false;
  bool stop_at_entry = false;
  bool stopped = false;   // stopped under the debugger
  bool running = false;   // a run the debugger started has not ended
  bool run_queued = false;  // "RUN" waits in the type-ahead buffer
  int breakpoints = 0;      // verified source breakpoints set (all files)
  struct Condition {
    std::string file, condition, log_message;
    int32_t hit_target = 0, hits = 0;
  };
  std::map<PCODE_INSTR*, Condition> conditions;  // breakpoints with a condition, hit count or log message
  std::map<std::string, int> breakpoints_by_file;
  bool pause_pending = false, restarting = false, evaluating = false, attach_stop = false;
  bool ended_by_error = false;  // the run ended at an unhandled error reported as a stop
  bool exception_stop_pending = false;  // a handled error stops the run at its handler
  bool at_prompt = false;       // the prompt's wait is serving the requests
  int32_t exception_number = 0;
  std::string exception_text;
  bool has_exception = false;
  std::map<int, int> filters;
  std::map<int32_t, VariableRef> registry;
  int32_t counter = 1;
  std::map<int32_t, PCODE_INSTR*> goto_targets;
  std::string stdin_line;
  bool stdin_eof = false;
  int32_t scratch = -1;  // "STRING_", the evaluation's result
};

Session& s() {
  static Session session;
  return session;
}

void console_message(const std::string& text) {
  std::string line = text.substr(0, 997);
  line += "\r\n";
  (void)runtime::console_write(line);
}

void send_simple(const char* type, int32_t seq) {
  Debugger_Message m(type, seq);
  (void)dbg$send_message(m);
}

void send_stopped(int code, const char* text, const char* description) {
  static const char* const kReasons[] = {"unknown", "breakpoint", "breakpoint", "pause",
                                         "exception", "entry", "step", "goto"};
  Debugger_Stopped_Event e(code >= 1 && code <= 7 ? kReasons[code] : "unknown", text, description);
  (void)dbg$send_message(e);
}

void send_output(std::string_view text, const char* category, bool line_end) {
  if (text.empty() && !line_end) return;
  Debugger_Output_Event e;
  e.text = dbg$output_event_text(text, line_end);
  e.category = category;
  (void)dbg$send_message(e);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return text;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return text;
}

bool equal_nocase(std::string_view a, std::string_view b) { return runtime::text_equal_nocase(a, b); }

void queue_command(const char* text) { channels::console$queue_command(text); }

std::string program_file() { return interp::program$file_text(); }

PCODE_INSTR* first_instruction() {
  if (!compiler::program$exists()) return nullptr;
  return static_cast<PCODE_INSTR*>(compiler::queue_first(&compiler::current_program().instructions));
}

// The stopped-at instruction, else where a HALT or BREAK goes on, else the current one.
PCODE_INSTR* stop_position() {
  if (PCODE_INSTR* b = interp::step$controls().break_position) return b;
  if (PCODE_INSTR* c = interp::run$continue_point()) return c;
  if (interp::pcode$current != nullptr) return interp::pcode$current;
  return first_instruction();
}

bool quiet() {
  const interp::RunModes& m = interp::run_modes();
  return m.script != 0 || m.scripthandler != 0 || m.validate != 0;
}

}  // namespace

std::string dbg$output_event_text(std::string_view text, bool line_end) {
  std::string out = runtime::dbg$output_text(text);
  if (line_end) out += "\n";
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 32 && b != '\t' && b != '\n' && b != '\r') || b >= 128) c = ' ';
  }
  return out;
}

std::string dbg$type_name(int32_t type, int32_t element_type) {
  switch (type) {
    case 1: return "integer";
    case 2: return "real";
    case 3: return "bool";
    case 4: return "string";
    case 5: return "dynamic (no fixed type)";
    case 6: return "table/structure";
    case 7: return "cluster";
    case 8: return "array of " + dbg$type_name(element_type, 0);
    default: return "unknown type";
  }
}

std::string dbg$bounds_text(int dimensions, const int32_t* lower_bounds, const int32_t* upper_bounds) {
  std::string out = "[";
  for (int d = 0; d < dimensions; ++d) {
    if (d > 0) out += ",";
    if (lower_bounds[d] == 1) out += std::to_string(upper_bounds[d]);
    else out += std::to_string(lower_bounds[d]) + " TO " + std::to_string(upper_bounds[d]);
  }
  return out + "]";
}

// =====================================================================================
// 2. Stops, the prompt's wait and the start-up wait
// =====================================================================================
namespace {

void stop_entry_or_breakpoint() {
  Session& g = s();
  g.stopped = true;
  if (g.stop_at_entry) {
    g.stop_at_entry = false;
    send_stopped(5, nullptr, "Execution stopped on a first statement");
    console_message("stopped execution at program entry");
  } else {
    send_stopped(2, nullptr, "Execution stopped on a user-defined breakpoint");
    console_message("stopped execution at breakpoint");
  }
}

void step_completed() {
  Session& g = s();
  g.stopped = true;
  if (g.attach_stop) {
    g.attach_stop = false;
    send_stopped(5, nullptr, "execution stopped on attach.");
    return;
  }
  if (g.exception_stop_pending) {
    // The stop that a handled error asked for, at the handler's first line.
    g.exception_stop_pending = g.pause_pending = false;
    send_stopped(4, g.exception_text.c_str(), "Execution stopped on an Exception");
    console_message("stopped exception");
    return;
  }
  if (g.pause_pending) {
    g.pause_pending = false;
    send_stopped(3, nullptr, "The user request the execution pause");
    console_message("user request execution pause");
    return;
  }
  send_stopped(6, nullptr, "a step has completed.");
}

void pause_stop() {
  Session& g = s();
  if (g.restarting || !dbg$started()) return;
  g.stopped = true;
  send_stopped(3, nullptr, "The user request the execution pause");
  console_message("user request execution pause");
}

void reset_scratch() { s().scratch = -1; }

// An error that no handler took: a stop with reason "exception" when the
// filter of its category (every error is a RuntimeException) asks for it. The
// run has ended; the next CONTINUE or step ends the debugging run (EXITED).
void unhandled_error(int32_t error, std::string_view text) {
  Session& g = s();
  if (!dbg$started() || g.evaluating || !g.running || quiet()) return;
  const int mode = g.filters.count(5) ? g.filters[5] : 0;
  if (mode != 1 && mode != 2) return;  // "never", "userUnhandled"
  g.exception_number = error;
  g.exception_text.assign(text);
  g.has_exception = true;
  g.stopped = true;
  g.ended_by_error = true;
  send_stopped(4, g.exception_text.c_str(), "Execution stopped on an Exception");
  console_message("stopped exception");
}

// The after-build step: a run the debugger started either stopped (a stop
// position is kept) or ended.
void after_run() {
  Session& g = s();
  if (!dbg$started() || !g.running || g.restarting) return;
  if (g.stopped) return;  // a step, breakpoint or pause stop: reported already
  if (interp::run$continue_point() != nullptr) {
    // HALT, or BREAK in debug mode.
    if (!quiet()) stop_entry_or_breakpoint();
    return;
  }
  g.running = false;
  g.stopped = false;
  Debugger_Exited_Event e;
  (void)dbg$send_message(e);
  reset_scratch();
}

void print_notices() {
  for (const std::string& line : dbg$take_notices()) console_message(line);
}

}  // namespace

void dispatch(std::unique_ptr<Debugger_Message> request);

bool dbg$process_requests() {
  print_notices();
  if (!dbg$started() || dbg$link_state() != kLinkConnected || !dbg$requests_pending()) return false;
  while (std::unique_ptr<Debugger_Message> m = dbg$take_request()) dispatch(std::move(m));
  print_notices();
  return true;
}

namespace {

void set_source_breakpoints(Debugger_Message& generic);
void set_exception_breakpoints(Debugger_Message& generic);
void unknown_request(const Debugger_Message& m);
void launch(Debugger_Message& generic);
void attach(Debugger_Message& generic);

// A command line typed or keyed at the prompt that runs the stopped
// program on: the debugger hears that it continues (or, after an error that
// ended the run, that the debugging run is over), as for its own requests.
void note_resumed(const std::string& line) {
  Session& g = s();
  if (!g.stopped) return;
  std::string word = lower(line);
  while (!word.empty() && (word.back() == ' ' || word.back() == '\r' || word.back() == '\n')) word.pop_back();
  size_t at = 0;
  while (at < word.size() && word[at] == ' ') ++at;
  word.erase(0, at);
  if (word != "step" && word != "step over" && word != "step out" && word != "go" && word != "continue") return;
  if (g.ended_by_error) {
    g.ended_by_error = g.running = g.stopped = false;
    Debugger_Exited_Event e;
    (void)dbg$send_message(e);
    reset_scratch();
    return;
  }
  if (word == "go" || word == "continue") interp::step$controls().break_position = nullptr;
  g.stopped = false;
  send_simple("CONTINUED", 0);
}

// One look of the prompt's wait: requests are served and a queued command
// line or the break key ends the wait.
int prompt_poll(std::string& line) {
  if (!dbg$started()) return -1;
  Session& g = s();
  struct AtPrompt {
    bool& flag;
    explicit AtPrompt(bool& f) : flag(f) { flag = true; }
    ~AtPrompt() { flag = false; }
  } at_prompt(g.at_prompt);
  (void)dbg$process_requests();
  if (channels::typeahead$has_line()) {
    line = channels::typeahead$take();
    if (g.run_queued && line == "RUN") {
      // The run begins now: the after-build step that ends it reports EXITED.
      g.run_queued = false;
      g.running = true;
      g.restarting = false;
    }
    note_resumed(line);
    return 1;
  }
  if (interp::break$pending.load() != 0) {
    line.clear();
    return 1;
  }
  return 0;
}

// The prompt's line while the link runs without a terminal: requests are
// served, a queued command line is taken, and standard input is read as before.
int line_reader(std::string& line) {
  if (!dbg$started()) return -1;
  Session& g = s();
  if (!interp::run_modes().batch) (void)runtime::console_write(">>> ");
  for (;;) {
    if (const int rc = prompt_poll(line); rc != 0) return rc;
    if (g.stdin_eof && !dbg$ever_connected() && !interp::run_modes().debugwait) {
      // No debugger came and nobody types: the end of input ends the process.
      interp::exit$program();
      return 0;
    }
    const int fds[2] = {g.stdin_eof ? -1 : 0, dbg$request_event_fd()};
    uint32_t ready = 0;
    if (platform::wait_readable(fds, 2, 200, &ready) != 0) continue;
    if ((ready & 1u) == 0) continue;
    char c = 0;
    size_t got = 0;
    const int rc = platform::interruptible_read(&c, 1, &got);
    if (rc == EINTR) {
      line.clear();
      return 1;
    }
    if (rc != 0 || got != 1) {
      g.stdin_eof = true;
      if (!g.stdin_line.empty()) {
        line.swap(g.stdin_line);
        g.stdin_line.clear();
        return 1;
      }
      continue;
    }
    if (c == '\n') {
      line.swap(g.stdin_line);
      g.stdin_line.clear();
      note_resumed(line);
      return 1;
    }
    if (c != '\r') g.stdin_line.push_back(c);
  }
}

}  // namespace

int dbg$await_initialize() {
  console_message("DBG: Waiting for debugger connection...");
  if (dbg$wait_connected() != kLinkConnected) {
    print_notices();
    console_message("ERROR: DBG: no connection to debugger.");
    return 1;
  }
  console_message("DBG: Connection to debugger established.");
  console_message("DBG: Waiting for debugger 'initialize' request.");
  for (;;) {
    while (!dbg$wait_request(200)) {
      print_notices();
      if (dbg$link_state() != kLinkConnected) {
        console_message("ERROR: DBG: connection broke.");
        return 1;
      }
    }
    print_notices();
    std::unique_ptr<Debugger_Message> m = dbg$take_request();
    if (m == nullptr) {
      console_message("ERROR: DBG: connection broke.");
      return 1;
    }
    const std::string type = m->type;
    if (type == "INITIALIZE") {
      Debugger_Initialize_Request r(*m);
      console_message("DBG: 'initialize' request received.");
      console_message("DBG: program  : " + r.program);
      console_message("DBG: arguments: " + r.arguments);
      send_simple("INITIALIZED", r.seq);
    } else if (type == "SETSOURCEBREAKPOINTS") {
      set_source_breakpoints(*m);
    } else if (type == "SETEXCEPTIONBREAKPOINTS") {
      set_exception_breakpoints(*m);
    } else if (type == "CONFIGDONE") {
      send_simple("STATUS", m->seq);
    } else if (type == "LAUNCH") {
      launch(*m);
      return 0;
    } else if (type == "ATTACH") {
      attach(*m);
      return 0;
    } else {
      console_message("WARNING: DBG: unexpected request: " + type);
      unknown_request(*m);
    }
    if (dbg$link_state() != kLinkConnected) return 0;
  }
}

// =====================================================================================
// 3. Run control requests
// =====================================================================================
namespace {

void set_mirror_mode(const std::string& text) {
  if (text == "off") s().mirror = 0;
  else if (text == "mirror") s().mirror = 1;
  else if (text == "redirect") s().mirror = 2;
}

const char* mirror_name(int mode) {
  switch (mode) {
    case 0: return "off";
    case 1: return "mirror";
    case 2: return "redirect";
    default: return "unknown";
  }
}

// Starts a run of the compiled program: RUN through the prompt.
void run_program(bool stop_at_entry) {
  Session& g = s();
  g.stop_at_entry = stop_at_entry;
  if (stop_at_entry) {
    if (PCODE_INSTR* first = first_instruction()) first->flags |= compiler::kInstrBreakpoint;
  } else {
    send_simple("CONTINUED", 0);
  }
  // Breakpoints stop only the stepping loop; without any the plain loop runs
  // at full speed and hands over when a request needs stops (need_stops).
  if (stop_at_entry || g.breakpoints > 0) interp::debug$switch_on();
  g.run_queued = true;
  g.stopped = false;
  queue_command("RUN\r\n");
}

void send_process(const char* method) {
  Debugger_Process_Event p;
  p.name = program_file();
  p.systemProcessId = static_cast<int32_t>(::getpid());
  p.isLocalProcess = true;
  p.startMethod = method;
  (void)dbg$send_message(p);
  Debugger_LoadedSource_Event l;
  l.name = "new";
  l.source.path = program_file();
  (void)dbg$send_message(l);
}

void launch(Debugger_Message& generic) {
  Debugger_Launch_Request r(generic);
  set_mirror_mode(r.mirrorOutput);
  send_simple("LAUNCHED", r.seq);
  run_program(r.breakOnStart);
  s().attached = s().launched = true;
  send_process("launch");
}

// Stops a running program at its next statement (a pause of the stepping loop).
void pause_running() {
  interp::StepControls& step = interp::step$controls();
  step.count = 1;
  step.last_line = nullptr;
  step.target_line = nullptr;
  s().pause_pending = true;
}

// The stepping loop from here on: a running program in the plain loop (debug
// mode off) leaves it at this pause and goes on in the stepping loop.
void need_stops() {
  if (interp::debug$mode != 0) return;
  interp::debug$switch_on();
  if (s().running && !s().stopped && interp::run$state.load() == interp::kStateRun) interp::stop_run(3);
}

// An error that a WHEN handler takes: under the "always" filter the run
// stops (reason "exception") at the handler's first line; CONTINUE or a step
// goes on in the handler.
void handled_error(int32_t error, std::string_view text) {
  Session& g = s();
  if (!dbg$started() || g.evaluating || !g.running || g.stopped || quiet()) return;
  const int mode = g.filters.count(5) ? g.filters[5] : 0;
  if (mode != 1) return;
  g.exception_number = error;
  g.exception_text.assign(text);
  g.has_exception = true;
  pause_running();
  g.pause_pending = false;
  g.exception_stop_pending = true;
  need_stops();
}

void attach(Debugger_Message& generic) {
  Debugger_Attach_Request r(generic);
  Session& g = s();
  send_simple("ATTACHED", r.seq);
  send_process("attach");
  g.launched = false;
  set_mirror_mode(r.mirrorOutput);
  // A program tv4gl started itself ("debug") runs without the debugger having
  // started it: from now on the debugger follows that run.
  const int32_t state = interp::run$state.load();
  if (!g.at_prompt && (state == interp::kStateRun || state == interp::kStateStep)) g.running = true;
  const bool at_prompt = !g.running || g.stopped;
  if (at_prompt && g.attached) {
    send_stopped(5, nullptr, "execution currently stopped.");
  } else if (at_prompt) {
    run_program(r.breakOnState);
    g.attached = true;
  } else if (r.breakOnState) {
    // The STOPPED event comes when the program has stopped at its next line.
    pause_running();
    g.pause_pending = false;
    g.attach_stop = true;
    need_stops();
  } else {
    send_simple("CONTINUED", 0);
  }
}

// CONTINUE and the steps: the command line, STATUS, and CONTINUED when a
// stopped program goes on.
void resume(const Debugger_Message& m, const char* command) {
  Session& g = s();
  if (g.ended_by_error) {
    // Nothing is left to run after the error: the debugging run is over.
    g.ended_by_error = g.running = g.stopped = false;
    send_simple("STATUS", m.seq);
    Debugger_Exited_Event e;
    (void)dbg$send_message(e);
    reset_scratch();
    return;
  }
  // GO goes on from the continue point; the stop position is history then.
  if (std::strcmp(command, "go\r\n") == 0) interp::step$controls().break_position = nullptr;
  queue_command(command);
  send_simple("STATUS", m.seq);
  if (s().stopped) {
    s().stopped = false;
    send_simple("CONTINUED", 0);
  }
}

void pause(const Debugger_Message& m) {
  if (s().running && !s().stopped) {
    pause_running();
    need_stops();
  }
  send_simple("STATUS", m.seq);
}

void wait_for_writes(int ms) {
  for (int waited = 0; waited < ms && !dbg$write_queue_empty() && dbg$link_state() == kLinkConnected; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void terminate(const Debugger_Message& m) {
  send_simple("TERMINATE", m.seq);
  wait_for_writes(1000);
  interp::exit$program();
}

void restart(const Debugger_Message& m) {
  Session& g = s();
  send_simple("RESTARTED", m.seq);
  if (g.running && !g.stopped && !g.at_prompt) {
    // The run is broken off as the break key does; the break step sends no pause.
    g.restarting = true;
    (void)interp::break$callback();
  }
  reset_scratch();
  g.stop_at_entry = false;
  g.ended_by_error = false;
  interp::step$controls().break_position = nullptr;
  interp::run$continue_point() = nullptr;
  run_program(false);
}

void disconnect(const Debugger_Message& m) {
  send_simple("DISCONNECTED", m.seq);
  wait_for_writes(2000);
  console_message("DBG: the debugger has disconnected.");
  if (s().launched) interp::exit$program();
  dbg$request_disconnect();
}

void mirror_output(Debugger_Message& generic) {
  Debugger_MirrorOutput_Request r(generic);
  set_mirror_mode(r.mirrorOutput);
  Debugger_MirrorOutput_Response reply(r.seq);
  reply.outputMirroredState = mirror_name(s().mirror);
  (void)dbg$send_message(reply);
}

// The instruction that carries the breakpoint mark of `file` at source line `line`.
PCODE_INSTR* breakpoint_instruction(const std::string& file, int32_t line) {
  if (!compiler::program$exists()) return nullptr;
  auto& list = compiler::current_program().instructions;
  for (auto* i = static_cast<PCODE_INSTR*>(compiler::queue_first(&list)); i != nullptr;
       i = static_cast<PCODE_INSTR*>(compiler::queue_next(&list, i))) {
    if ((i->flags & compiler::kInstrBreakpoint) != 0 && i->source_line != nullptr &&
        i->source_line->line_number == line && i->source_line->file_name != nullptr &&
        compiler::debug$same_source(i->source_line->file_name, file))
      return i;
  }
  return nullptr;
}

// Line numbers a client sends are taken within 1 .. kMaxClientLine; any other
// names no source (and nothing computed from it can overflow).
constexpr int32_t kMaxClientLine = std::numeric_limits<int32_t>::max() - 1;

void set_source_breakpoints(Debugger_Message& generic) {
  Debugger_Set_Breakpoints_Request r(generic);
  const std::string& path = r.source.path;
  // One file by every name a client gives it (relative, absolute, through a link).
  const std::string key = compiler::debug$source_key(path);
  (void)compiler::debug$set_breakpoint(path, -1, false);
  for (auto it = s().conditions.begin(); it != s().conditions.end();)
    it = it->second.file == key ? s().conditions.erase(it) : std::next(it);
  Debugger_Breakpoints_Response reply(r.seq);
  for (const Debugger_DAP_Source_Breakpoint& b : r.breakpoints) {
    Debugger_DAP_Breakpoint out;
    const bool in_range = b.line >= 1 && b.line <= kMaxClientLine;
    out.line = in_range ? b.line + 1 : b.line;
    out.source = r.source;
    out.source.name.clear();
    out.source.sourceReference = -1;
    const int found = in_range ? compiler::debug$set_breakpoint(path, b.line, true) : 0;
    if (found != 0) {
      out.verified = true;
      out.line = found;
      if (!b.condition.empty() || !b.hitCondition.empty() || !b.logMessage.empty()) {
        if (PCODE_INSTR* at = breakpoint_instruction(path, found)) {
          Session::Condition& c = s().conditions[at];
          c.file = key;
          c.condition = b.condition;
          c.log_message = b.logMessage;
          // A count past the largest INTEGER is the largest (atoi's overflow is undefined).
          const long long hits = std::strtoll(b.hitCondition.c_str(), nullptr, 10);
          c.hit_target = static_cast<int32_t>(std::clamp<long long>(hits, 0, std::numeric_limits<int32_t>::max()));
          c.hits = 0;
        }
      }
    } else {
      out.verified = false;
      out.message = "no source at line: " + std::to_string(b.line);
    }
    reply.breakpoints.push_back(std::move(out));
  }
  int verified = 0;
  for (const Debugger_DAP_Breakpoint& b : reply.breakpoints) verified += b.verified ? 1 : 0;
  s().breakpoints += verified - s().breakpoints_by_file[key];
  s().breakpoints_by_file[key] = verified;
  if (verified > 0) need_stops();
  (void)dbg$send_message(reply);
  for (const Debugger_DAP_Breakpoint& b : reply.breakpoints) {
    Debugger_Breakpoint_Event e;
    e.reason = b.verified ? "changed" : "remove";
    e.breakpoint = b;
    (void)dbg$send_message(e);
  }
}

int filter_mode_of_name(const std::string& name) {
  for (int i = 0; i < 4; ++i)
    if (equal_nocase(name, kModeNames[i])) return i;
  return 0;
}

void set_exception_breakpoints(Debugger_Message& generic) {
  Debugger_Set_Exception_Breakpoint_Message r(generic);
  for (const Debugger_DAP_ExceptionOptions& o : r.exceptionOptions) {
    const std::string path = o.PathText();
    for (int c = 1; c <= 6; ++c)
      if (equal_nocase(path, kCategoryNames[c])) s().filters[c] = filter_mode_of_name(o.breakMode);
  }
  Debugger_Set_Exception_Breakpoint_Response reply(r.seq);
  (void)dbg$send_message(reply);
}

void exception_info(Debugger_Message& generic) {
  Debugger_ExceptionInfo_Request r(generic);
  Debugger_ExceptionInfo_Response reply(r.seq);
  // No request fills the error-to-category table: every error is a RuntimeException.
  const int category = 5;
  // The category of the recorded exception and the mode its filter has now.
  const int mode = s().has_exception && s().filters.count(category) ? s().filters[category] : 0;
  reply.exceptionId = reply.description = kCategoryNames[category];
  reply.breakMode = kModeNames[mode];
  reply.details = std::make_unique<Debugger_DAP_ExceptionDetails>();
  reply.details->message = s().has_exception ? s().exception_text : "no details available.";
  (void)dbg$send_message(reply);
}

// =====================================================================================
// 4. Stack, scopes and variables
// =====================================================================================

struct FrameRecord {
  std::string routine, path;
  int32_t line = 0, statement = 0, id = 0;
};

PCODE_INSTR* frame_instruction(int32_t frame) {
  const interp::CallStack& stack = interp::call_stack();
  if (frame >= 1 && frame <= stack.depth) return stack.levels[frame].return_point;
  if (frame == stack.depth + 1) return stop_position();
  return nullptr;
}

std::string routine_of(const PCODE_INSTR* i) {
  if (i == nullptr) return {};
  std::string name = compiler::routine$name_of(i);
  return name.empty() ? "MAIN" : name;
}

FrameRecord frame_record(int32_t frame) {
  FrameRecord r;
  r.id = frame;
  const PCODE_INSTR* i = frame_instruction(frame);
  if (i == nullptr) return r;
  r.routine = routine_of(i);
  if (i->source_line != nullptr) {
    r.path = i->source_line->file_name != nullptr ? i->source_line->file_name : "";
    r.line = i->source_line->line_number;
  }
  // The statement number as every place text shows it ("MAIN.3").
  if (compiler::program$exists()) {
    const std::string place = compiler::routine$line_text(compiler::current_program(), i);
    const size_t dot = place.rfind('.');
    if (dot != std::string::npos) r.statement = std::atoi(place.c_str() + dot + 1);
  }
  return r;
}

void stack_trace(Debugger_Message& generic) {
  Debugger_Stack_Trace_Request r(generic);
  const int32_t depth = interp::call_stack().depth;
  const int32_t n = r.levels >= 1 && r.levels <= depth + 1 ? r.levels : depth + 1;
  const int32_t start = r.stackFrame < 0 ? 0 : r.stackFrame;
  std::vector<FrameRecord> records;
  for (int32_t i = 0; i < n - 1 && start + i < depth; ++i) records.push_back(frame_record(start + i + 1));
  records.push_back(frame_record(depth + 1));
  Debugger_Stack_Trace_Response reply(r.seq);
  for (size_t k = 0; k < records.size(); ++k) {
    Debugger_DAP_StackFrame f;
    f.name = lower(records[k].routine + "." + std::to_string(records[k].statement));
    f.source = std::make_unique<Debugger_DAP_Source>(records[k].path);
    f.line = records[k].line;
    f.column = 0;
    // With fewer levels than frames the ids count the frames sent.
    f.id = n < depth + 1 ? static_cast<int32_t>(k) + 1 : records[k].id;
    if (k + 1 == records.size()) f.presentationHint = "emphasize";
    reply.stackFrames.insert(reply.stackFrames.begin(), std::move(f));
  }
  reply.totalFrames = static_cast<int32_t>(records.size());
  (void)dbg$send_message(reply);
}

// The prefix of a frame's routine-scoped symbols; "MAIN$" for the main program.
std::string frame_prefix(int32_t frame) {
  if (frame == 1) return "MAIN$";
  return upper(routine_of(frame_instruction(frame))) + "$";
}

bool listable_class(const SYMBOL_REC* sym) {
  const uint8_t k = sym->storage_kind;
  return k == compiler::kStorageScalar || k == compiler::kStorageArray || k == compiler::kStorageTable ||
         k == compiler::kStorageCluster;
}

bool hidden(const SYMBOL_REC* sym) {
  const std::string_view name = sym->view();
  if (name.size() >= 2 && name[1] == '@') return true;
  if (name.find('@') != std::string_view::npos) return true;
  return (sym->sym_flags & compiler::kSymTemporary) != 0 || sym->temp_mark == -1;
}

// A PRIVATE or SCOPED routine's own symbol: "ROUTINE$NAME" (a "$" before the
// name's last character; a string variable's own "$" ends its name).
bool routine_scoped(const SYMBOL_REC* sym) {
  if ((sym->sym_flags & compiler::kSymRoutineScoped) != 0) return true;
  const std::string_view name = sym->view();
  const size_t dollar = name.find('$');
  return dollar != std::string_view::npos && dollar + 1 < name.size();
}

// The scope kind of a symbol for a frame prefix, or 0 when it is not in the frame.
int scope_of(const SYMBOL_REC* sym, const std::string& prefix, int asked) {
  const std::string_view name = sym->view();
  if (!routine_scoped(sym)) return prefix == "MAIN$" || asked == kScopeGlobal ? asked : 0;
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return 0;
  if ((sym->sym_flags & compiler::kSymResultParameter) != 0 || (sym->passing_marks & compiler::kPassHeaderReturning))
    return kScopeReturn;
  if ((sym->usage & 0x80) != 0 || (sym->passing_marks & compiler::kPassHeaderWith) != 0) return kScopeParams;
  return kScopeLocals;
}

bool has_storage(const SYMBOL_REC* sym) { return sym->value != compiler::kNoStorage && sym->value != nullptr; }

// A scalar value's text: at most 100 characters of a string (truncated set
// when longer), a number as its text; NODUMP and secret values are masked.
std::string scalar_text(int dtype, void* value, bool boolean, bool& truncated, int64_t& count) {
  truncated = false;
  count = 1;
  if (value == nullptr || value == compiler::kNoStorage) return {};
  if (dtype == compiler::kDynamic) {
    auto* d = static_cast<runtime::DESC_S*>(value);
    dtype = d->dynamic_type == 0 ? compiler::kString : d->dynamic_type;
  }
  std::string text;
  if (dtype == compiler::kString) {
    int32_t n = 0;
    char* p = nullptr;
    runtime::str$text(static_cast<runtime::DESC_S*>(value), &n, &p);
    const std::string_view all(p == nullptr ? "" : p, p == nullptr ? 0 : static_cast<size_t>(n));
    if (runtime::secret$appears_in(all)) return std::string(runtime::kSecretMask);
    count = n;
    truncated = all.size() > kValueTextMax;
    return runtime::secret$masked_credentials(all).substr(0, kValueTextMax);
  }
  runtime::DESC_S d;
  runtime::descriptor_init(&d);
  runtime::str$value_view(&d, dtype, value);
  int32_t n = 0;
  char* p = nullptr;
  runtime::str$text(&d, &n, &p);
  text.assign(p == nullptr ? "" : p, p == nullptr ? 0 : static_cast<size_t>(n));
  runtime::str$free(&d);
  if (boolean) return text == "0" ? "false" : "true";
  return text;
}

int kind_of_dtype(int dtype, bool boolean) {
  if (boolean) return kKindBoolean;
  switch (dtype) {
    case compiler::kInteger: return kKindInteger;
    case compiler::kReal: return kKindReal;
    case compiler::kString: return kKindString;
    case compiler::kDynamic: return kKindDynamic;
    default: return kKindOther;
  }
}

// The column variables of the cluster whose name symbol is `ref`.
std::vector<int32_t> cluster_columns(int32_t ref) {
  for (int n = 1; n <= compiler::cluster$count(); ++n) {
    const compiler::ClusterInfo* info = compiler::cluster$info(n);
    if (info != nullptr && info->symbol == ref) return info->fields;
  }
  return {};
}

VariableRecord record_of_symbol(int32_t ref, const std::string& prefix) {
  VariableRecord r;
  SYMBOL_REC* sym = compiler::symbol_record_fast(ref);
  const std::string_view name = sym->view();
  const bool scoped = routine_scoped(sym);
  r.full_name = std::string(name);
  r.name = lower(std::string(scoped && name.size() > prefix.size() ? name.substr(name.find('$') + 1) : name));
  r.symbol = ref;
  const bool boolean = (sym->sym_flags & compiler::kSymBoolean) != 0;
  switch (sym->storage_kind) {
    case compiler::kStorageTable: {
      // "closed"; open: "current" with the field count, or "" without a current record.
      r.kind = kKindTable;
      r.value = "closed";
      const tables::StructureBlock* b = tables::struct$block(tables::struct$slot_of_symbol(ref));
      if (b == nullptr) break;
      r.extracted = b->extracted_count;
      if ((b->state_flags & tables::kStateCurrent) != 0) {
        r.value = "current";
        r.count = b->field_count();
      } else {
        r.value.clear();
      }
      break;
    }
    case compiler::kStorageCluster:
      r.kind = kKindCluster;
      r.count = cluster_columns(ref).size();
      break;
    case compiler::kStorageArray: {
      r.kind = kKindArray;
      r.element_kind = kind_of_dtype(sym->dtype, boolean);
      if (!has_storage(sym)) break;
      auto* h = static_cast<compiler::ARRAY_HEADER*>(sym->value);
      r.dimensions = h->dimensions > 32 ? 32 : h->dimensions;
      int64_t total = r.dimensions > 0 ? 1 : 0;
      for (int d = 0; d < r.dimensions; ++d) {
        const compiler::ArrayDim* dim = compiler::array$dim(h, d);
        r.lower[d] = dim->lower;
        r.upper[d] = dim->upper;
        total *= dim->extent;
      }
      r.count = h->elements == compiler::kNoStorage ? 0 : total;
      break;
    }
    default:
      r.kind = kind_of_dtype(sym->dtype, boolean);
      if ((sym->debug_marks & compiler::kDebugNoDump) != 0) {
        r.value = "<nodump>";
        break;
      }
      r.value = scalar_text(sym->dtype, sym->value, boolean, r.truncated, r.count);
  }
  return r;
}

struct ScopeCounts {
  int32_t locals = 0, params = 0, returns = 0, globals = 0, special = 0;
};

// The symbols of a frame's scope, in name order (filters of the listing).
std::vector<int32_t> scope_symbols(int32_t frame, int kind) {
  std::vector<int32_t> out;
  if (!compiler::program$exists()) return out;
  const std::string prefix = frame_prefix(frame);
  compiler::NameTable& table = compiler::current_program().symbols;
  for (int32_t i = 0; i < table.count(); ++i) {
    const int32_t ref = table.index[static_cast<size_t>(i)];
    const SYMBOL_REC* sym = table.symbol(ref);
    if (!listable_class(sym) || hidden(sym)) continue;
    const std::string_view name = sym->view();
    if (!name.empty() && name.back() == '_') continue;               // the evaluation's scratch names
    if (name.find("->") != std::string_view::npos) continue;         // a cluster's field
    if (sym->storage_kind == compiler::kStorageScalar && !has_storage(sym)) continue;
    if (scope_of(sym, prefix, kind) == kind) out.push_back(ref);
  }
  return out;
}

ScopeCounts scope_counts(int32_t frame) {
  ScopeCounts c;
  if (frame == 1) {
    c.globals = static_cast<int32_t>(scope_symbols(1, kScopeGlobal).size());
    c.special = 14;
  } else {
    c.locals = static_cast<int32_t>(scope_symbols(frame, kScopeLocals).size());
    c.params = static_cast<int32_t>(scope_symbols(frame, kScopeParams).size());
    c.returns = static_cast<int32_t>(scope_symbols(frame, kScopeReturn).size());
  }
  return c;
}

bool evaluate(const std::string& routine, const std::string& expression, std::string& out, bool& truncated,
              size_t cap);
std::string store_table_field(const VariableRecord& rec, const std::string& text);

VariableRecord special_record(int index) {
  VariableRecord r;
  r.name = r.full_name = kSpecialNames[index];
  r.kind = kSpecialKinds[index];
  r.symbol = index;
  r.read_only = true;
  if (index == 0) {
    r.value = interp::debug$mode != 0 ? "1" : "0";
  } else {
    std::string text;
    bool cut = false;
    if (evaluate("", kSpecialExpressions[index], text, cut, 1024)) r.value = text.substr(0, kValueTextMax);
    r.truncated = cut || text.size() > kValueTextMax;
  }
  r.count = r.kind == kKindString ? static_cast<int64_t>(r.value.size()) : 1;
  return r;
}

// The fields of a table's current record, each as text (at most 255
// characters) read as the program reads it, NAME(FIELD).
void list_table_fields(const VariableRecord& table, std::vector<VariableRecord>& out) {
  const tables::StructureBlock* b = tables::struct$block(tables::struct$slot_of_symbol(table.symbol));
  if (b == nullptr || (b->state_flags & tables::kStateCurrent) == 0) return;
  for (int32_t i = 0; i < b->field_count(); ++i) {
    const tables::FieldDef& f = *b->fields[static_cast<size_t>(i)];
    VariableRecord r;
    r.name = lower(std::string(f.view()));
    r.full_name = table.full_name;
    r.symbol = table.symbol;
    r.kind = kKindString;
    r.field_position = i + 1;
    std::string text;
    bool cut = false;
    (void)evaluate(std::string(), table.full_name + "(" + std::to_string(i + 1) + ")", text, cut, 1024);
    if (runtime::secret$appears_in(text)) text = runtime::kSecretMask;
    r.truncated = cut || text.size() > 255;
    if (text.size() > 255) text.resize(255);
    r.count = static_cast<int64_t>(text.size());
    r.value = std::move(text);
    out.push_back(std::move(r));
  }
}

// Every child of a reference (a scope, or a listed array), in order.
bool list_children(int32_t ref, std::vector<VariableRecord>& out) {
  const int32_t kind = ref & kRefKindMask;
  const int32_t low = ref & kRefLowMask;
  if (kind == kRefSpecial) {
    for (int i = 0; i < 14; ++i) out.push_back(special_record(i));
    return true;
  }
  int scope = 0;
  switch (kind) {
    case kRefReturn: scope = kScopeReturn; break;
    case kRefParams: scope = kScopeParams; break;
    case kRefLocals: scope = kScopeLocals; break;
    case kRefGlobal: scope = kScopeGlobal; break;
    default: break;
  }
  if (scope != 0) {
    const std::string prefix = frame_prefix(low);
    for (int32_t sym : scope_symbols(low, scope)) out.push_back(record_of_symbol(sym, prefix));
    return true;
  }
  if (kind != kRefVariable) return false;
  auto it = s().registry.find(ref);
  if (it == s().registry.end() || it->second.page) return false;
  const VariableRecord& parent = it->second.record;
  if (parent.kind == kKindTable) {
    list_table_fields(parent, out);
    return true;
  }
  if (parent.kind == kKindCluster) {
    // The column variables show the current row (empty values without one).
    for (int32_t column : cluster_columns(parent.symbol)) {
      VariableRecord r = record_of_symbol(column, std::string());
      const size_t arrow = r.full_name.find("->");
      if (arrow == std::string::npos) continue;
      r.name = lower(r.full_name.substr(arrow + 2));
      out.push_back(std::move(r));
    }
    return true;
  }
  if (parent.kind != kKindArray || parent.dimensions != 1) return false;
  SYMBOL_REC* sym = compiler::symbol_record_fast(parent.symbol);
  if (!has_storage(sym)) return true;
  auto* h = static_cast<compiler::ARRAY_HEADER*>(sym->value);
  if (h->elements == compiler::kNoStorage) return true;
  const bool boolean = (sym->sym_flags & compiler::kSymBoolean) != 0;
  const compiler::ArrayDim* dim = compiler::array$dim(h, 0);
  for (int64_t i = 0; i < dim->extent; ++i) {
    VariableRecord r;
    r.name = "[" + std::to_string(dim->lower + i) + "]";
    r.full_name = parent.full_name;
    r.symbol = parent.symbol;
    r.element = static_cast<char*>(h->elements) + i * static_cast<int64_t>(h->element_size);
    r.element_dtype = h->element_type;
    r.kind = kind_of_dtype(h->element_type, boolean);
    r.value = scalar_text(h->element_type, r.element, boolean, r.truncated, r.count);
    out.push_back(std::move(r));
  }
  return true;
}

int32_t new_reference(int32_t kind) { return kind + (s().counter++ & kRefLowMask); }

void scopes(Debugger_Message& generic) {
  Debugger_Scopes_Request r(generic);
  const int32_t f = r.frameId;
  const FrameRecord stopped = frame_record(interp::call_stack().depth + 1);
  const ScopeCounts c = scope_counts(f);
  s().registry.clear();
  s().counter = 1;
  Debugger_Scopes_Response reply(r.seq);
  auto add = [&](const char* name, const char* hint, int32_t ref, int32_t count, int32_t expensive_over) {
    if (count <= 0) return;
    Debugger_DAP_Scope scope;
    scope.name = name;
    scope.presentationHint = hint;
    scope.variablesReference = ref + f;
    scope.namedVariables = count;
    scope.expensive = count > expensive_over;
    scope.source = std::make_unique<Debugger_DAP_Source>(stopped.path);
    scope.line = stopped.line;
    scope.column = 0;
    reply.scopes.push_back(std::move(scope));
  };
  if (f == 1) {
    add("Global", "", kRefGlobal, c.globals, 20);
    add("Special", "", kRefSpecial, c.special, 20);
  } else if (f >= 2 && f <= interp::call_stack().depth + 1) {
    add("Routine Parameters", "arguments", kRefParams, c.params, 15);
    add("Routine Return Parameters", "arguments", kRefReturn, c.returns, 15);
    add("Routine Local Variables (private or scoped)", "locals", kRefLocals, c.locals, 15);
  }
  (void)dbg$send_message(reply);
}

Debugger_DAP_Variable to_dap(const VariableRecord& rec, int32_t container) {
  Debugger_DAP_Variable v;
  v.name = rec.name;
  v.value = rec.value;
  v.type = dbg$type_name(rec.kind, rec.element_kind);
  v.variablesReference = 0;
  if (rec.kind == kKindArray || rec.kind == kKindTable || rec.kind == kKindCluster) {
    const int32_t ref = new_reference(kRefVariable);
    VariableRef entry;
    entry.container = container;
    entry.record = rec;
    s().registry[ref] = entry;
    v.variablesReference = ref;
    if (rec.kind == kKindArray) {
      v.type += " " + dbg$bounds_text(rec.dimensions, rec.lower, rec.upper);
      if (rec.dimensions > 1) {
        v.value = "multi dimensional array(not displayed)";
        v.variablesReference = 0;
      } else if (rec.count > 0) {
        v.indexedVariables = static_cast<int32_t>(rec.count);
      }
    } else if (rec.kind == kKindTable) {
      if (rec.extracted >= 0) v.type += " " + std::to_string(rec.extracted) + " last extracted";
      if (equal_nocase(rec.value, "closed")) {
        v.value = "table is not open";
        v.variablesReference = 0;
      } else if (rec.value == "current") {
        v.value = "table has a current record";
        if (rec.count > 0) v.indexedVariables = static_cast<int32_t>(rec.count);
      } else {
        v.value = "table has NO current record";
        v.variablesReference = 0;
      }
    } else if (rec.count > 0) {
      v.namedVariables = static_cast<int32_t>(rec.count);  // a cluster's columns
    }
  } else {
    const int32_t ref = new_reference(kRefVariable);
    VariableRef entry;
    entry.container = container;
    entry.record = rec;
    s().registry[ref] = entry;
  }
  if (rec.read_only) {
    v.presentationHint = std::make_unique<Debugger_DAP_VariablePresentationHint>();
    v.presentationHint->attributes.push_back("readOnly");
  }
  return v;
}

void variables(Debugger_Message& generic) {
  Debugger_Variables_Request r(generic);
  int32_t origin = r.variablesReference;
  size_t first = r.start < 0 ? 0 : static_cast<size_t>(r.start);
  bool is_page = false;
  size_t page_count = 0;
  if ((origin & kRefKindMask) == kRefPage) {
    auto it = s().registry.find(origin);
    if (it == s().registry.end()) {
      send_simple("STATUS", r.seq);
      return;
    }
    is_page = true;
    first = it->second.first;
    page_count = it->second.count;
    origin = it->second.origin;
  }
  std::vector<VariableRecord> all;
  if (!list_children(origin, all)) {
    send_simple("STATUS", r.seq);
    return;
  }
  size_t count = is_page ? page_count : (first < all.size() ? all.size() - first : 0);
  if (r.count >= 0 && static_cast<size_t>(r.count) < count) count = static_cast<size_t>(r.count);
  Debugger_Variables_Response reply(r.seq);
  const bool scope = (origin & kRefKindMask) != kRefVariable;
  if (!is_page && count > kPageSize) {
    // Pages of 500: no reply lists more than 500 variables.
    const char* word = scope ? "variables" : "elements";
    for (size_t p = first; p < first + count; p += kPageSize) {
      const size_t n = std::min(kPageSize, first + count - p);
      Debugger_DAP_Variable v;
      if (scope) {
        const std::string a = all[p].name.empty() ? std::to_string(p + 1) : all[p].name;
        const std::string b = all[p + n - 1].name.empty() ? std::to_string(p + n) : all[p + n - 1].name;
        v.name = std::string(word) + " " + a + " to " + b + " ...";
      } else {
        v.name = std::string(word) + " " + std::to_string(p + 1) + " to " + std::to_string(p + n) + " ...";
      }
      v.presentationHint = std::make_unique<Debugger_DAP_VariablePresentationHint>();
      v.presentationHint->kind = "label";
      v.indexedVariables = static_cast<int32_t>(kPageSize);
      v.namedVariables = -1;
      const int32_t ref = new_reference(kRefPage);
      VariableRef entry;
      entry.page = true;
      entry.origin = origin;
      entry.first = p;
      entry.count = n;
      s().registry[ref] = entry;
      v.variablesReference = ref;
      reply.variables.push_back(std::move(v));
    }
  } else {
    for (size_t i = first; i < first + count && i < all.size(); ++i) reply.variables.push_back(to_dap(all[i], origin));
  }
  (void)dbg$send_message(reply);
}

// =====================================================================================
// 5. Set value, evaluate, goto
// =====================================================================================

// Stores text into a scalar of data type dtype at value; the error text or "".
std::string store_text(int dtype, void* value, bool boolean, const std::string& text) {
  if (value == nullptr || value == compiler::kNoStorage) return "Unexpected data type";
  switch (dtype) {
    case compiler::kInteger: {
      int32_t n = 0;
      if (boolean && (equal_nocase(text, "true") || equal_nocase(text, "false"))) {
        n = equal_nocase(text, "true") ? 1 : 0;
      } else if (runtime::parse_int32(&n, static_cast<int32_t>(text.size()), text.data()) == 0) {
        return "Invalid integer";
      }
      std::memcpy(value, &n, sizeof n);
      return {};
    }
    case compiler::kReal: {
      runtime::DESC_S d;
      runtime::descriptor_init(&d);
      (void)runtime::str$copy_text(&d, static_cast<int32_t>(text.size()), text.data());
      numeric::REAL r{};
      const int ok = numeric::val_to_real(r, &d);
      runtime::str$free(&d);
      if (ok == 0) return "Invalid real";
      std::memcpy(value, &r, sizeof r);
      return {};
    }
    case compiler::kString:
      (void)runtime::str$copy_text(static_cast<runtime::DESC_S*>(value), static_cast<int32_t>(text.size()),
                                   text.data());
      return {};
    default:
      return "Unexpected data type";
  }
}

void set_variable(Debugger_Message& generic) {
  Debugger_SetVariable_Request r(generic);
  Debugger_SetVariable_Response reply(r.seq);
  reply.variablesReference = -1;
  // The variable: the first registry entry of that name listed under the
  // request's reference, else of that name anywhere.
  int32_t found = 0;
  for (const auto& [ref, entry] : s().registry)
    if (!entry.page && entry.record.name == r.name && entry.container == r.variablesReference) {
      found = ref;
      break;
    }
  if (found == 0 && r.variablesReference != 0)
    for (const auto& [ref, entry] : s().registry)
      if (!entry.page && entry.record.name == r.name) {
        found = ref;
        break;
      }
  if (found == 0) {
    (void)dbg$send_message(reply);
    return;
  }
  VariableRecord& rec = s().registry[found].record;
  const std::string text = r.value.substr(0, 255);
  std::string error;
  if (rec.read_only) {
    error = "Unexpected data type";
  } else if (rec.field_position > 0) {
    error = store_table_field(rec, text);
    // The field as the program now reads it.
    std::string now;
    bool cut = false;
    if (evaluate(std::string(), rec.full_name + "(" + std::to_string(rec.field_position) + ")", now, cut, 1024))
      rec.value = now.substr(0, 255);
  } else if (rec.kind == kKindArray || rec.kind == kKindTable || rec.kind == kKindCluster) {
    error = "Unexpected data type";
  } else {
    SYMBOL_REC* sym = compiler::symbol_record_fast(rec.symbol);
    const bool boolean = (sym->sym_flags & compiler::kSymBoolean) != 0;
    void* target = rec.element != nullptr ? rec.element : sym->value;
    const int dtype = rec.element != nullptr ? rec.element_dtype : sym->dtype;
    sym->report_marks |= compiler::kReportUsed | compiler::kReportAssigned;
    error = store_text(dtype, target, boolean, text);
    int64_t count = 0;
    rec.value = scalar_text(dtype, target, boolean, rec.truncated, count);
  }
  reply.value = rec.value;
  reply.vartype = dbg$type_name(rec.kind, rec.element_kind);
  reply.variablesReference = rec.kind >= kKindTable && rec.kind <= kKindArray ? r.variablesReference : 0;
  if (!error.empty()) send_output(error, "stderr", true);
  (void)dbg$send_message(reply);
}

// "STRING_", the evaluations' result and the text a table field takes.
bool make_scratch() {
  Session& g = s();
  if (g.scratch >= 0 && compiler::symbol_record_fast(g.scratch) != nullptr) return true;
  int32_t ref = -1;
  SYMBOL_REC* sym =
      compiler::symbol$find_or_add("STRING_", compiler::kString, ref, false, false, compiler::kModeInternal);
  if (sym == nullptr) return false;
  if (sym->storage_kind == compiler::kStorageNone) sym->storage_kind = compiler::kStorageScalar;
  if (!has_storage(sym)) compiler::alloc$variable(sym);
  g.scratch = ref;
  return true;
}

// Stores text into a table's field of the current record as the program's
// assignment TABLE(FIELD) = text does (access levels, locking, conversion);
// the error text, or "".
std::string store_table_field(const VariableRecord& rec, const std::string& text) {
  tables::StructureBlock* b = tables::struct$block(tables::struct$slot_of_symbol(rec.symbol));
  if (b == nullptr) return std::string(interp::status_text(status::FILENOTOPEN));
  if (rec.field_position < 1 || rec.field_position > b->field_count()) return std::string(interp::status_text(status::BADFIELD));
  if (!make_scratch()) return "Unexpected data type";
  const std::string_view name = b->fields[static_cast<size_t>(rec.field_position - 1)]->view();
  SYMBOL_REC* scratch = compiler::symbol_record_fast(s().scratch);
  (void)runtime::str$copy_text(static_cast<runtime::DESC_S*>(scratch->value), static_cast<int32_t>(text.size()),
                               text.data());
  // A field request block of the store-by-name kind.
  std::vector<uint8_t> block(compiler::kFieldBlockField + 1 + name.size(), 0);
  const auto put = [&](size_t at, int32_t v) { std::memcpy(block.data() + at, &v, 4); };
  const int16_t op = tables::kFieldStoreName;
  std::memcpy(block.data(), &op, 2);
  put(compiler::kFieldBlockStructure, rec.symbol);
  put(compiler::kFieldBlockResult, s().scratch);
  put(compiler::kFieldBlockOption1, -1);
  put(compiler::kFieldBlockOption2, -1);
  block[compiler::kFieldBlockField] = static_cast<uint8_t>(name.size());
  std::memcpy(block.data() + compiler::kFieldBlockField + 1, name.data(), name.size());
  int st = 0;
  s().evaluating = true;
  try {
    st = tables::struct$field_access(block.data());
  } catch (const runtime::RunError& e) {
    st = e.status() != 0 ? e.status() : status::BUGCHECK;
  }
  s().evaluating = false;
  return st == 0 ? std::string() : std::string(interp::status_text(st));
}

// Evaluates an expression in a routine's scope into text, under the
// debugger's own guard: a run-time error in the expression is the answer, it
// never reaches the program's handlers nor ends it.
bool evaluate(const std::string& routine, const std::string& expression, std::string& out, bool& truncated,
              size_t cap) {
  Session& g = s();
  truncated = false;
  if (!compiler::program$exists()) {
    out = "no program";
    return false;
  }
  if (!make_scratch()) {
    out = "no scratch variable";
    return false;
  }
  PCODE_INSTR* const current = interp::pcode$current;
  PCODE_INSTR* const stopped = interp::step$controls().break_position;
  const std::string saved_prefix = compiler::symbol$routine_prefix();
  if (!routine.empty() && upper(routine) != "MAIN") compiler::symbol$set_routine_prefix(upper(routine));
  g.evaluating = true;
  compiler::symtab$counting() = true;
  compiler::symtab$new_name_count() = 0;
  int status = 0;
  runtime::DESC_S text;
  runtime::descriptor_init(&text);
  (void)runtime::str$copy_text(&text, static_cast<int32_t>(expression.size()), expression.data());
  try {
    status = interp::eval$run(g.scratch, &text);
  } catch (const runtime::RunError& e) {
    status = e.status() != 0 ? e.status() : status::EXPRINVALID;
  }
  runtime::str$free(&text);
  const int64_t new_names = compiler::symtab$new_name_count();
  compiler::symtab$counting() = false;
  compiler::symtab$new_name_count() = 0;
  g.evaluating = false;
  if (!routine.empty() && upper(routine) != "MAIN") compiler::symbol$clear_routine_prefixes();
  if (!saved_prefix.empty()) compiler::symbol$set_routine_prefix(saved_prefix);
  interp::pcode$current = current;
  interp::step$controls().break_position = stopped;
  if (status == 0 && new_names > 0) status = status::VARHASNOVALUE;
  if (status != 0) {
    out = std::string(interp::status_text(status)).substr(0, cap - 1);
    return false;
  }
  SYMBOL_REC* sym = compiler::symbol_record_fast(g.scratch);
  int32_t n = 0;
  char* p = nullptr;
  runtime::str$text(static_cast<runtime::DESC_S*>(sym->value), &n, &p);
  out.assign(p == nullptr ? "" : p, p == nullptr ? 0 : static_cast<size_t>(n));
  if (out.size() >= cap) {
    out.resize(cap - 1);
    truncated = true;
  }
  return true;
}

void evaluate_request(Debugger_Message& generic) {
  Debugger_Evaluate_Request r(generic);
  Debugger_Evaluate_Response reply(r.seq);
  Session& g = s();
  const int32_t depth = interp::call_stack().depth;
  const int32_t frame = r.frameId == -1 ? depth + 1 : r.frameId;
  if (!g.stopped) {
    reply.error = true;
    reply.errorMessage = "debugger not currently paused.";
  } else if (r.context == "hover" || r.context == "query" || r.context == "watch") {
    const PCODE_INSTR* at = frame_instruction(frame);
    if (at == nullptr) {
      reply.error = true;
      reply.errorMessage = "Error: internal error getting stack prefix";
    } else {
      const std::string routine = frame == 1 ? "MAIN" : routine_of(at);
      std::string out;
      bool cut = false;
      const size_t cap = r.context == "watch" ? 1025 : 1024;
      if (r.context == "hover") {
        // A variable name: the frame's routine first, then the main program.
        bool done = false;
        for (const std::string& base : {routine, std::string("MAIN")}) {
          for (const char* suffix : {"", "$", "%", "?"}) {
            const std::string name = upper(base == "MAIN" ? r.expression + suffix : base + "$" + r.expression + suffix);
            int32_t index = 0;
            if (name.empty() ||
                compiler::symtab$search(compiler::current_program().symbols, name, index) == 0)
              continue;
            done = evaluate("", name, out, cut, cap);
            break;
          }
          if (done || base == "MAIN") break;
        }
        if (!done) {
          reply.error = true;
          out.clear();
        }
        reply.output = out;
      } else if (evaluate(routine, r.expression, out, cut, cap)) {
        reply.output = out;
      } else {
        reply.error = true;
        reply.errorMessage = out;
      }
      if (cut) reply.output += " ...[Truncated]";
    }
  } else {
    // The debugger's console: the text runs as a statement typed at the prompt.
    if (g.mirror == 0) {
      g.mirror = 1;
      reply.output =
          "Output mirroring was enabled (so you can see the results). disable with the command 'set outputmode off' or "
          "type help.\n";
    }
    channels::console$queue_command(r.expression.substr(0, 1021) + "\r\n");
  }
  (void)dbg$send_message(reply);
}

// The current routine's first and last instructions (goto targets lie between).
void routine_bounds(PCODE_INSTR* at, PCODE_INSTR*& first, PCODE_INSTR*& last) {
  first = at;
  for (PCODE_INSTR* i = at;;) {
    if (i->opcode == compiler::kOpRoutine) {
      first = i;
      break;
    }
    if (i->prev == 0) break;
    PCODE_INSTR* p = reinterpret_cast<PCODE_INSTR*>(reinterpret_cast<char*>(i) + i->prev);
    if (p->opcode == 0 || p->group_line_count > i->group_line_count) break;
    first = i = p;
  }
  last = at;
  for (PCODE_INSTR* i = at;;) {
    if (i->opcode == compiler::kOpEndRoutine) {
      last = i;
      break;
    }
    if (i->next == 0) break;
    PCODE_INSTR* n = reinterpret_cast<PCODE_INSTR*>(reinterpret_cast<char*>(i) + i->next);
    if (n->opcode == 0 || n->opcode == compiler::kOpRoutine || n->group_line_count < i->group_line_count) break;
    last = i = n;
  }
}

void goto_targets(Debugger_Message& generic) {
  Debugger_GotoTargets_Request r(generic);
  Debugger_GotoTargets_Response reply(r.seq);
  Session& g = s();
  g.goto_targets.clear();
  PCODE_INSTR* at = stop_position();
  if (g.stopped && at != nullptr && at->source_line != nullptr && at->source_line->file_name != nullptr &&
      compiler::debug$same_source(at->source_line->file_name, r.source.path)) {
    PCODE_INSTR *first = nullptr, *last = nullptr;
    routine_bounds(at, first, last);
    const int32_t lo = first->source_line ? first->source_line->line_number : 0;
    const int32_t hi = last->source_line ? last->source_line->line_number : 0;
    if (r.line >= lo && r.line <= hi) {
      int32_t previous = -1;
      int32_t id = 1;
      for (PCODE_INSTR* i = first; i != nullptr && i != last;
           i = i->next == 0 ? nullptr : reinterpret_cast<PCODE_INSTR*>(reinterpret_cast<char*>(i) + i->next)) {
        if (i->source_line == nullptr || i->source_line->line_number <= previous) continue;
        previous = i->source_line->line_number;
        std::string source(i->source_line->text, static_cast<size_t>(i->source_line->text_length));
        while (!source.empty() && (source.back() == '\n' || source.back() == '\r')) source.pop_back();
        Debugger_DAP_GotoTarget t;
        t.id = id;
        char label[128];
        std::snprintf(label, sizeof label, "%4d %.100s", previous, source.c_str());
        t.label = label;
        t.line = previous;
        g.goto_targets[id++] = i;
        reply.targets.push_back(std::move(t));
      }
    }
  }
  (void)dbg$send_message(reply);
}

void goto_request(Debugger_Message& generic) {
  Debugger_Goto_Request r(generic);
  auto it = s().goto_targets.find(r.targetId);
  if (it != s().goto_targets.end() && s().stopped) {
    interp::pcode$current = it->second;
    interp::step$controls().break_position = it->second;
    interp::run$continue_point() = it->second;
    send_stopped(7, nullptr, "a Jump to Location (Goto) occurred.");
  }
  Debugger_Goto_Response reply(r.seq);
  (void)dbg$send_message(reply);
}

// =====================================================================================
// 6. Dispatch and installation
// =====================================================================================

void unknown_request(const Debugger_Message& m) {
  // Our reply to a request we do not know: the client learns it was not
  // taken instead of waiting for an answer that never comes.
  Debugger_Message reply("ERROR", m.seq);
  reply.document = std::make_unique<rapidjson::Document>();
  reply.document->SetObject();
  reply.WriteHeader();
  const std::string text = "unknown request: " + m.type.substr(0, 200);
  reply.document->AddMember(
      "message", JsonValue(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), reply.document->GetAllocator()),
      reply.document->GetAllocator());
  (void)dbg$send_message(reply);
}

}  // namespace

void dispatch(std::unique_ptr<Debugger_Message> m) {
  const std::string type = m->type;
  Debugger_Message& r = *m;
  if (type == "INITIALIZE") {
    dbg$put_back_request(std::move(m));
    (void)dbg$await_initialize();
  } else if (type == "SETSOURCEBREAKPOINTS") {
    set_source_breakpoints(r);
  } else if (type == "SETEXCEPTIONBREAKPOINTS") {
    set_exception_breakpoints(r);
  } else if (type == "PAUSE") {
    pause(r);
  } else if (type == "CONTINUE") {
    resume(r, "go\r\n");
  } else if (type == "STEP") {
    resume(r, "step\r\n");
  } else if (type == "STEPOUT") {
    resume(r, "step out\r\n");
  } else if (type == "STEPOVER") {
    resume(r, "step over\r\n");
  } else if (type == "TERMINATE") {
    terminate(r);
  } else if (type == "RESTART") {
    restart(r);
  } else if (type == "STACKTRACE") {
    stack_trace(r);
  } else if (type == "EVALUATE") {
    evaluate_request(r);
  } else if (type == "DISCONNECT") {
    disconnect(r);
  } else if (type == "SCOPES") {
    scopes(r);
  } else if (type == "VARIABLES") {
    variables(r);
  } else if (type == "GOTOTARGETS") {
    goto_targets(r);
  } else if (type == "GOTO") {
    goto_request(r);
  } else if (type == "EXCEPTIONINFO") {
    exception_info(r);
  } else if (type == "MIRROROUTPUT") {
    mirror_output(r);
  } else if (type == "SETVARIABLE") {
    set_variable(r);
  } else {
    unknown_request(r);
  }
}

namespace {

void start_link() {
  Session& g = s();
  for (int c = 1; c <= 6; ++c) g.filters[c] = 2;  // "unhandled"
  if (!dbg$pipe_start()) {
    print_notices();
    return;
  }
  console_message("DBG: listening at " + dbg$socket_path());
  (void)runtime::add_shutdown_step(runtime::ShutdownStage::kDebuggerLink, [] {
    dbg$pipe_request_stop();
    dbg$pipe_stop();
  });
  runtime::DebuggerLinkHooks& link_hooks = runtime::debugger_link_hooks();
  link_hooks.active = [] { return dbg$started() && dbg$link_state() == kLinkConnected; };
  link_hooks.output = [](std::string_view text, std::string_view category, bool line_end, std::string_view, int32_t) {
    send_output(text, std::string(category).c_str(), line_end);
  };
  link_hooks.terminate = [] { send_simple("TERMINATE", 0); };
  link_hooks.mirror_mode = [] { return s().mirror; };
  link_hooks.pipe_stop = [] { dbg$pipe_stop(); };
}

// A breakpoint with a condition stops when the condition is true (a value
// other than 0 or empty; an expression in error stops, so the error is seen);
// with a hit count from its Nth hit on; with a log message it writes the
// message as an OUTPUT event and goes on.
bool breakpoint_wanted(PCODE_INSTR* at) {
  if (!dbg$started()) return true;
  auto it = s().conditions.find(at);
  if (it == s().conditions.end()) return true;
  Session::Condition& c = it->second;
  if (!c.condition.empty()) {
    std::string value;
    bool cut = false;
    const bool ok = evaluate(routine_of(at), c.condition, value, cut, 1024);
    if (ok && (value.empty() || value == "0")) return false;
  }
  if (c.hit_target > 0 && ++c.hits < c.hit_target) return false;
  if (!c.log_message.empty()) {
    send_output(c.log_message, "console", true);
    return false;
  }
  return true;
}

void requests_in_run() {
  if (!dbg$started() || s().evaluating) return;
  (void)dbg$process_requests();
  // A PAUSE that came while a RUN was starting (the new run's start resets
  // the step controls) is armed again at the run's first pause.
  Session& g = s();
  if (g.pause_pending && g.running && !g.stopped && interp::step$controls().count == 0) {
    pause_running();
    need_stops();
  }
}

}  // namespace

void install_debugger_session() {
  interp::DebuggerHooks& hooks = interp::debugger_hooks();
  hooks.start_link = start_link;
  hooks.await_initialize = dbg$await_initialize;
  hooks.line_reader = line_reader;
  hooks.prompt_poll = prompt_poll;
  hooks.prompt_wake_fd = [] { return dbg$started() ? dbg$request_event_fd() : -1; };
  hooks.after_run = after_run;
  hooks.pause_stop = pause_stop;
  hooks.unhandled_error = unhandled_error;
  hooks.handled_error = handled_error;
  interp::RunLoopHooks& loop = interp::run_loop_hooks();
  loop.debugger_requests = requests_in_run;
  loop.debugger_step_completed = [] {
    if (dbg$started()) step_completed();
  };
  loop.debugger_breakpoint_wanted = breakpoint_wanted;
  loop.debugger_stopped = [] {
    if (dbg$started()) stop_entry_or_breakpoint();
  };
}

}  // namespace tv::debugger
