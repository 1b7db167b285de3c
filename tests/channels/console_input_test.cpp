// Console input from standard input (headless runs): lines, continuation with
// "&", the dropped "^W" line, the end of input; input echoed as a transcript.
// The test forks a child whose standard input and output are pipes; the child
// reports through its exit status and its output, never through timing.
#include "channels/channels.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interp/command_line.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"

namespace tv::channels {
namespace {

// Child body: reads console lines until the end of input; prints "[line]" for each.
int child_reads() {
  runtime::set_fail_pause_ms(0);
  interp::run_modes() = interp::RunModes{};
  interp::run_modes().headless = 1;
  channel$init();
  std::vector<std::string> lines;
  runtime::DESC_S target;
  runtime::descriptor_init(&target);
  for (;;) {
    char* p = nullptr;
    if (runtime::str$get_buffer(&target, &p, 200) != 0) return 3;
    int32_t length = 0;
    int st = runtime::lun$read(&length, 0, &target);
    if (st == tv::status::EOFINP) break;
    if (st != 0) return 4;
    lines.emplace_back(target.text, static_cast<size_t>(target.length));
  }
  for (const std::string& l : lines) (void)channel$print_text(0, "[" + l + "]", 2);
  return 0;
}

TEST(ConsoleInput, LinesFromStandardInput) {
  int in_pipe[2], out_pipe[2];
  ASSERT_EQ(::pipe(in_pipe), 0);
  ASSERT_EQ(::pipe(out_pipe), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    ::_exit(child_reads());
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  const std::string input = "one\r\ntwo&\nmore\n^W\nlast";
  ASSERT_EQ(::write(in_pipe[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in_pipe[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  ::close(out_pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The echo of each line (a transcript), then the lines as the program saw them.
  EXPECT_EQ(out, "one\ntwomore\nlast\n[one]\n[twomore]\n[last]\n");
}

}  // namespace
}  // namespace tv::channels
