// How a run command starts tv4gl (the console of a run, the terminal
// fallback, the working folder and standard input) and Deploy's password
// step (the dialog asked or not, refusals, the profile's check box, the
// build's environment, no logical left).
#include "ide/workbench/tv4gl_start.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "console/registry.h"
#include "ide/workbench/deploy.h"
#include "ide/workbench/tv4gl_run.h"
#include "runtime/symbols.h"
#include "test_support.h"
#include "workbench_support.h"

namespace tv::ide {
namespace {

std::vector<std::string> argv_of(std::initializer_list<std::string> words) { return words; }

TEST(Tv4glStart, TheConsoleOfEachVerbAndWhereTheProgramRuns) {
  testing::ScratchDir dir;
  const std::string with_shell = dir.file("tv4gl");
  testing::write_bytes(dir.file(std::string(kTv4glWindowShell)), "");
  const std::string without_shell = "/nowhere/bin/tv4gl";
  struct Case {
    const char* name;
    std::string verb;
    std::string tv4gl;
    std::vector<std::string> environment;
    RunConsole console;
    std::string terminal;   // argv[0] when the run is in a terminal
  };
  const Case cases[] = {
      {"validate", "VALIDATE", with_shell, {"DISPLAY=:1"}, RunConsole::kNone, ""},
      {"build", "BUILD", without_shell, {}, RunConsole::kNone, ""},
      {"run on X", "RUN", with_shell, {"A=1", "DISPLAY=:1"}, RunConsole::kOwnWindow, ""},
      {"run on Wayland", "RUN", with_shell, {"WAYLAND_DISPLAY=wayland-0"}, RunConsole::kOwnWindow, ""},
      {"an empty display", "RUN", with_shell, {"DISPLAY=", "TERMINAL=xterm"}, RunConsole::kTerminal, "xterm"},
      {"no display", "RUN", with_shell, {"PATH=/bin"}, RunConsole::kTerminal, "x-terminal-emulator"},
      {"no window shell", "RUN", without_shell, {"DISPLAY=:1", "TERMINAL="}, RunConsole::kTerminal,
       "x-terminal-emulator"},
      {"a name that only starts with DISPLAY", "RUN", with_shell, {"DISPLAYX=:1"}, RunConsole::kTerminal,
       "x-terminal-emulator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_console(c.verb, c.tv4gl, c.environment), c.console);
    const platform::ChildStart s =
        tv4gl_start(c.verb, c.tv4gl, "/src/my prog/main.tvsrc", "/tmp/r \"1\".tmp", c.environment);
    std::vector<std::string> want =
        argv_of({c.tv4gl, "/TVDEV", "/BUILD", "/" + c.verb, "/src/my prog/main.tvsrc", "/tmp/r \"1\".tmp"});
    if (c.console == RunConsole::kTerminal) want.insert(want.begin(), {c.terminal, "-e"});
    EXPECT_EQ(s.argv, want);
    EXPECT_EQ(s.folder, "/src/my prog");
    EXPECT_TRUE(s.null_stdin) << "tv4gl never reads tvdev's standard input";
    EXPECT_TRUE(s.own_environment);
    EXPECT_EQ(s.environment, c.environment);
  }
  // A source at the root runs there; one without a folder in the current one.
  EXPECT_EQ(tv4gl_start("RUN", with_shell, "/main.tvsrc", "/r", {}).folder, "/");
  EXPECT_EQ(tv4gl_start("RUN", with_shell, "main.tvsrc", "/r", {}).folder, "");
}

#ifdef TV4GL_PATH
// Without a display the program runs inside the terminal emulator: a
// stand-in terminal records its arguments and runs the command after "-e"
// with an answer on its input; the program reads it and writes it into a
// file in the main source's folder, and the result file says clean build.
TEST(Tv4glStart, WithoutADisplayTheProgramRunsInTheTerminal) {
  testing::ScratchDir dir;
  const std::string terminal = dir.file("term");
  testing::write_bytes(terminal,
                       "#!/bin/sh\n"
                       "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/term_args\"\n"
                       "[ \"$1\" = -e ] || exit 9\n"
                       "shift\n"
                       "echo 'typed answer' | \"$@\"\n");
  ASSERT_EQ(::chmod(terminal.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("src").c_str(), 0755), 0);
  const std::string main = dir.file("src/main.tvsrc");
  testing::write_bytes(main, "INPUT PROMPT \"Name? \": N$\nOPEN #1: NAME \"got.txt\", ACCESS OUTPUT\n"
                             "PRINT #1: N$\nCLOSE #1\nend\n");
  const std::string result = dir.file("result.tmp");
  testing::write_bytes(result, "");
  std::vector<std::string> environment;
  for (const std::string& e : process_environment())
    if (e.rfind("DISPLAY=", 0) != 0 && e.rfind("WAYLAND_DISPLAY=", 0) != 0 && e.rfind("TERMINAL=", 0) != 0)
      environment.push_back(e);
  environment.push_back("TERMINAL=" + terminal);
  environment.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
  ASSERT_EQ(run_console(kVerbRun, TV4GL_PATH, environment), RunConsole::kTerminal);
  platform::ChildStart s = tv4gl_start(kVerbRun, TV4GL_PATH, main, result, environment);
  const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  s.stdout_fd = out;
  s.stderr_fd = out;
  int32_t pid = 0, code = -1;
  ASSERT_EQ(platform::child_spawn(s, &pid), 0);
  ::close(out);
  ASSERT_EQ(platform::child_wait(pid, 60000, &code), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(testing::read_bytes(dir.file("term_args")),
            "-e\n" + std::string(TV4GL_PATH) + "\n/TVDEV\n/BUILD\n/RUN\n" + main + "\n" + result + "\n");
  EXPECT_EQ(testing::read_bytes(dir.file("src/got.txt")), "typed answer");
  BuildResults r;
  ASSERT_TRUE(read_build_results_file(result, &r));
  EXPECT_TRUE(settle_run_outcome(RunEnd{false, code}, &r)) << r.text;
  EXPECT_NE(r.text.find("Clean build"), std::string::npos) << r.text;
}
#endif

// The Deployment Password dialog answering from a script.
class ScriptedPrompt final : public DeployPasswordPrompt {
 public:
  struct Answer {
    bool ok;
    std::string typed;
    bool dont_show;
  };
  bool ask(bool dont_show, std::string* typed, bool* dont_show_answer) override {
    asked.push_back(dont_show);
    if (answers.empty()) return false;
    const Answer a = answers.front();
    answers.pop_front();
    *typed = a.typed;
    *dont_show_answer = a.dont_show;
    return a.ok;
  }
  std::deque<Answer> answers;
  std::vector<bool> asked;
};

class DeployStep : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old, had_ = true;
    ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    profile_.set_path(dir_.file("tvdev.ini"));
  }
  void TearDown() override {
    if (had_) ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }
  // A logical an earlier session left behind.
  static void plant_logical(const char* value) {
    int error = 0;
    ASSERT_EQ(console::set_registry_internal(runtime::logical$registry_path(kDeployPasswordName), value, 0, &error),
              0);
  }
  static bool logical_defined() {
    std::string value;
    return console::registry_get_text(runtime::logical$registry_path(kDeployPasswordName), &value) == 0;
  }
  static std::vector<std::string> password_entries(const std::vector<std::string>& environment) {
    std::vector<std::string> out;
    for (const std::string& e : environment)
      if (e.rfind("DEPLOY$PASSWORD=", 0) == 0) out.push_back(e);
    return out;
  }
  testing::ScratchDir dir_;
  Profile profile_;
  std::string saved_;
  bool had_ = false;
};

TEST_F(DeployStep, TheDialogIsAskedByNoShowAndItsAnswerReachesOnlyTheEnvironment) {
  struct Case {
    const char* name;
    const char* noshow;   // null: no key in the profile
    std::deque<ScriptedPrompt::Answer> answers;
    bool builds;
    size_t asked;
    std::vector<std::string> refusals;
    std::vector<std::string> password;   // the environment's entry
    std::string noshow_after;
  };
  const std::string refused(kPasswordRefused);
  const Case cases[] = {
      {"no key: asked", nullptr, {{true, "se-cret 7", false}}, true, 1, {}, {"DEPLOY$PASSWORD=SECRET7"}, "no"},
      {"\"NO\" in any case", "NO", {{true, "abc", true}}, true, 1, {}, {"DEPLOY$PASSWORD=ABC"}, "yes"},
      {"cancel builds nothing", "no", {{false, "abc", true}}, false, 1, {}, {}, "no"},
      {"punctuation is refused and asked again", "no", {{true, "!!!", false}, {true, "x1", false}}, true, 2,
       {refused}, {"DEPLOY$PASSWORD=X1"}, "no"},
      {"refused, then cancelled", "no", {{true, "- -", false}, {false, "", false}}, false, 2, {refused}, {}, "no"},
      {"an empty password: unprotected", "no", {{true, "", false}}, true, 1, {}, {"DEPLOY$PASSWORD="}, "no"},
      {"\"yes\": not asked", "yes", {}, true, 0, {}, {"DEPLOY$PASSWORD="}, "yes"},
      {"any other word: not asked", "maybe", {}, true, 0, {}, {"DEPLOY$PASSWORD="}, "maybe"},
      {"only 9 characters are read", "no       x", {}, true, 0, {}, {"DEPLOY$PASSWORD="}, "no       x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(profile_.path().c_str());
    if (c.noshow != nullptr) {
      ASSERT_EQ(profile_.write("deployment", "noshow", c.noshow), 0);
    }
    plant_logical("STALE");
    ::setenv("DEPLOY$PASSWORD", "FROMSHELL", 1);
    ScriptedPrompt prompt;
    prompt.answers = c.answers;
    testing::ScriptedBoxes boxes;
    std::vector<std::string> environment;
    EXPECT_EQ(deploy_password_step(profile_, prompt, boxes, &environment), c.builds);
    EXPECT_EQ(prompt.asked.size(), c.asked);
    for (bool checked : prompt.asked) {
      EXPECT_FALSE(checked) << "the check box starts clear";
    }
    EXPECT_EQ(boxes.shown, c.refusals);
    EXPECT_EQ(password_entries(environment), c.password);
    EXPECT_FALSE(logical_defined()) << "the logical is deleted, never left (empty or not)";
    EXPECT_STREQ(std::getenv("DEPLOY$PASSWORD"), "FROMSHELL") << "tvdev's own environment is untouched";
    EXPECT_EQ(profile_.read("deployment", "noshow", "no"), c.noshow_after);
  }
  ::unsetenv("DEPLOY$PASSWORD");
}

}  // namespace
}  // namespace tv::ide
