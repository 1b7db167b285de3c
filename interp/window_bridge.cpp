// The bridge interface's holder and the headless bridge.
#include "interp/window_bridge.h"

#include "interp/run_state.h"
#include "interp/run_timer.h"
#include "platform/interrupt.h"
#include "platform/thread.h"
#include "runtime/program_exit.h"

namespace tv::interp {

namespace {
WindowBridge* g_bridge = nullptr;

void interpreter_thread_main(void*) { run_state_loop(); }
}  // namespace

void set_window_bridge(WindowBridge* bridge) { g_bridge = bridge; }
WindowBridge* window_bridge() { return g_bridge; }

uint32_t HeadlessBridge::send_to_window_thread(uint32_t, uint64_t, uint64_t) {
  return 0;  // no window: every request is answered at once
}

bool HeadlessBridge::on_window_thread() const { return false; }

int HeadlessBridge::run() {
  // The run timer (maximum run time, the published place, "$" commands)
  // starts before the interpreter thread, so that its shutdown step is in
  // place before any end of the process; that step stops it first, before
  // anything it may touch is closed. It keeps the break key away from itself.
  if (run_timer_start()) (void)runtime::add_shutdown_step(runtime::ShutdownStage::kDrainWindow, run_timer_stop);
  platform::ThreadHandle thread{};
  if (platform::thread_start(interpreter_thread_main, nullptr, &thread) != 0) return 1;
  // The break key must reach the interpreter thread, which may wait in a console read.
  platform::block_interrupt_in_calling_thread();
  // The process ends on the interpreter thread (program$exit); the join only
  // keeps this thread from ending first.
  platform::thread_join(&thread);
  return runtime::program_exit_status();
}

}  // namespace tv::interp
