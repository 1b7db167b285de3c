// sys$fail_status, program$exit and the registered shutdown steps.
#include "runtime/program_exit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "runtime/descriptor.h"
#include "runtime/message_output.h"
#include "runtime/sys_fail.h"

namespace tv::runtime {
namespace {

ExitHooks hooks;

// Set once by the first caller, never cleared: the first failure or exit wins.
std::atomic<bool> status_failing{false};
std::atomic<bool> exiting{false};
std::atomic<int32_t> exit_status{0};

struct Step {
  ShutdownStage stage;
  void (*fn)();
};
std::mutex steps_mutex;
Step steps[kMaxShutdownSteps];
int step_count = 0;

void run_stages(ShutdownStage first, ShutdownStage last) {
  Step copy[kMaxShutdownSteps];
  int n;
  {
    std::lock_guard<std::mutex> hold(steps_mutex);
    n = step_count;
    for (int i = 0; i < n; i++) copy[i] = steps[i];
  }
  for (int s = int(first); s <= int(last); s++) {
    for (int i = 0; i < n; i++) {
      if (int(copy[i].stage) == s) copy[i].fn();
    }
  }
}

}  // namespace

void set_exit_hooks(const ExitHooks& h) { hooks = h; }
ExitHooks exit_hooks() { return hooks; }

void sys$fail_status(int status) {
  if (status_failing.exchange(true)) SYS$FAIL();
  if (status != 0) {
    DESC_S text;
    descriptor_init(&text);
    if (hooks.status_text != nullptr) {
      hooks.status_text(&text, status);
    } else {
      char buf[48];
      int n = std::snprintf(buf, sizeof buf, "Fatal status %d", status);
      (void)str$copy_text(&text, n, buf);
    }
    if (hooks.message_line_out != nullptr) {
      hooks.message_line_out(&text, 4, true);
    } else if (text.text != nullptr) {
      std::fprintf(stderr, "%.*s\n", int(uint32_t(text.length)), text.text);
    }
    // The message text is an FAO control string; printed without arguments.
    debug_window$print(&text);
    str$free(&text);
  }
  if (hooks.screen_refresh != nullptr) hooks.screen_refresh();
  SYS$FAIL();
}

void program$exit(int code) {
  if (exiting.exchange(true)) return;
  exit_status.store(code);
  if (hooks.script_mode != nullptr && hooks.script_mode()) {
    std::fflush(stdout);
    std::fflush(stderr);
  }
  if (hooks.close_program_output_file != nullptr) hooks.close_program_output_file();
  runtime$shutdown();
  if (hooks.main_frame_exists != nullptr && hooks.main_frame_exists() && hooks.close_main_frame != nullptr) {
    hooks.close_main_frame();
  }
  std::exit(code);
}

int32_t program_exit_status() { return exit_status.load(); }

bool add_shutdown_step(ShutdownStage stage, void (*step)()) {
  if (step == nullptr || int(stage) < 0 || int(stage) >= kShutdownStageCount) return false;
  std::lock_guard<std::mutex> hold(steps_mutex);
  if (step_count >= kMaxShutdownSteps) return false;
  steps[step_count++] = Step{stage, step};
  return true;
}

void runtime$shutdown() {
  run_stages(ShutdownStage::kDrainWindow, ShutdownStage::kDebuggerLink);
  runtime$close_down();
  run_stages(ShutdownStage::kEndOfRun, ShutdownStage::kEndOfRun);
}

void runtime$close_down() { run_stages(ShutdownStage::kKillPass, ShutdownStage::kStopMongo); }

}  // namespace tv::runtime
