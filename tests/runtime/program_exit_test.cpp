// The two ends, each run in a child process: program$exit's order of steps, its
// exit status and its re-entry rule; sys$fail_status's message and its end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/descriptor.h"
#include "runtime/program_exit.h"
#include "runtime/services.h"
#include "runtime/sys_fail.h"

namespace tv::runtime {
namespace {

// Every step writes its name to the standard error stream, which the death-test
// machinery matches against the expected order.
void say(const char* what) {
  std::fputs(what, stderr);
  std::fputc(' ', stderr);
  std::fflush(stderr);
}

bool script_mode_on() { return true; }
void close_output() { say("close-output"); }
bool frame_exists() { return true; }
void close_frame() { say("close-frame"); }

void install_exit_trace() {
  ExitHooks h;
  h.script_mode = script_mode_on;
  h.close_program_output_file = close_output;
  h.main_frame_exists = frame_exists;
  h.close_main_frame = close_frame;
  set_exit_hooks(h);
  // Added out of stage order on purpose: the stages decide the order.
  add_shutdown_step(ShutdownStage::kEndOfRun, [] { say("end-of-run"); });
  add_shutdown_step(ShutdownStage::kCloseChannels, [] { say("close-channels"); });
  add_shutdown_step(ShutdownStage::kDrainWindow, [] { say("drain"); });
  add_shutdown_step(ShutdownStage::kKillPass, [] { say("kill-pass"); });
  add_shutdown_step(ShutdownStage::kCloseChannels, [] { say("close-channels-2"); });
  add_shutdown_step(ShutdownStage::kStopMongo, [] { say("stop-mongo"); });
  add_shutdown_step(ShutdownStage::kDebuggerLink, [] { say("debugger"); });
}

TEST(ProgramExitDeathTest, RunsStepsInOrderAndExitsWithCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        install_exit_trace();
        std::fputs("pending output", stdout);  // flushed before the end in script mode
        program$exit(3);
        say("not-reached");
      },
      ::testing::ExitedWithCode(3),
      "^close-output drain debugger kill-pass close-channels close-channels-2 stop-mongo end-of-run close-frame $");
}

TEST(ProgramExitDeathTest, SecondExitReturnsAndFirstCodeStands) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        add_shutdown_step(ShutdownStage::kCloseChannels, [] {
          program$exit(9);  // an exit during the shutdown returns at once
          say(program_exit_status() == 5 ? "status-5" : "status-wrong");
        });
        program$exit(5);
      },
      ::testing::ExitedWithCode(5), "^status-5 $");
}

TEST(ProgramExitDeathTest, ExitCodeSeenByTheShellIsItsLowByte) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(program$exit(0x1FF), ::testing::ExitedWithCode(0xFF), "");
  EXPECT_EXIT(program$exit(0), ::testing::ExitedWithCode(0), "");
}

void fixed_status_text(DESC_S* out, int status) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "Status text for !SL %d", status);
  (void)str$copy_text(out, n, buf);
}
void message_line(const DESC_S* text, int kind, bool error) {
  std::fprintf(stderr, "[line kind=%d error=%d: %.*s] ", kind, int(error), int(text->length), text->text);
}
void debug_sink(std::string_view text) {
  std::fprintf(stderr, "[debug: %.*s] ", int(text.size()), text.data());
}
void refresh() { say("refresh"); }

TEST(SysFailStatusDeathTest, ShowsTheMessageThenFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        set_fail_pause_ms(0);
        ExitHooks h;
        h.status_text = fixed_status_text;
        h.message_line_out = message_line;
        h.screen_refresh = refresh;
        set_exit_hooks(h);
        set_debug_window_sink(debug_sink);
        sys$fail_status(217);
      },
      // The text is an FAO control string printed without arguments (!SL reads 0).
      "\\[line kind=4 error=1: Status text for !SL 217\\] \\[debug: Status text for 0 217\\] refresh "
      "Tarvex is forcing a crash in a few seconds due to an internal failure\\.");
}

TEST(SysFailStatusDeathTest, StatusZeroSkipsTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        set_fail_pause_ms(0);
        ExitHooks h;
        h.status_text = fixed_status_text;
        h.message_line_out = message_line;
        h.screen_refresh = refresh;
        set_exit_hooks(h);
        sys$fail_status(0);
      },
      "^refresh Tarvex is forcing a crash");
}

TEST(SysFailStatusDeathTest, FailureDuringTheFailureGoesStraightToTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        set_fail_pause_ms(0);
        ExitHooks h;
        h.screen_refresh = [] {
          say("first-refresh");
          sys$fail_status(5);  // fails while failing: no second message
        };
        set_exit_hooks(h);
        sys$fail_status(0);
      },
      "^first-refresh Tarvex is forcing a crash");
}

TEST(ShutdownSteps, RuntimeShutdownReturnsAndRejectsBadSteps) {
  EXPECT_FALSE(add_shutdown_step(ShutdownStage(99), [] {}));
  EXPECT_FALSE(add_shutdown_step(ShutdownStage::kDrainWindow, nullptr));
  runtime$shutdown();  // with no steps (or whatever other tests added) it returns
  SUCCEED();
}

}  // namespace
}  // namespace tv::runtime
