// tv4gl: the language system's main program. Run control's start-up gets the
// cross-process key/value store of the common library from here.
#include <cstdio>

#include "builtins/builtins.h"
#include "builtins/chart_page.h"
#include "builtins/insights_report.h"
#include "channels/channels.h"
#include "console/input_services.h"
#include "common/gkv_store.h"
#include "compiler/chart_parser.h"
#include "compiler/coding_insights.h"
#include "debugger/debugger.h"
#include "mail/mail_sender.h"
#include "compiler/cluster_parser.h"
#include "compiler/array_parser.h"
#include "compiler/ask_set_parser.h"
#include "compiler/console_statements.h"
#include "compiler/debug_statements.h"
#include "compiler/compiler.h"
#include "compiler/data_parser.h"
#include "compiler/input_parser.h"
#include "compiler/open_parser.h"
#include "compiler/declarations.h"
#include "compiler/directives.h"
#include "compiler/macros.h"
#include "compiler/program_management.h"
#include "compiler/program_statements.h"
#include "compiler/record_parser.h"
#include "compiler/relation_table.h"
#include "compiler/system_statements.h"
#include "compiler/timer_statement.h"
#include "compiler/variable_reports.h"
#include "channels/channel_control.h"
#include "interp/array_runtime.h"
#include "interp/ask_set_hooks.h"
#include "interp/build_reports.h"
#include "interp/control_handlers.h"
#include "interp/debug_dump.h"
#include "runtime/signal_error.h"
#include "interp/program_listing.h"
#include "interp/debug_statements.h"
#include "console/status_area.h"
#include "console/validation_rules.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/execute_cache.h"
#include "interp/print_handlers.h"
#include "interp/program_control.h"
#include "interp/open_handlers.h"
#include "interp/program_management.h"
#include "interp/run_prepare.h"
#include "interp/routine_calls.h"
#include "interp/run_loop.h"
#include "interp/run_timer.h"
#include "interp/tv4gl_main.h"
#include "interp/window_shell_loader.h"
#include "tables/field_request.h"
#include "tables/mongo/mongo.h"
#include "tables/odbc/odbc.h"
#include "tables/record_ops.h"
#include "tables/tables.h"

namespace {

// The channel layer's form of an OPEN's parameters.
tv::channels::OpenRequest open_request(const tv::interp::OpenArgs& a) {
  tv::channels::OpenRequest r;
  r.mode = a.access;
  r.lock = a.lock;
  r.options = (a.flags & 1 ? tv::runtime::kOpenUnformatted : 0) | (a.flags & 2 ? tv::runtime::kOpenOptimize : 0) |
              (a.flags & 16 ? tv::runtime::kOpenKeepSharing : 0);
  r.fetch_timeout = a.timeout;
  r.data = a.data;
  r.headers = a.header;
  r.verb = a.verb;
  r.password = a.password;
  r.referrer = a.reference;
  return r;
}

bool open_store() { return tv::common::gkv_open(); }

bool store_set(const char* key, const char* value) { return tv::common::gkv_set(key, value); }

// The run timer's mailbox read: the value of a key, copied under the store's lock.
bool timer_store_get(const char* key, std::string* out) {
  char value[2048];
  if (!tv::common::gkv_get(key, value, 0)) return false;
  *out = value;
  return true;
}

bool store_get(std::string_view key, std::string* out, unsigned flags) {
  char value[2048];
  const std::string k(key);
  if (!tv::common::gkv_get(k.c_str(), value, flags)) return false;
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The built-in tables are checked and handed to the evaluator before
  // anything is compiled.
  tv::builtins::install_intrinsics();
  // VALID, FILTER$ and COMPARE run over the console's rules and score.
  tv::console::install_console_services();
  // The channel layer's hooks; the console opens once the run modes are known.
  tv::channels::channel$install_hooks_lazy_console();
  // "mailto://" channels send through the e-mail layer's sender service.
  tv::mail::install_mail_service();
  // The expression layer and the statement parsers built on it; constant
  // subtrees are folded by running them through the evaluator.
  tv::compiler::install_expression_compiler();
  tv::compiler::install_assignment_parsers();
  tv::compiler::install_print_parsers();
  tv::compiler::install_routine_parsers();
  // Arrays, user types, DATA and READ; element addresses for the evaluator.
  tv::compiler::install_array_parsers();
  tv::compiler::install_data_parsers();
  tv::compiler::install_open_parser();
  // INPUT, LINE INPUT and KEY INPUT; their answers come from channels, standard
  // input or the console.
  tv::compiler::install_input_parser();
  tv::console::install_input_services();
  tv::compiler::install_record_parsers();
  tv::interp::install_array_runtime();
  // Declarations, the "%" directives and OPTION, macros and blueprints; the
  // FORMAT masks of declared variables reach PRINT through its hook.
  tv::compiler::install_declaration_parsers();
  tv::compiler::install_cluster_parsers();
  tv::compiler::install_relation_parsers();
  // START, ADD, SET and END CHART, and the page writer behind them.
  tv::compiler::install_chart_parsers();
  tv::builtins::install_chart_generator();
  tv::compiler::install_directive_parsers();
  tv::compiler::install_macro_parsers();
  tv::interp::print_hooks().print_format = tv::compiler::declare$format_of;
  // Control statements and the post-compile checks that link their blocks.
  tv::compiler::install_control_parsers();
  tv::compiler::install_post_compile_checks();
  tv::interp::install_post_compile_output();
  tv::compiler::set_fold_evaluator(tv::interp::eval$expr_code);
  // The run loops and the start of a run; their pauses flush text files and
  // console output, END closes the user channels.
  tv::interp::install_run_loops();
  // Program control: END, HALT, CHAIN, EXECUTE ...; every run starts from a
  // reset run-time state.
  tv::compiler::install_program_statements();
  // PASS, KILL, FILES, CALL of routines in shared libraries, LIBRARY.
  tv::compiler::install_system_statements();
  // NEW, OLD, SAVE, REPLACE, UNSAVE, RENUMBER, COMPILE; builds write run files.
  tv::compiler::install_program_management_parsers();
  tv::interp::install_program_management();
  // OPEN #n and OPEN FILE var reach the channel layer.
  tv::interp::OpenHooks& open = tv::interp::open_hooks();
  open.open_user = [](int n, std::string_view name, const tv::interp::OpenArgs& a) {
    return tv::channels::channel$open_user(n, name, open_request(a));
  };
  open.open_temporary = [](int n, std::string_view name, const tv::interp::OpenArgs& a) {
    return tv::channels::temp$open_file(n, name, open_request(a));
  };
  open.next_free_channel = tv::channels::next_free_user_channel;
  // ASK, SET and the console statements: channel control, the screen, CLOSE,
  // and the key/value store behind ASK SYSTEM, GLOBAL.
  tv::compiler::install_ask_set_parsers();
  tv::compiler::install_console_statements();
  // TRACE, STATISTICS, DEBUG; the debug dump shows the channel table, and
  // passing the memory limit writes the "memlimit" dump.
  tv::compiler::install_debug_statements();
  tv::interp::dump_hooks().open_files = [] { return tv::channels::channel$status_dump_text(-1); };
  tv::interp::run_loop_hooks().dump_all = [](const char* kind) { (void)tv::interp::dump$all(kind, ""); };
  tv::channels::channel_control$install();
  tv::interp::system_store_hooks().global_get = store_get;
  tv::interp::system_store_hooks().global_set = [](std::string_view key, std::string_view value) {
    return tv::common::gkv_set(std::string(key).c_str(), std::string(value).c_str());
  };
  tv::compiler::install_variable_reports();
  tv::compiler::install_coding_insights();
  tv::interp::install_run_prepare();
  tv::interp::run_reset_hooks().close_all_channels = [] { (void)tv::channels::channel$close_all(); };
  tv::interp::run_reset_hooks().reset_calls = tv::interp::call_reset;
  tv::interp::execute_hooks().enter_call = tv::interp::call_enter;
  tv::interp::install_routine_calls();
  tv::interp::RunLoopHooks& loop = tv::interp::run_loop_hooks();
  loop.flush_text_files = [] { (void)tv::channels::flush_text_channels(); };
  loop.console_pending = tv::channels::console$dirty;
  loop.screen_refresh = tv::channels::screen$refresh;
  tv::interp::end_hooks().close_all_channels = [] { (void)tv::channels::channel$close_all(); };
  // START TIMER, and the run timer's store and status switches: it publishes
  // the running place and reads "$" commands through the key/value store.
  tv::compiler::install_timer_statement();
  tv::interp::RunTimerHooks& timer = tv::interp::run_timer_hooks();
  timer.store_set = store_set;
  timer.store_get = timer_store_get;
  timer.store_purge = [] { (void)tv::common::gkv_purge(); };
  timer.store_delete = [](const char* key) { (void)tv::common::gkv_delete(key); };
  timer.store_sweep = [] {
    static const char* const kProcessKeys[] = {"label_", "stack_", "cmd_"};
    (void)tv::common::gkv_sweep_process_keys(kProcessKeys, 3);
  };
  timer.status_debug = tv::console::status$set_debug;
  timer.status_stats = tv::console::status$set_stats;
  timer.clear_statistics = tv::interp::stats$clear_counters;
  timer.write_profile = [] {
    try {
      tv::interp::profile$write_file(false);
      return 0;
    } catch (const tv::runtime::RunError& e) {
      return e.status();
    }
  };
  // Structures: OPEN STRUCTURE, CLOSE TABLE and the closes at END and reset.
  tv::tables::install_structures();
  tv::odbc::odbc$install();  // structures over ODBC tables (channel kind 13)
  tv::mongo::mongo$install();  // structures over MongoDB collections (channel kind 4)
  tv::tables::install_record_statements();
  tv::tables::install_field_requests();
  tv::debugger::install_debugger();
  tv::interp::build_report_hooks().write_insights = tv::builtins::write_insights_report;
  tv::interp::StartupHooks hooks;
  hooks.open_key_value_store = open_store;
  hooks.store_set = store_set;
  // The window shell is loaded only by a run that gets a window.
  hooks.window_bridge = tv::interp::load_window_shell;
  return tv::interp::tv4gl_main(argc, argv, hooks);
}
