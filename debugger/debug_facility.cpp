// The internal debug facility: one command given with SHOW, or the
// interactive "Debug>" loop; and the installer of run control's debugger hooks.
#include <string>

#include "builtins/string_search.h"
#include "channels/channel_control.h"
#include "channels/console_attribute.h"
#include "debugger/debugger.h"
#include "debugger/session.h"
#include "interp/debugger_hooks.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "interp/startup_steps.h"
#include "runtime/console_output.h"
#include "runtime/descriptor.h"
#include "runtime/message_output.h"
#include "runtime/statistics.h"

namespace tv::debugger {

namespace {

// Command words, numbered from 1 in this order.
constexpr const char kCommands[] = "help,free,stat,code,files,sym,exit,dump,pool,expr,all,calls";
enum Command { kNoMatch = 0, kFree = 2, kExit = 7, kPool = 9, kAll = 11, kCalls = 12 };

constexpr int kPoolCount = 20;

int match_command(std::string_view word) {
  runtime::DESC_S list{}, text{};
  runtime::desc$init_text(&list, kCommands, int32_t(sizeof kCommands - 1));
  runtime::desc$init_text(&text, word.data(), int32_t(word.size()));
  return builtins::list$match_abbrev(&list, &text);
}

void pool_summaries() {
  for (int n = 1; n <= kPoolCount; ++n) runtime::pool$print_summary(n);
  runtime::debug_window$print(runtime::literal_descriptor("!/"));
}

}  // namespace

// The command's output is written in the "input font": channel 0 takes it
// for the command and returns to the font it had afterwards (also after
// "exit").
class InputFontSwitch {
 public:
  InputFontSwitch() : input_(channels::console$input_font()) {
    if (input_.empty()) return;
    if (channels::console$fetch_text() != 0) return;
    const runtime::DESC_S& name = channels::console_font_name();
    if (name.text != nullptr && name.length > 0) saved_.assign(name.text, size_t(static_cast<int32_t>(name.length)));
    if (!saved_.empty()) (void)channels::console$select_font(input_);
  }
  ~InputFontSwitch() {
    if (!saved_.empty()) (void)channels::console$select_font(saved_);
  }
  InputFontSwitch(const InputFontSwitch&) = delete;
  InputFontSwitch& operator=(const InputFontSwitch&) = delete;

 private:
  std::string input_, saved_;
};

int debug$command(std::string_view text) {
  if (text.empty()) return 1;
  const std::string_view word = text.substr(0, text.find(' '));
  InputFontSwitch font;
  switch (match_command(word)) {
    case kNoMatch:
      (void)runtime::console_write("unrecognized command: " + std::string(text) + " \n");
      break;
    case kFree:
      pool_summaries();
      break;
    case kExit:
      return 0;
    case kPool:
      pool_summaries();
      runtime::fda$statistics();
      break;
    case kAll:
      if (auto dump = interp::run_loop_hooks().dump_all) dump("debug");
      break;
    case kCalls:
      dump$call_stack_to(0, 0);
      break;
    default:  // help, stat, code, files, sym, dump, expr and ambiguous words
      (void)channels::channel$status_dump(0);
      break;
  }
  return 1;
}

void debug_facility(std::string_view text) {
  if (!text.empty()) {
    (void)debug$command(text);
    return;
  }
  (void)runtime::console_write("\nTarvex debug facility\n\n");
  while (interp::break$pending.load() == 0) {
    (void)runtime::console_write("Debug>");
    std::string line;
    if ((interp::immediate$get_line(line) & 1) == 0) break;  // end of console input
    if (debug$command(line) == 0) break;
  }
}

void install_debugger() {
  interp::DebuggerHooks& hooks = interp::debugger_hooks();
  hooks.call_stack_to = dump$call_stack_to;
  hooks.call_stack_text = dump$call_stack;
  hooks.facility = debug_facility;
  hooks.string_dump = dump$string;
  install_debugger_session();
}

}  // namespace tv::debugger
