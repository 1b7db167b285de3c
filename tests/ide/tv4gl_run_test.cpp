// Handing a program to tv4gl and reading its results: the result file's
// rules, the outcome of a run, the Build pane's marking and jumps, the
// argument vector, the deployment password's way to the child, and the real
// tv4gl's result files read back.
#include "ide/workbench/tv4gl_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/registry.h"
#include "platform/child_process.h"
#include "runtime/clean_build.h"
#include "runtime/symbols.h"
#include "test_support.h"

namespace tv::ide {
namespace {

struct ResultCase {
  const char* name;
  std::string contents;
  std::string text;
  bool failure;
};

TEST(ResultFile, ReadsEachLineByItsTag) {
  const std::vector<ResultCase> cases = {
      {"empty file", "", "", false},
      {"comments and info only", "! a comment\n$info |Build of x \n!\n\n$info | **** Clean build ****\r\n",
       "Build of x \r\n **** Clean build ****\r\n", false},
      {"info without a bar is ignored", "$info\n$error\n", "", false},
      {"info with only a bar", "$info |\n", "\r\n", false},
      {"tag trimmed, rest kept", "  $info  |  two blanks  \n", "  two blanks  \r\n", false},
      {"project error fails", "$project_error |no main file\n", "no main file\r\n", true},
      {"unknown tags ignored", "$warning |x\n$status = RUN\n", "", false},
      {"two errors, one file", "$error |a.tvsrc |3 |2 | one\n$error |a.tvsrc |4 |1 | two\n",
       "File: a.tvsrc\r\n    (line 3, column 2):  one\r\n    (line 4, column 1):  two\r\n", true},
      {"another file between",
       "$error |a.tvsrc |1 |1 | x\n$error |b.tvinc |2 |2 | y\n$error |a.tvsrc |3 |3 | z\n",
       "File: a.tvsrc\r\n    (line 1, column 1):  x\r\nFile: b.tvinc\r\n    (line 2, column 2):  y\r\n"
       "File: a.tvsrc\r\n    (line 3, column 3):  z\r\n",
       true},
      {"empty file name first", "$error | |5 |6 | m\n", "    (line 5, column 6):  m\r\n", true},
      {"empty file name after a named one", "$error |a |1 |1 | m\n$error | |2 |2 | n\n",
       "File: a\r\n    (line 1, column 1):  m\r\nFile: \r\n    (line 2, column 2):  n\r\n", true},
      {"names compared with case", "$error |A.tvsrc |1 |1 | m\n$error |a.tvsrc |1 |1 | m\n",
       "File: A.tvsrc\r\n    (line 1, column 1):  m\r\nFile: a.tvsrc\r\n    (line 1, column 1):  m\r\n", true},
      {"file field without a blank", "$error |x.tvsrc|7 |1 | m\n", "File: x.tvsrc\r\n    (line 7, column 1):  m\r\n",
       true},
      {"trailing CRs stripped", "$info |Errors (1) in x  28-DEC-2026\r\r\n$error |f |1 |2 | m\r\n",
       "Errors (1) in x  28-DEC-2026\r\nFile: f\r\n    (line 1, column 2):  m\r\n", true},
      {"last line without a line end", "$info |end", "end\r\n", false},
      {"a truncated error line", "$error |f", "File: f\r\n    (line , column ): \r\n", true},
  };
  for (const ResultCase& c : cases) {
    const BuildResults r = read_build_results(c.contents);
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.failure, c.failure) << c.name;
  }
}

TEST(ResultFile, AFileThatCannotBeReadShowsNothing) {
  BuildResults r;
  r.text = "stale";
  EXPECT_FALSE(read_build_results_file("/nonexistent/result.txt", &r));
  EXPECT_EQ(r.text, "");
  EXPECT_FALSE(r.failure);
}

TEST(RunOutcome, ASignalOrASilentFailureIsNeverSuccess) {
  struct Case {
    const char* contents;
    RunEnd end;
    bool success;
    const char* added;  // the line appended to the text, "" for none
  };
  const Case cases[] = {
      {"$info | **** Clean build ****\r\n", {false, 0}, true, ""},
      {"", {false, 0}, true, ""},  // an empty (or unreadable) file of a run that ended well
      {"$info | **** Clean build ****\r\n", {true, 11}, false, "TV4GL was ended by signal 11.\r\n"},
      {"", {true, 9}, false, "TV4GL was ended by signal 9.\r\n"},
      {"$info |Build of x \n", {false, 2}, false, "TV4GL ended with status 2 and reported no error.\r\n"},
      {"$error |f |1 |1 | m\n", {false, 1}, false, ""},  // the errors explain the status
      {"$project_error |p\n", {false, 0}, false, ""},
  };
  for (const Case& c : cases) {
    BuildResults r = read_build_results(c.contents);
    const std::string before = r.text;
    EXPECT_EQ(settle_run_outcome(c.end, &r), c.success) << c.contents << " " << c.end.code;
    EXPECT_EQ(r.failure, !c.success);
    EXPECT_EQ(r.text, before + c.added);
  }
}

TEST(BuildPane, MarksErrorAndCleanBuildLines) {
  const std::pair<const char*, PaneMark> cases[] = {
      {"    (line 3, column 2):  An expression is missing", PaneMark::kError},
      {"(LINE 1, column 1): x", PaneMark::kError},
      {"Errors (2) in /tmp/x.tvsrc  28-DEC-2026 05:43", PaneMark::kError},
      {"\terrors (1) in x", PaneMark::kError},
      {" **** Clean build ****", PaneMark::kSuccess},  // validate and build
      {" *** Clean build ***", PaneMark::kSuccess},    // run
      {"clean BUILD", PaneMark::kSuccess},
      {"File: /tmp/x.tvsrc", PaneMark::kNone},
      {"Build of /tmp/x.tvsrc ", PaneMark::kNone},
      {"Generated 0K pcodes from 4 lines (400/sec).", PaneMark::kNone},
      {" **** Clean", PaneMark::kNone},
      {"", PaneMark::kNone},
  };
  for (const auto& [line, mark] : cases) EXPECT_EQ(build_pane_mark(line), mark) << line;
}

TEST(BuildPane, TheCleanBuildRuleMatchesWhatTv4glWrites) {
  // The reader's rule and the writer's texts live in one place.
  for (std::string_view written : {runtime::kCleanBuildLine, runtime::kCleanBuildRunLine}) {
    const BuildResults r = read_build_results(written);
    EXPECT_FALSE(r.failure);
    EXPECT_EQ(build_pane_mark(r.text), PaneMark::kSuccess) << r.text;
  }
}

TEST(BuildPane, JumpsFromAResultLineToItsFileLineAndColumn) {
  const std::vector<std::string> pane = {
      "Build of /src/main.tvsrc ",                      // 0
      "File: /src/main.tvsrc",                          // 1
      "    (line 3, column 2):  An expression",         // 2
      "    (line 0, column 0):  first line",            // 3
      "file: part",                                     // 4: no extension
      "    (line 12, column 40):  x",                   // 5
      "FILE: /a.d/inc",                                 // 6: a dot only in a folder
      "    (line x, column -3):  not numbers",          // 7
      "    (line 7)",                                   // 8: no column piece
      "    (",                                          // 9: too short
      "   (line 1, column 1): three blanks",            // 10
      "Generated 0K pcodes",                            // 11
      "File: .profile",                                 // 12
      "    (line 2147483648, column 5): huge\r\n",      // 13
  };
  struct Case {
    size_t clicked;
    bool found;
    std::string file;
    int32_t line, column;
  };
  const Case cases[] = {
      {2, true, "/src/main.tvsrc", 2, 1},  {3, true, "/src/main.tvsrc", 0, 0}, {5, true, "part.tvinc", 11, 39},
      {7, true, "/a.d/inc.tvinc", 0, 0},   {8, true, "/a.d/inc.tvinc", 6, 0},  {9, false, "", 0, 0},
      {10, false, "", 0, 0},               {11, false, "", 0, 0},              {1, false, "", 0, 0},
      {13, true, ".profile.tvinc", INT32_MAX - 1, 4},                          {99, false, "", 0, 0},
  };
  for (const Case& c : cases) {
    ResultJump j;
    ASSERT_EQ(parse_result_jump(pane, c.clicked, &j), c.found) << c.clicked;
    if (!c.found) continue;
    EXPECT_EQ(j.file, c.file) << c.clicked;
    EXPECT_EQ(j.line, c.line) << c.clicked;
    EXPECT_EQ(j.column, c.column) << c.clicked;
  }
  // No "File: " line above: nothing to jump to.
  ResultJump j;
  EXPECT_FALSE(parse_result_jump({"    (line 3, column 2): x"}, 0, &j));
}

TEST(RunCommand, IsAnArgumentVectorWithTheTv4glBesideTvdev) {
  EXPECT_EQ(tv4gl_beside("/opt/tarvex/bin/"), "/opt/tarvex/bin/tv4gl");
  EXPECT_EQ(tv4gl_beside("/opt/tarvex/bin"), "/opt/tarvex/bin/tv4gl");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(tv4gl_path(), self.substr(0, self.rfind('/') + 1) + "tv4gl");
  const std::vector<std::string> want = {"/opt/t v/tv4gl", "/TVDEV", "/BUILD", "/VALIDATE",
                                         "/src/my \"odd\" 'prog'.tvsrc", "/tmp/tv4gl_build1_0000ABCD.tmp"};
  EXPECT_EQ(tv4gl_arguments("/opt/t v/tv4gl", kVerbValidate, want[4], want[5]), want);
  EXPECT_EQ(tv4gl_arguments("t", kVerbRun, "m", "r")[3], "/RUN");
  EXPECT_EQ(tv4gl_arguments("t", kVerbBuild, "m", "r")[3], "/BUILD");
}

// The registry of logical names in a scratch configuration folder.
class DeployPassword : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old, had_ = true;
    ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_) ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("DEPLOY$PASSWORD");
  }
  static bool logical_defined() {
    std::string value;
    return console::registry_get_text(runtime::logical$registry_path(kDeployPasswordName), &value) == 0;
  }
  // The fake child: prints its environment; the lines naming the password.
  static std::vector<std::string> child_sees(const std::vector<std::string>& environment) {
    int fds[2];
    EXPECT_EQ(platform::pipe_create(fds), 0);
    platform::ChildStart s;
    s.argv = {"/usr/bin/env"};
    s.own_environment = true;
    s.environment = environment;
    s.stdout_fd = fds[1];
    s.null_stdin = true;
    int32_t pid = 0;
    EXPECT_EQ(platform::child_spawn(s, &pid), 0);
    platform::fd_close(fds[1]);
    std::string out;
    char buf[4096];
    while (platform::fd_wait_readable(fds[0], 5000) > 0) {
      const int64_t n = platform::fd_read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    platform::fd_close(fds[0]);
    int32_t code = -1;
    EXPECT_EQ(platform::child_wait(pid, -1, &code), 1);
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
      const size_t lf = out.find('\n', at);
      const std::string line = out.substr(at, lf - at);
      if (line.rfind("DEPLOY$PASSWORD", 0) == 0) lines.push_back(line);
      at = lf == std::string::npos ? out.size() : lf + 1;
    }
    return lines;
  }
  testing::ScratchDir dir_;
  std::string saved_;
  bool had_ = false;
};

TEST_F(DeployPassword, GoesToTheChildsEnvironmentOnlyAndNoLogicalIsLeft) {
  // A logical left defined and empty by an earlier session, and a password
  // in this process's own environment.
  int error = 0;
  ASSERT_EQ(console::set_registry_internal(runtime::logical$registry_path(kDeployPasswordName), "", 0, &error), 0);
  ASSERT_TRUE(logical_defined());
  ::setenv("DEPLOY$PASSWORD", "FROMSHELL", 1);

  deploy_password_forget();
  EXPECT_FALSE(logical_defined()) << "deleted, never emptied";

  std::vector<std::string> env;
  std::string refusal;
  ASSERT_TRUE(deploy_environment("se-cret 42", &env, &refusal));
  EXPECT_EQ(child_sees(env), std::vector<std::string>{"DEPLOY$PASSWORD=SECRET42"});
  EXPECT_STREQ(std::getenv("DEPLOY$PASSWORD"), "FROMSHELL") << "this process's environment is untouched";
  EXPECT_FALSE(logical_defined());
  // Everything else of the environment reaches the child.
  EXPECT_NE(std::find(env.begin(), env.end(), "XDG_CONFIG_HOME=" + dir_.path()), env.end());

  // Without a password (the dialog skipped) the build is unprotected, whatever
  // the shell's environment held.
  ASSERT_TRUE(deploy_environment("", &env, &refusal));
  EXPECT_EQ(child_sees(env), std::vector<std::string>{"DEPLOY$PASSWORD="});
  deploy_password_forget();  // after the build: still nothing
  EXPECT_FALSE(logical_defined());
}

TEST_F(DeployPassword, APasswordWithoutLettersOrDigitsIsRefused) {
  for (std::string_view typed : {std::string_view("!!!"), std::string_view("- -"), std::string_view("\x1a" "abc")}) {
    std::vector<std::string> env = {"kept"};
    std::string refusal;
    EXPECT_FALSE(deploy_environment(typed, &env, &refusal)) << typed;
    EXPECT_EQ(refusal, kPasswordRefused);
    EXPECT_EQ(env, std::vector<std::string>{"kept"}) << "no environment for a build that must not start";
  }
  EXPECT_FALSE(logical_defined());
}

#ifdef TV4GL_PATH
// The real tv4gl, started as TVDEV starts it, and its result file read back.
class RealTv4gl : public ::testing::Test {
 protected:
  struct Outcome {
    BuildResults results;
    bool success = false;
    bool readable = false;
  };
  Outcome validate(const std::string& main) {
    const std::string result = dir_.file("result.tmp");
    testing::write_bytes(result, "");
    platform::ChildStart s;
    s.argv = tv4gl_arguments(TV4GL_PATH, kVerbValidate, main, result);
    s.folder = dir_.path();
    s.null_stdin = true;
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    s.stdout_fd = out;
    s.stderr_fd = out;
    int32_t pid = 0;
    Outcome o;
    EXPECT_EQ(platform::child_spawn(s, &pid), 0);
    ::close(out);
    int32_t code = -1;
    EXPECT_EQ(platform::child_wait(pid, 60000, &code), 1);
    o.readable = read_build_results_file(result, &o.results);
    o.success = settle_run_outcome(RunEnd{false, code}, &o.results);
    return o;
  }
  static std::vector<std::string> pane_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
  }
  testing::ScratchDir dir_;
};

// An include's errors name it by its full path in its own case (a name with
// capitals, included in another case than its own would be lost on Linux).
TEST_F(RealTv4gl, ErrorsInTheMainFileAndInAnInclude) {
  testing::write_bytes(dir_.file("Part.tvinc"), "PRINT \"in include\"\nC = (\n");
  testing::write_bytes(dir_.file("main.tvsrc"), "PRINT \"main\"\n%INCLUDE \"Part\"\nD = \n");
  const std::string include = dir_.file("Part.tvinc");
  const std::string main = dir_.file("main.tvsrc");
  const Outcome o = validate(main);
  ASSERT_TRUE(o.readable);
  EXPECT_FALSE(o.success);
  const std::vector<std::string> lines = pane_lines(o.results.text);
  ASSERT_EQ(lines.size(), 7u) << o.results.text;
  const std::string missing = "An expression is missing or must follow a comma or a trailing comma needs to be "
                              "continued with a &";
  EXPECT_EQ(lines[0], "Build of " + main + " ");
  EXPECT_EQ(lines[1], "File: " + include);
  EXPECT_EQ(lines[2], "    (line 2, column 5):  " + missing);
  EXPECT_EQ(lines[3], "File: " + main);
  EXPECT_EQ(lines[4], "    (line 3, column 4):  " + missing);
  // (the rate in brackets is the machine's)
  EXPECT_EQ(lines[5].rfind("Generated 0K pcodes from 5 lines (", 0), 0u) << lines[5];
  EXPECT_EQ(lines[6].rfind("Errors (2) in " + main + "  ", 0), 0u) << lines[6];
  EXPECT_EQ(lines[6].find('\r'), std::string::npos) << "the writer's CR is gone";
  const PaneMark marks[] = {PaneMark::kNone, PaneMark::kNone,  PaneMark::kError, PaneMark::kNone,
                            PaneMark::kError, PaneMark::kNone, PaneMark::kError};
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(build_pane_mark(lines[i]), marks[i]) << lines[i];
  ResultJump j;
  ASSERT_TRUE(parse_result_jump(lines, 4, &j));
  EXPECT_EQ(j.file, main);
  EXPECT_EQ(j.line, 2);
  EXPECT_EQ(j.column, 3);
  ASSERT_TRUE(parse_result_jump(lines, 2, &j));
  EXPECT_EQ(j.file, include);
  EXPECT_EQ(j.line, 1);
  EXPECT_EQ(j.column, 4);
}

TEST_F(RealTv4gl, ACleanProgramIsSuccessAndTurnsGreen) {
  testing::write_bytes(dir_.file("good.tvsrc"), "A = 1\nPRINT A\n");
  const Outcome o = validate(dir_.file("good.tvsrc"));
  ASSERT_TRUE(o.readable);
  EXPECT_TRUE(o.success) << o.results.text;
  const std::vector<std::string> lines = pane_lines(o.results.text);
  ASSERT_EQ(lines.size(), 3u) << o.results.text;
  EXPECT_EQ(lines[2], " **** Clean build ****");
  EXPECT_EQ(build_pane_mark(lines[2]), PaneMark::kSuccess);
}

// Runs a command line through sh with tv4gl as $0; its output and status.
std::string run_shell(const std::string& script, const std::string& folder, int32_t* code) {
  int fds[2];
  EXPECT_EQ(platform::pipe_create(fds), 0);
  platform::ChildStart s;
  s.argv = {"/bin/sh", "-c", script, TV4GL_PATH};
  s.folder = folder;
  s.stdout_fd = fds[1];
  s.null_stdin = true;
  int32_t pid = 0;
  EXPECT_EQ(platform::child_spawn(s, &pid), 0);
  platform::fd_close(fds[1]);
  std::string out;
  char buf[512];
  while (platform::fd_wait_readable(fds[0], 60000) > 0) {
    const int64_t n = platform::fd_read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  platform::fd_close(fds[0]);
  EXPECT_EQ(platform::child_wait(pid, 60000, code), 1);
  return out;
}

TEST_F(RealTv4gl, DeployWithAPasswordWritesARunFileThatAsksForIt) {
  // tv4gl and this test share a scratch registry, where an earlier session
  // left the logical defined and empty.
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
  const std::string logical = runtime::logical$registry_path(kDeployPasswordName);
  int error = 0;
  ASSERT_EQ(console::set_registry_internal(logical, "", 0, &error), 0);

  deploy_password_forget();
  std::vector<std::string> env;
  std::string refusal;
  ASSERT_TRUE(deploy_environment("se-cret", &env, &refusal));
  testing::write_bytes(dir_.file("good.tvsrc"), "A = 1\nPRINT A\n");
  const std::string result = dir_.file("result.tmp");
  testing::write_bytes(result, "");
  platform::ChildStart s;
  s.argv = tv4gl_arguments(TV4GL_PATH, kVerbBuild, dir_.file("good.tvsrc"), result);
  s.folder = dir_.path();
  s.null_stdin = true;
  s.own_environment = true;
  s.environment = env;
  int32_t pid = 0, code = -1;
  ASSERT_EQ(platform::child_spawn(s, &pid), 0);
  ASSERT_EQ(platform::child_wait(pid, 60000, &code), 1);
  BuildResults r;
  ASSERT_TRUE(read_build_results_file(result, &r));
  EXPECT_TRUE(settle_run_outcome(RunEnd{false, code}, &r)) << r.text;
  deploy_password_forget();
  std::string value;
  EXPECT_NE(console::registry_get_text(logical, &value), 0) << "no logical is left";

  // The run file asks for the password: without it the program never runs.
  const std::string refused = run_shell("\"$0\" -batch good.tvrun", dir_.path(), &code);
  EXPECT_NE(code, 0);
  EXPECT_EQ(refused.rfind("Password: ", 0), 0u) << refused;
  EXPECT_EQ(refused.find(" 1 "), std::string::npos) << refused;
  const std::string ran = run_shell("echo SECRET | \"$0\" -batch good.tvrun", dir_.path(), &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ran, "Password: \n 1 \n");
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}
#endif

}  // namespace
}  // namespace tv::ide
