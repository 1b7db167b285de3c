// The windowed bridge and the application object: the main thread becomes the
// window thread (the toolkit's event loop), the interpreter thread starts on
// the first idle call, and every request of the interpreter thread is handed
// to the main frame through the toolkit's thread-safe event queue.
//
// Requests come in three kinds (window_bridge.h's kWaitedMessages are the
// waited ones):
//  - waited: queued, then the interpreter thread waits until the handler (or
//    whoever finishes the request later, such as a dialog) calls reply();
//  - posted: queued and answered 0 at once. The screen requests among them
//    (7046, 7049, 7050, 7057, 7110) are coalesced: while one of a number is
//    still queued, a second one only merges its flags into it, so a program
//    printing fast is painted at the toolkit's pace;
//  - sent: queued, and the interpreter thread waits for the handler's result.
// Once the window side has gone (the frame closed), every request is answered
// 0 at once, so the interpreter thread can never wait for a window that is gone.
//
// The end of the process: program$exit on the interpreter thread closes the
// frame through the exit hook (the window thread leaves its event loop and
// parks), then exits. Closing the window, SIGTERM and SIGHUP break the running
// program with its exit-on-stop word set (request$break), so the interpreter
// thread ends the process through the same orderly path.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "channels/console_channel.h"
#include "console/console_window_io.h"
#include "console/immediate_mode.h"
#include "common/app_support.h"
#include "console/menu_run.h"
#include "console/status_area.h"
#include "gui/balloon_messages.h"
#include "gui/components.h"
#include "gui/console_colors.h"
#include "gui/display_probe.h"
#include "gui/frame_commands.h"
#include "gui/main_frame.h"
#include "gui/shell_requests.h"
#include "gui/window_shell.h"
#include "interp/command_line.h"
#include "interp/console_handlers.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "interp/run_timer.h"
#include "interp/startup_steps.h"
#include "interp/status_table.h"
#include "interp/window_bridge.h"
#include "platform/interrupt.h"
#include "platform/thread.h"
#include "runtime/console_output.h"
#include "runtime/program_exit.h"
#include "runtime/services.h"
#include "runtime/window_requests.h"

namespace tv::gui {

namespace {

bool is_waited(uint32_t message) {
  for (uint32_t m : interp::kWaitedMessages)
    if (m == message) return true;
  return false;
}

bool is_posted(uint32_t message) {
  switch (message) {
    case 7030: case 7031: case 7046: case 7047: case 7049: case 7050: case 7055: case 7056:
    case 7057: case 7060: case 7062: case 7090: case 7110: case 7116:
      return true;
    default:
      return false;
  }
}

// The coalesced requests: their slot in `Coalesced::pending`.
int coalesce_slot(uint32_t message) {
  switch (message) {
    case 7046: return 0;
    case 7049: return 1;
    case 7050: return 2;
    case 7057: return 3;
    case 7110: return 4;
    default: return -1;
  }
}

class WxBridge final : public interp::WindowBridge {
 public:
  uint32_t send_to_window_thread(uint32_t message, uint64_t wparam, uint64_t lparam) override;
  bool on_window_thread() const override { return std::this_thread::get_id() == window_thread_; }
  int run() override;

  // The waited request is finished (CTRVMainFrame::reply).
  void reply() {
    std::lock_guard<std::mutex> hold(mutex_);
    reply_pending_ = false;
    cv_.notify_all();
  }
  // The window side is gone: every wait ends and later requests answer 0.
  void window_gone() {
    std::lock_guard<std::mutex> hold(mutex_);
    gone_ = true;
    reply_pending_ = false;
    cv_.notify_all();
  }
  bool gone() {
    std::lock_guard<std::mutex> hold(mutex_);
    return gone_;
  }
  // Runs a coalesced request that was queued (window thread).
  void run_coalesced(int slot);
  void start_interpreter();
  bool interpreter_started() const { return interpreter_started_; }
  // The interpreter thread's program$exit: closes the frame, then waits (at
  // most 500 ms) until the window thread has left its event loop.
  void close_from_interpreter();
  // The window thread after its event loop: parks for good when the process
  // is ending on another thread.
  void after_event_loop();

 private:
  std::thread::id window_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable cv_;
  bool gone_ = false;
  bool reply_pending_ = false;
  bool loop_left_ = false;
  std::atomic<bool> exit_underway_{false};
  bool interpreter_started_ = false;
  // Per coalesced slot: whether one is queued, and its merged parameters.
  struct {
    bool queued = false;
    uint64_t wparam = 0, lparam = 0;
  } pending_[5];
  std::mutex pending_mutex_;
};

WxBridge g_bridge;

// The self-pipe of SIGTERM and SIGHUP: the handler writes the signal number,
// a watcher thread hands it to the window thread.
int g_signal_pipe[2] = {-1, -1};

void on_end_signal(int sig) {
  const unsigned char b = static_cast<unsigned char>(sig);
  if (g_signal_pipe[1] >= 0) (void)!write(g_signal_pipe[1], &b, 1);
}

void signal_watcher() {
  unsigned char b = 0;
  while (read(g_signal_pipe[0], &b, 1) == 1) {
    if (wxTheApp != nullptr) {
      wxTheApp->CallAfter([] {
        if (CTRVMainFrame* f = main_frame()) f->Close(false);
      });
    }
  }
}

void install_end_signals() {
  if (pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  (void)sigaction(SIGTERM, &sa, nullptr);
  struct sigaction old;
  // A hang-up that the process was told to ignore (nohup) stays ignored.
  if (sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) (void)sigaction(SIGHUP, &sa, nullptr);
  std::thread(signal_watcher).detach();
}

class CTRVApp final : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override {
    g_bridge.window_gone();
    return 0;
  }

 private:
  void OnIdle(wxIdleEvent& event);
};

bool CTRVApp::OnInit() {
  SetAppName("tv4gl");
  colors$load(common::app_texts().user_settings_path);  // LoadColors
  auto* frame = new CTRVMainFrame();
  SetTopWindow(frame);
  Bind(wxEVT_IDLE, &CTRVApp::OnIdle, this);
  return true;
}

void CTRVApp::OnIdle(wxIdleEvent& event) {
  event.Skip();
  if (!g_bridge.interpreter_started()) {
    g_bridge.start_interpreter();
    if (CTRVMainFrame* f = main_frame()) f->SetFocus();
  }
}

void interpreter_thread_main(void*) { interp::run_state_loop(); }

// The runtime's message line: the status's text and its argument, as an
// error on the frame's message line.
void message_line_sink(int code, std::string_view argument) {
  std::string text(interp::status_text(code));
  if (!argument.empty()) text += " -- " + std::string(argument);
  post_message_line(1, text);
}

uint32_t WxBridge::send_to_window_thread(uint32_t message, uint64_t wparam, uint64_t lparam) {
  if (on_window_thread()) {
    CTRVMainFrame* f = main_frame();
    return f != nullptr ? f->dispatch(message, wparam, lparam) : 0;
  }
  if (gone() || wxTheApp == nullptr) return 0;
  const int slot = coalesce_slot(message);
  if (slot >= 0) {
    std::lock_guard<std::mutex> hold(pending_mutex_);
    auto& p = pending_[slot];
    if (p.queued) {
      // 7050 and 7049 merge their flags; the others carry nothing to merge.
      p.wparam |= wparam;
      p.lparam |= lparam;
      return 0;
    }
    p.queued = true;
    p.wparam = wparam;
    p.lparam = lparam;
    wxTheApp->CallAfter([this, slot] { run_coalesced(slot); });
    return 0;
  }
  if (is_posted(message)) {
    wxTheApp->CallAfter([message, wparam, lparam] {
      if (CTRVMainFrame* f = main_frame()) (void)f->dispatch(message, wparam, lparam);
    });
    return 0;
  }
  if (is_waited(message)) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      reply_pending_ = true;
    }
    wxTheApp->CallAfter([message, wparam, lparam] {
      if (CTRVMainFrame* f = main_frame()) {
        (void)f->dispatch(message, wparam, lparam);
      } else {
        CTRVMainFrame::reply();
      }
    });
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait(hold, [this] { return !reply_pending_ || gone_; });
    return 0;
  }
  // Sent: the handler's result.
  struct Call {
    uint32_t result = 0;
    bool done = false;
  };
  auto call = std::make_shared<Call>();
  wxTheApp->CallAfter([this, call, message, wparam, lparam] {
    CTRVMainFrame* f = main_frame();
    const uint32_t r = f != nullptr ? f->dispatch(message, wparam, lparam) : 0;
    std::lock_guard<std::mutex> hold(mutex_);
    call->result = r;
    call->done = true;
    cv_.notify_all();
  });
  std::unique_lock<std::mutex> hold(mutex_);
  cv_.wait(hold, [this, &call] { return call->done || gone_; });
  return call->done ? call->result : 0;
}

void WxBridge::run_coalesced(int slot) {
  uint64_t w = 0, l = 0;
  {
    std::lock_guard<std::mutex> hold(pending_mutex_);
    w = pending_[slot].wparam;
    l = pending_[slot].lparam;
    pending_[slot].queued = false;
  }
  static constexpr uint32_t kMessages[5] = {7046, 7049, 7050, 7057, 7110};
  if (CTRVMainFrame* f = main_frame()) (void)f->dispatch(kMessages[slot], w, l);
}

void WxBridge::start_interpreter() {
  interpreter_started_ = true;
  platform::ThreadHandle thread{};
  if (platform::thread_start(interpreter_thread_main, nullptr, &thread) != 0) {
    runtime::program$exit(1);
    return;
  }
  (void)platform::thread_detach(&thread);
}

void WxBridge::close_from_interpreter() {
  exit_underway_.store(true);
  if (on_window_thread()) {
    if (CTRVMainFrame* f = main_frame()) f->Destroy();
    window_gone();
    return;
  }
  if (wxTheApp != nullptr && !gone()) {
    wxTheApp->CallAfter([] {
      if (CTRVMainFrame* f = main_frame()) f->Destroy();
      if (wxTheApp != nullptr) wxTheApp->ExitMainLoop();
    });
  }
  std::unique_lock<std::mutex> hold(mutex_);
  cv_.wait_for(hold, std::chrono::milliseconds(500), [this] { return loop_left_; });
}

void WxBridge::after_event_loop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    loop_left_ = true;
    gone_ = true;
    reply_pending_ = false;
    cv_.notify_all();
  }
  // The interpreter thread is ending the process (its exit handlers run now);
  // this thread must not return into the toolkit's clean-up or end main.
  if (exit_underway_.load()) {
    for (;;) pause();
  }
}

int WxBridge::run() {
  // The toolkit sees no arguments of the program's own: they are tv4gl's.
  static char arg0[] = "tv4gl";
  static char* args[] = {arg0, nullptr};
  int argc = 1;
  wxApp::SetInstance(new CTRVApp);
  // A display that does not answer, or that the toolkit cannot open, leaves
  // the run to the caller, which goes on headless.
  {
    DisplayHold hold;  // keeps an X server from resetting while the toolkit connects
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((wayland == nullptr || *wayland == '\0') && !hold.open()) return -1;
    if (!wxEntryStart(argc, args)) return -1;
  }
  window_thread_ = std::this_thread::get_id();
  // The settings file the colours (CTRVApp::OnInit) and the fonts are read from.
  if (common::app_texts().user_settings_path.empty()) (void)common::prepare_user_ini();
  channels::console$set_has_window(true);
  console::menu$set_window(true);  // INPUT MENU and SET WINDOW: MENU show their windows
  runtime::set_message_line_sink(message_line_sink);
  interp::set_message_line_out(
      [](std::string_view text, bool error, bool timed) { post_message_line(error ? 1 : 0, text, timed ? 1 : 0); });
  runtime::window_request_hooks().show_error_balloon = balloon$post_error;  // the runtime's error balloons
  // The ">>> " prompt of immediate mode is edited in the console view: keys
  // from the window, the line on the screen array, messages on the message line.
  console::console$window_io().set_hooks(
      {[] {
         if (wxTheApp != nullptr) wxTheApp->CallAfter([] { wxBell(); });
       },
       [](std::string_view text) { post_message_line(text.empty() ? 0 : 1, text); }});
  runtime::set_console_sink(console::console$window_text);  // error reports on the console
  // A break (Alt+B, the close box) ends a console read that waits for keys.
  interp::set_push_return_hook(channels::console$push_return);
  // A Trace chosen while the prompt waited holds for the line just typed.
  interp::set_window_line_reader([](std::string& line) {
    const int rc = console::immediate$read_line(console::console$window_io(), line);
    trace$apply_pending();
    return rc;
  });
  textwindow$install_device();
  console::trace$use_window(true);  // the program trace in its text window
  interp::run_loop_hooks().window_commands = trace$apply_pending;  // the Trace command
  runtime::ExitHooks exit = runtime::exit_hooks();
  exit.main_frame_exists = [] { return main_frame() != nullptr; };
  exit.close_main_frame = [] { g_bridge.close_from_interpreter(); };
  runtime::set_exit_hooks(exit);
  // The run timer starts before the interpreter thread, as the headless
  // bridge does; its shutdown step stops it first.
  if (interp::run_timer_start())
    (void)runtime::add_shutdown_step(runtime::ShutdownStage::kDrainWindow, interp::run_timer_stop);
  install_end_signals();
  // The break key must reach the interpreter thread, which may wait in a console read.
  platform::block_interrupt_in_calling_thread();
  if (wxTheApp->CallOnInit()) {
    (void)wxTheApp->OnRun();
  }
  after_event_loop();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return runtime::program_exit_status();
}

}  // namespace

interp::WindowBridge* window_bridge() { return &g_bridge; }

void post_message_line(int kind, std::string_view text, int seconds, int hold) {
  auto* request = new MessageLineRequest;
  request->kind = kind;
  request->seconds = seconds;
  request->hold = hold;
  request->text.assign(text.data(), text.size());
  if (g_bridge.on_window_thread()) {
    if (CTRVMainFrame* f = main_frame()) {
      (void)f->dispatch(7040, 0, reinterpret_cast<uint64_t>(request));
      return;
    }
  } else if (!g_bridge.gone() && wxTheApp != nullptr) {
    wxTheApp->CallAfter([request] {
      if (CTRVMainFrame* f = main_frame()) {
        (void)f->dispatch(7041, 0, reinterpret_cast<uint64_t>(request));
      } else {
        delete request;
      }
    });
    return;
  }
  delete request;
}

void CTRVMainFrame::reply() { g_bridge.reply(); }

}  // namespace tv::gui
