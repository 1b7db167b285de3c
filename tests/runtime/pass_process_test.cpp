// PASS services: exit codes into the integer word, time-outs (-1), "$" forms,
// a first word resolved as a file specification ("@" relative to the default
// directory), and the desktop forms that a headless run cannot serve.
#include "runtime/pass_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/clock.h"
#include "platform/dir.h"
#include "runtime/filespec.h"
#include "runtime/signal_error.h"
#include "runtime/system_results.h"

namespace tv::runtime {
namespace {

class PassProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    pass_settings().headless = true;
    pass_status() = 0;
    integer_word() = 0;
  }
};

TEST_F(PassProcess, WaitedCommandsLeaveTheirExitCode) {
  struct Case {
    const char* command;
    int64_t code;
  } cases[] = {
      {"sh -c 'exit 9'", 9},       // started directly
      {"exit 5", 5},               // a shell built-in: the direct start fails
      {"true | false", 1},         // a pipe goes to the shell
      {"$ sh -c 'exit 6'", 6},     // one "$": an ordinary waited command
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    pass$command(c.command, 1, false, 0);
    EXPECT_EQ(integer_word(), c.code);
    EXPECT_EQ(pass_status(), 0);
  }
}

TEST_F(PassProcess, ATimeOutEndsTheChildAndLeavesMinusOne) {
  const uint64_t start = platform::tick_ms();
  pass$command("sleep 10", 1, false, 1);
  EXPECT_EQ(integer_word(), -1);
  EXPECT_LT(platform::tick_ms() - start, 4000u);
}

TEST_F(PassProcess, EmptyCommandChangesNothing) {
  pass_status() = 17;
  integer_word() = 23;
  pass$command("", 1, false, 0);
  EXPECT_EQ(pass_status(), 17);
  EXPECT_EQ(integer_word(), 23);
}

TEST_F(PassProcess, HeadlessDesktopFormsSetMinusOne) {
  pass$command("$", 0, true, 0);  // mode 0 with a dollar: the command prompt
  EXPECT_EQ(pass_status(), -1);
  pass_status() = 0;
  shell_open_document("http://example.com/");
  EXPECT_EQ(pass_status(), -1);
  pass_status() = 0;
  shell_print_document("report.txt");
  EXPECT_EQ(pass_status(), -1);
}

// HELP hands the documentation page to the browser as its one argument; the
// stub opener writes what it got into a FIFO the test reads (the opener is
// not waited for). An opener that cannot be started is 356.
TEST_F(PassProcess, HelpOpensTheDocumentationPageInTheBrowser) {
  const std::string dir = "/tmp/tv_pass_help_" + std::to_string(getpid());
  ASSERT_EQ(platform::dir_create(dir.c_str(), false), 0);
  const std::string fifo = dir + "/seen", opener = dir + "/browser";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    std::ofstream script(opener);
    script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" >'" << fifo << "'\n";
  }
  ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
  PassSettings saved = pass_settings();
  pass_settings().headless = false;
  pass_settings().opener = opener;
  pass_settings().help_page = "file:///docs/a page; rm -rf x.html";
  EXPECT_EQ(open_help_in_browser(), 0);
  EXPECT_EQ(pass_status(), 0);
  std::ifstream seen(fifo);  // blocks until the opener writes
  std::string got((std::istreambuf_iterator<char>(seen)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "1|file:///docs/a page; rm -rf x.html");
  pass_settings().opener = dir + "/no_such_browser";
  try {
    (void)open_help_in_browser();
    ADD_FAILURE() << "no browser: 356 expected";
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), 356);
  }
  pass_settings() = saved;
  pass_settings().headless = true;
  EXPECT_EQ(open_help_in_browser(), 0);  // headless: nothing is opened
  EXPECT_EQ(pass_status(), -1);
  std::remove(fifo.c_str());
  std::remove(opener.c_str());
  ::rmdir(dir.c_str());
}

TEST_F(PassProcess, AtSignFirstWordIsTakenFromTheDefaultDirectory) {
  const std::string dir = "/tmp/tv_pass_process_" + std::to_string(getpid());
  ASSERT_EQ(platform::dir_create(dir.c_str(), false), 0);
  {
    std::ofstream script(dir + "/mark.sh");
    script << "#!/bin/sh\ntouch \"$1\"\nexit 4\n";
  }
  ASSERT_EQ(::chmod((dir + "/mark.sh").c_str(), 0700), 0);
  const std::string saved = default_directory();
  set$default$directory(dir + "/");
  pass$command("@mark.sh " + dir + "/marker", 1, false, 0);
  set$default$directory(saved);
  EXPECT_EQ(integer_word(), 4);
  EXPECT_EQ(::access((dir + "/marker").c_str(), F_OK), 0);
  std::remove((dir + "/marker").c_str());
  std::remove((dir + "/mark.sh").c_str());
  (void)platform::dir_remove(dir.c_str());
}

TEST_F(PassProcess, DetachedStartsReportWhetherTheyStarted) {
  EXPECT_EQ(process$start_detached("true"), 1);
  EXPECT_EQ(process$start_detached(std::string(600, 'x')), 0);  // over 511 characters
}

}  // namespace
}  // namespace tv::runtime
