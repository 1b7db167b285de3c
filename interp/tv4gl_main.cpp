// tv4gl's start-up and the hooks that join the compiler to run control.
#include "interp/tv4gl_main.h"

#include <cstdio>
#include <cstdlib>

#include "compiler/compiler_host.h"
#include "compiler/pcode.h"
#include "compiler/source_input.h"
#include "compiler/symbol_table.h"
#include "interp/ask_handlers.h"
#include "interp/command_line.h"
#include "interp/error_signal.h"
#include "interp/run_state.h"
#include "interp/startup_steps.h"
#include "interp/status_table.h"
#include "interp/window_bridge.h"
#include "platform/interrupt.h"
#include "platform/std_stream.h"
#include "runtime/console_output.h"
#include "runtime/instances.h"
#include "runtime/message_output.h"
#include "runtime/pass_process.h"
#include "runtime/pool.h"
#include "runtime/services.h"
#include "runtime/program_exit.h"
#include "runtime/small_services.h"
#include "runtime/sys_fail.h"
#include "runtime/window_requests.h"

namespace tv::interp {

namespace {

// The compiler's texts keep their directives: it fills them with its own
// arguments (a label's name, the error count) and drops the rest.
std::string message_text(int status) {
  const STATUS_ENTRY* row = status$row_by_number(status);
  return row != nullptr ? std::string(row->message) : std::string(status_text(status));
}

void display_message(int status, std::string_view extra) {
  std::string text(status_text(status));
  if (!extra.empty()) text += " -- " + std::string(extra);
  if (run_modes().build) {
    runtime::result_line_write(text + "\n");
  } else if (runtime::console$has_sink()) {
    (void)runtime::console_write(text + "\r\n");  // the window's console
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  ++build_counters().reported_errors;
}

bool result_line_write(std::string_view text) { return runtime::result_line_write(text) == 1; }

// A compile error outside build mode. Headless there is no message line and
// no highlight, so the error is shown as Linux compilers show theirs, on
// standard error: "file:line:column: message -- extra", the source line, and
// a caret under the column (a line typed at the prompt has no place). The
// program's own output alone goes to standard output.
void echo_error_line(const compiler::CompileErrorReport& r) {
  // An EXECUTE text's error is raised at run time as 283, which the program
  // may handle; only that error, when reported, counts for the exit status.
  const bool execute_text = compiler::compile_position().line_ref == -2;
  if (!execute_text) ++build_counters().reported_errors;
  const std::string_view line = r.line_text;
  int col = r.column + 1;
  if (col < 1) col = 1;
  if (col > static_cast<int>(line.size()) + 1) col = static_cast<int>(line.size()) + 1;
  std::string text;
  if (!compiler::input$is_console() && !execute_text) {
    text += std::string(r.file) + ":" + std::to_string(r.line) + ":" + std::to_string(col) + ": ";
  }
  text += status_text(r.status);
  if (!r.extra_text.empty()) text += " -- " + std::string(r.extra_text);
  text += "\n";
  text += line;
  text += "\n";
  // Tabs before the column are kept so that the caret lines up with the text.
  for (int i = 0; i < col - 1; ++i) text += line[static_cast<size_t>(i)] == '\t' ? '\t' : ' ';
  text += "^\n";
  // With a window the report is on its console, where the line was typed.
  if (runtime::console$has_sink()) (void)runtime::console_write(text);
  else (void)platform::std_write(platform::kStdErr, text.data(), text.size());
}

// The compiled program's blocks are linked by self-relative offsets; freeing
// them at the end keeps leak checkers quiet and releases pool memory.
void free_program_at_exit() { compiler::program$ctx_table_free(); }

void console_echo(std::string_view text) { runtime::console_write(text); }

[[noreturn]] void program_exit(int status) {
  runtime::result_line$close();
  runtime::program$exit(status);
  std::exit(status);  // an exit already under way on another path
}

[[noreturn]] void sys_fail(std::string_view text) { runtime::fail_with_message(text); }

std::string program_name() { return program$name(); }

void exit_status_text(runtime::DESC_S* out, int status) { (void)status$text_by_number(out, status); }
bool exit_script_mode() { return run_modes().script != 0; }

// The runtime's message line: the status's text and its argument, on the
// standard error stream of the headless process.
void message_line(int code, std::string_view argument) {
  std::string text(status_text(code));
  if (!argument.empty()) text += " -- " + std::string(argument);
  std::fprintf(stderr, "%s\n", text.c_str());
}

bool break_flag() { return break$pending.load(std::memory_order_acquire) != 0; }

uint32_t bridge_send(uint32_t message, uint64_t wparam, uint64_t lparam) {
  WindowBridge* b = window_bridge();
  return b != nullptr ? b->send_to_window_thread(message, wparam, lparam) : 0;
}

bool bridge_on_window_thread() {
  WindowBridge* b = window_bridge();
  return b != nullptr && b->on_window_thread();
}

void set_pool_sizes() {
  // Extent sizes of the numbered pools, in the application's order.
  static constexpr struct {
    int pool;
    int64_t size;
  } kSizes[] = {{2, 500000},   {3, 134217728}, {4, 5000},     {5, 5000},     {6, 33554432},
                {7, 67108864}, {19, 500000},   {12, 18874368}, {13, 500000},  {14, 500000},
                {20, 500000},  {15, 10485760}, {16, 2097152},  {18, 1048576}, {16, 2097152}};
  for (const auto& s : kSizes) (void)runtime::pool$init(s.pool, s.size);
}

// Whether this run may start programs of a graphical session (the browser
// of HELP, the opener of PASS URL, the print command, the command prompt):
// not a headless, script or handler run, and only inside a session that has
// a display.
bool desktop_run(const RunModes& m) {
  if (m.headless || m.script || m.scripthandler) return false;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0);
}

// Whether the run gets its own window: a desktop run that is not a validate,
// build or merge run (those end without showing anything) nor one with the
// "batch" switch (batch runs stay on the standard streams; a program file
// named alone gets the window). The development environment's run
// ("/TVDEV /BUILD /RUN") is a build that goes on to run the program: it gets
// the window, hidden until the program first writes or reads, so its INPUT
// has a console.
bool window_run(const RunModes& m) {
  const bool tvdev_run = m.tvdev && m.build && m.run && !m.validate && !m.merge;
  return desktop_run(m) && !m.validate && (!m.build || tvdev_run) && !m.merge && !m.batch_switch;
}

}  // namespace

void install_run_control_hooks() {
  compiler::CompilerHost& h = compiler::compiler_host();
  h.message_text = message_text;
  h.display_message = display_message;
  h.result_line_write = result_line_write;
  h.echo_error_line = echo_error_line;
  h.console_echo = console_echo;
  h.program_exit = program_exit;
  h.sys_fail = sys_fail;
  h.program_name = program_name;
  const RunModes& m = run_modes();
  compiler::CompileModes& cm = compiler::compile_modes();
  cm.build = m.build;
  cm.merge = m.merge;
  cm.script = m.script;
  cm.handler = m.scripthandler;
  cm.tvdev = m.tvdev;
  cm.run_switch = m.run;
  cm.headless = m.headless != 0;
  cm.test = m.test;
  abort$on_error() = m.test != 0;
  init_status_table();
  map$init_os_errors();
  install_signal_hook();
  runtime::set_fail_pause_ms(0);
  runtime::ExitHooks exit_hooks;
  exit_hooks.status_text = exit_status_text;
  exit_hooks.script_mode = exit_script_mode;
  runtime::set_exit_hooks(exit_hooks);
  runtime::set_message_line_sink(message_line);
  runtime::set_break_flag_reader(break_flag);  // waits and long printouts stop at a break
  // The runtime's window requests go through the bridge; its shutdown waits
  // for queued mail.
  runtime::WindowRequestHooks& w = runtime::window_request_hooks();
  w.send = bridge_send;
  w.on_window_thread = bridge_on_window_thread;
  runtime::install_runtime_services();
}

int tv4gl_main(int argc, const char* const* argv, const StartupHooks& hooks) {
  set_pool_sizes();
  CKMXCommandLineInfo info;
  info.parse(argc, argv);
  if (info.help) {
    // Asked for the usage: nothing else runs, not even the console.
    (void)platform::std_write(platform::kStdOut, kUsageText.data(), kUsageText.size());
    return 0;
  }
  // Without the store the program runs on; only "$" commands between
  // processes and the published run position are missing.
  const bool store = hooks.open_key_value_store && hooks.open_key_value_store();
  if (store && hooks.store_set) runtime::set_instance_store_setter(hooks.store_set);
  if (info.show_pid_mode) {
    // "debug PID": the other instance is asked to show itself (or the console
    // is told there is none); this process ends here either way, with status 0.
    (void)runtime::show_instance_by_pid(info.show_pid);
    return 0;
  }
  const bool next_to_exe = find_program_next_to_exe(info, platform::executable_path());
  run_modes$set_from(info);
  runtime::pass_settings().headless = !desktop_run(run_modes());
  program$parameters() = info.program_args_text;
  if (program_file_missing(info)) {
    // The message stays readable in the caller's terminal, so there is no pause.
    const std::string line = std::string(kFileNameMissing) + "\n";
    (void)platform::std_write(platform::kStdOut, line.data(), line.size());
    return 1;
  }
  if (!info.program_file_text.empty()) {
    program$file_text() = info.program_file_text;
    set$program$name(info.program_file_text);
    start$mode = next_to_exe ? 2 : 3;
  }
  runtime::result_line$configure(info.batch != 0, info.tvdev != 0, info.result_file_text);
  install_run_control_hooks();
  (void)runtime::add_shutdown_step(runtime::ShutdownStage::kEndOfRun, free_program_at_exit);
  // Ctrl-C is the console's break key (a second one while the first is pending
  // ends the process).
  (void)platform::install_interrupt_handler(break$interrupt);
  if (hooks.window_bridge != nullptr && window_run(run_modes())) {
    // Null when the window shell cannot be loaded: the run goes on headless.
    if (WindowBridge* windowed = hooks.window_bridge(); windowed != nullptr) {
      set_window_bridge(windowed);
      const int status = windowed->run();
      if (status >= 0) return status;
    }
  }
  HeadlessBridge bridge;
  set_window_bridge(&bridge);
  return bridge.run();
}

}  // namespace tv::interp
