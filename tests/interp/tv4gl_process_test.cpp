// tv4gl run as a process on small source files: exit statuses, the console
// texts and the result lines of the development environment's build form.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "compiler/script_page.h"

namespace {

namespace fs = std::filesystem;

std::string data_dir() {
  const char* d = std::getenv("TV_TEST_DATA");
  return d ? d : TV_INTERP_TEST_DATA;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What HALT at MAIN.3 of a program without routine calls prints: its place
// and the call-stack listing.
constexpr const char kHaltListing[] =
    "Halt at MAIN.3\n\n------ Call Stack Depth: 0 ------\nCurrent: MAIN.3:  HALT\n------  End of Call Stack  ------\n\n";

struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

class Tv4glProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tv4gl_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // A failed run leaves its "error" dump in the per-user state folder: the
    // test's own, so nothing is left behind.
    ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_STATE_HOME");
    fs::remove_all(dir_);
  }

  // Standard error without the "error" dump's lines at its end, which a
  // failed run of a program named at start-up writes; *dumped tells whether
  // they were there.
  static std::string before_error_dump(const std::string& err, bool* dumped) {
    const size_t at = err.rfind("Writing all debug information to... \n");
    *dumped = at != std::string::npos && err.size() >= 6 && err.compare(err.size() - 6, 6, "Done.\n") == 0;
    return *dumped ? err.substr(0, at) : err;
  }

  // Runs tv4gl with the arguments (already quoted as needed) and the text as
  // standard input, in the test's folder or in `cwd`; returns the exit status
  // and both output streams.
  ProcessResult run(const std::string& args, const std::string& input = "", const fs::path& cwd = {}) {
    const fs::path in = dir_ / "stdin.txt", out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    std::ofstream(in, std::ios::binary) << input;
    const std::string cmd = "cd '" + (cwd.empty() ? dir_ : cwd).string() + "' && '" TV4GL_PATH "' " + args + " <'" + in.string() +
                            "' >'" + out.string() + "' 2>'" + err.string() + "'";
    const int w = std::system(cmd.c_str());
    ProcessResult r;
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
  }

  std::string src(const char* name) {
    std::string quoted(1, '\'');  // built piecewise: g++ 12 misreads the chained form (-Wrestrict)
    quoted += data_dir();
    quoted += '/';
    quoted += name;
    quoted += '\'';
    return quoted;
  }
  fs::path dir_;
};

// Every help word prints the usage (the command lines of README.md's table)
// and ends with status 0, before any console or program; without it a user's
// first "tv4gl --help" got only the prompt of immediate mode.
TEST_F(Tv4glProcessTest, HelpSwitchesPrintTheUsage) {
  for (const char* args : {"-help", "--help", "-h", "'-?'", "/help", "-HELP", "-headless -help 'prog.tvsrc'"}) {
    SCOPED_TRACE(args);
    const ProcessResult r = run(args, "PRINT 1\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("Usage: tv4gl ", 0), 0u) << r.out;
    for (const char* line : {"tv4gl -headless FILE.tvsrc", "tv4gl -build -validate FILE.tvsrc",
                             "tv4gl /TVDEV /BUILD /VALIDATE FILE.tvsrc RESULTFILE", "tv4gl -debugwait FILE.tvsrc",
                             "tv4gl debug PID", "Exit status: 0"})
      EXPECT_NE(r.out.find(line), std::string::npos) << line;
    EXPECT_EQ(r.out.back(), '\n') << r.out;  // no prompt of immediate mode after it
    EXPECT_EQ(r.out.find("1\n"), std::string::npos) << r.out;  // standard input never ran
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
}

TEST_F(Tv4glProcessTest, RunExitStatuses) {
  struct Case {
    const char* name;
    std::string args;
    int status;
    const char* out_has;  // expected in standard output (or empty)
    const char* err_has;  // expected in standard error (or empty)
  };
  const Case cases[] = {
      {"clean program", src("comments.tvsrc"), 0, "", ""},
      {"statement not yet supported", src("unsupported.tvsrc"), 1, "", "Feature not yet supported"},
      {"program named without its type", src("comments"), 0, "", ""},
      {"validate clean", "-validate " + src("comments.tvsrc"), 0, "", ""},
      {"validate with an error", "-validate " + src("unsupported.tvsrc"), 1, "", "Feature not yet supported"},
      {"validate with slash switch", "/VALIDATE " + src("unsupported.tvsrc"), 1, "", "Feature not yet supported"},
      {"program file not found", src("no_such_file.tvsrc"), 1, "", "File not found"},
      {"a .tvrun that is not a run file", src("both.tvrun"), 1, "", "Format is invalid"},
      {"unterminated block comment", src("open_comment.tvsrc"), 1, "", "Unterminated inline comment"},
      {"batch without a file", "-batch", 1,
       "File name missing for /BATCH, /BUILD, /VALIDATE, /MERGE or /HANDLER\n", ""},
      {"validate without a file", "/VALIDATE", 1, "File name missing", ""},
      {"debug PID asks another instance", "debug 1", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
}

TEST_F(Tv4glProcessTest, HeadlessCompileErrorsNameTheirPlace) {
  // Headless there is no message line: a compile error goes to standard error
  // as "file:line:column: message -- extra", the line, and a caret under the
  // column (tabs kept so the caret lines up); standard output stays empty.
  struct Case {
    const char* name;
    const char* source;
    const char* err;  // after the file name
  };
  const Case cases[] = {
      {"unexpected token: where its scan began", "PRINT \"a\"\nA = 1   B\n",
       ":2:6: Unrecognized statement\nA = 1   B\n     ^\n"},
      {"missing closing quote: behind the line", "PRINT \"x\n",
       ":1:9: Missing closing quote -- Missing closing quotes\nPRINT \"x\n        ^\n"},
      {"tab before the column", "\tA = 1 B\n", ":1:7: Unrecognized statement\n\tA = 1 B\n\t     ^\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path prog = dir_ / "prog.tvsrc";
    std::ofstream(prog, std::ios::binary) << c.source;
    const ProcessResult r = run("-headless '" + prog.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(prog.string() + c.err, 0), 0u) << r.err;
  }
}

TEST_F(Tv4glProcessTest, HeadlessCompileErrorsAreReportedOnce) {
  // The caret report made while the line compiled is the only one: the
  // checks before the run count the failed line (the run is refused) without
  // repeating it; structural errors found by those checks are still shown
  // with their place.
  struct Case {
    const char* name;
    const char* source;
    std::string err;  // the whole of standard error, "@" standing for the file name
  };
  const Case cases[] = {
      {"one failed line", "PRINT \"a\"\nA = 1   B\n",
       "@:2:6: Unrecognized statement\nA = 1   B\n     ^\nErrors (1) must be corrected to RUN\n"},
      {"a failed line and a structural error", "FOR I% = 1% TO\nNEXT I%\n",
       "@:1:15: An expression is missing or must follow a comma or a trailing comma needs to be continued with a &\n"
       "FOR I% = 1% TO\n              ^\n"
       "NEXT without matching FOR at MAIN.2\n    @, line 2\n"
       "Errors (2) must be corrected to RUN\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path prog = dir_ / "prog.tvsrc";
    std::ofstream(prog, std::ios::binary) << c.source;
    const ProcessResult r = run("-headless '" + prog.string() + "'");
    std::string expected;
    for (char ch : c.err) {
      if (ch == '@') expected += prog.string();
      else expected += ch;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    bool dumped = false;
    EXPECT_EQ(before_error_dump(r.err, &dumped), expected);
    EXPECT_TRUE(dumped) << r.err;
  }
}

TEST_F(Tv4glProcessTest, ConsoleSessions) {
  struct Case {
    const char* name;
    std::string args;
    const char* input;
    int status;
    std::string out_has;
    const char* err_has;
  };
  const Case cases[] = {
      {"empty session", "", "", 0, ">>> ", ""},
      {"blank lines only", "", "\n\n", 0, ">>> >>> >>> ", ""},
      {"a statement still to come", "", "CANCEL\n", 1, ">>> ", "Feature not yet supported"},
      {"a typed line's run-time error leaves the prompt reading", "-headless", "Z% = 0%\nPRINT 1% / Z%\nPRINT \"next\"\n", 1,
       ">>> next", "Division by zero at Immediate"},
      {"-run keeps the console after the program", "-run " + src("comments.tvsrc"), "", 0, "", ""},
      {"-run: the program's errors end the process", "-run " + src("unsupported.tvsrc"), "", 1, "", ""},
      {"HALT stops; GO continues behind it, GO again starts over; HALT at the prompt",
       "-run " + src("halt_go.tvsrc"), "GO\nGO\nHALT\n", 0,
       "one\n" + std::string(kHaltListing) + "two\none\n" + kHaltListing + "Already halted\n", ""},
      {"EXIT at the prompt ends the process", "", "EXIT\nPRINT 1\n", 0, ">>> ", ""},
      {"EXIT after an edit at the prompt warns once; the next EXIT leaves", "", "! a note\nEXIT\nEXIT\n", 0,
       ">>> >>> >>> ", "Program edited, but not saved or replaced"},
      {"STEP without a stopped program", "", "STEP\n", 1, "GO statement not valid in current context", ""},
      {"TRACE ON at the prompt turns debug mode on", "", "TRACE ON\nPRINT _DEBUG\n", 0, " 1 ", "Trace on..."},
      {"DEBUG SHOW at the prompt", "", "A% = 5\nDEBUG SHOW A%\n", 0, "A% = 5\n", ""},
      {"LISTNH at the prompt lists the program", "-run " + src("comments.tvsrc"), "LISTNH\n", 0,
       "! nothing but comments\n\n   ! indented comment\n", ""},
      {"STEP n after HALT runs the rest of the HALT line and n - 1 lines more", "-run " + src("step_after_halt.tvsrc"),
       "STEP 2\nPRINT \"stopped\"\n", 0, "one\n" + std::string(kHaltListing) + "two\nstopped\n", ""},
      {"plain STEP stops before the next line; GO goes on", "-run " + src("step_after_halt.tvsrc"),
       "STEP\nSTEP\nGO\n", 0, "one\n" + std::string(kHaltListing) + "two\nthree\n", ""},
      {"tvdev -run refuses program changes at the prompt", "/TVDEV /RUN " + src("comments.tvsrc"),
       "10 PRINT 1\n", 1, "", "To change source code, type  EXIT  for the development environment"},
      {"a program run once, then replaced at the prompt: both runs of the new one store into its own variables",
       "",
       "OPEN #1: NAME \"p.tvsrc\", ACCESS OUTPUT\nPRINT #1: \"S% = 0%\"\nPRINT #1: \"FOR I% = 1% TO 3%\"\nPRINT #1: \"  T% = I% * 2%\"\nPRINT #1: \"  S% = S% + T%\"\nPRINT #1: \"NEXT I%\"\nPRINT #1: \"PRINT S%\"\nCLOSE #1\n"
       "OLD \"p.tvsrc\"\nRUN\n"
       "OPEN #1: NAME \"p.tvsrc\", ACCESS OUTPUT\nPRINT #1: \"S% = 0%\"\nPRINT #1: \"FOR I% = 1% TO 3%\"\nPRINT #1: \"  U% = I% * 10%\"\nPRINT #1: \"  S% = S% + U%\"\nPRINT #1: \"NEXT I%\"\nPRINT #1: \"PRINT S%\"\nCLOSE #1\n"
       "OLD \"p.tvsrc\"\nRUN\nRUN\n",
       0, "p.tvsrc\n 60 \n>>> p.tvsrc\n 60 \n", ""},
      {"a line that did not compile does not stop the next RUN of a program file", "",
       "PRINT 1 +* 2\nOPEN #1: NAME \"q.tvsrc\", ACCESS OUTPUT\nPRINT #1: \"PRINT 42%\"\nCLOSE #1\n"
       "RUN \"q.tvsrc\"\n",
       1, "q.tvsrc\n 42 \n", "An expression is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = run(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
}

TEST_F(Tv4glProcessTest, UnusedVariablesAreListedOnlyInDebugMode) {
  const std::string old = "OLD \"" + data_dir() + "/unused_var.tvsrc\"\nRUN\n";
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "DEBUG ON first" : "debug mode off");
    const ProcessResult r = run("", (debug ? "DEBUG ON\n" : "") + old);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ran\n"), std::string::npos) << r.out;
    const bool listed = r.err.find("Variables assigned a value, but not used:\n    KEPT_VALUE\n") != std::string::npos;
    EXPECT_EQ(listed, debug) << r.err;
  }
}

TEST_F(Tv4glProcessTest, BuildResultLinesWithErrors) {
  const fs::path result = dir_ / "RESULT.txt";
  std::ofstream(result) << std::string(4000, 'x') << "\n$info | *** Clean build ***\n";  // a stale file
  const ProcessResult r = run("/TVDEV /BUILD /VALIDATE " + src("unsupported.tvsrc") + " '" + result.string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");  // tvdev: nothing echoed to the console
  const std::string lines = read_file(result);
  const std::string file = data_dir() + "/unsupported.tvsrc";
  EXPECT_EQ(lines.rfind("$info |Build of " + file + " \n", 0), 0u) << lines;
  EXPECT_NE(lines.find("$error |" + file + " |2 |1 | Feature not yet supported\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("$info |Errors (1) in " + file + "  "), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Clean build"), std::string::npos) << "old lines must not survive";
  EXPECT_EQ(lines.find("xxx"), std::string::npos);
}

TEST_F(Tv4glProcessTest, CleanBuildAndMissingResultFile) {
  const fs::path result = dir_ / "RESULT.txt";
  std::ofstream(result).flush();
  ProcessResult r = run("/TVDEV /BUILD /VALIDATE " + src("comments.tvsrc") + " '" + result.string() + "'");
  EXPECT_EQ(r.status, 0);
  const std::string lines = read_file(result);
  EXPECT_NE(lines.find("$info |Generated 0K pcodes from 3 lines"), std::string::npos) << lines;
  EXPECT_NE(lines.find("$info | **** Clean build ****\r\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Compiled..."), std::string::npos) << "validate writes no run file";

  // A result file that does not exist is never created.
  const fs::path absent = dir_ / "absent.txt";
  r = run("/TVDEV /BUILD /VALIDATE " + src("unsupported.tvsrc") + " '" + absent.string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(absent));
}

TEST_F(Tv4glProcessTest, BuildReportsUnassignedVariablesAsErrors) {
  // In build mode the variable reports write "$error |" lines and count them.
  const fs::path result = dir_ / "RESULT.txt";
  std::ofstream(result).flush();
  const ProcessResult r = run("/TVDEV /BUILD /VALIDATE " + src("unassigned.tvsrc") + " '" + result.string() + "'");
  EXPECT_EQ(r.status, 1);
  const std::string lines = read_file(result);
  const std::string file = data_dir() + "/unassigned.tvsrc";
  // B% is one letter from A%: the report names it as the likely meaning.
  EXPECT_NE(lines.find("$error |" + file + " |8 |1 | Unassigned variable: B% -- try A%\n"), std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("Unassigned variable: A%"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Unassigned variable: I%"), std::string::npos) << lines;
  EXPECT_NE(lines.find("$info |Errors (1) in "), std::string::npos) << lines;
}

TEST_F(Tv4glProcessTest, MergeAtThePromptReadsTheFileThenTheConsole) {
  // The default type is added; a missing file is the statement's failure and
  // the console goes on.
  ProcessResult r = run("", "MERGE \"" + data_dir() + "/merge_lines\"\nPRINT \"after\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("merged\n>>> after\n"), std::string::npos) << r.out;
  r = run("", "MERGE \"" + data_dir() + "/no_such_file\"\nPRINT \"after\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("after\n"), std::string::npos) << r.out;
}

TEST_F(Tv4glProcessTest, BuildNotesHaltStatementsOnce) {
  const fs::path result = dir_ / "RESULT.txt";
  std::ofstream(result).flush();
  const ProcessResult r = run("/TVDEV /BUILD /VALIDATE " + src("halt_twice.tvsrc") + " '" + result.string() + "'");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string lines = read_file(result);
  const std::string note = "$info | *** Note: This code contains HALT statements.\n";
  const size_t at = lines.find(note);
  EXPECT_NE(at, std::string::npos) << lines;
  EXPECT_EQ(lines.find(note, at + 1), std::string::npos) << "written once";
  EXPECT_NE(lines.find("Clean build"), std::string::npos) << "a note does not fail the build";
}

TEST_F(Tv4glProcessTest, LostResultLinesAreNeverACleanBuild) {
  // A result file that exists but cannot be written (a directory, a full
  // device): the lines are lost, so the build fails instead of ending clean.
  const fs::path dir = dir_ / "RESULT.txt";
  fs::create_directories(dir);
  const std::string targets[] = {dir.string(), "/dev/full"};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const ProcessResult r = run("/TVDEV /BUILD /VALIDATE " + src("comments.tvsrc") + " '" + target + "'");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
  }
}

TEST_F(Tv4glProcessTest, BuildWritesItsRunFileOrFails) {
  // A real build (not a validation) writes the run file beside the source and
  // reports its size; when the run file cannot be written (here a folder has
  // its name) the build fails with a project error and no clean build.
  fs::copy_file(fs::path(data_dir()) / "comments.tvsrc", dir_ / "comments.tvsrc");
  const fs::path result = dir_ / "RESULT.txt";
  const std::string source = "'" + (dir_ / "comments.tvsrc").string() + "'";
  std::ofstream(result).flush();
  ProcessResult r = run("/TVDEV /BUILD " + source + " '" + result.string() + "'");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string lines = read_file(result);
  EXPECT_NE(lines.find("$info |Compiled... Bytes output: "), std::string::npos) << lines;
  EXPECT_NE(lines.find("Clean build"), std::string::npos) << lines;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "comments.tvrun"));

  fs::remove(dir_ / "comments.tvrun");
  fs::create_directory(dir_ / "comments.tvrun");
  std::ofstream(result).flush();
  r = run("/TVDEV /BUILD " + source + " '" + result.string() + "'");
  EXPECT_EQ(r.status, 1);
  lines = read_file(result);
  EXPECT_NE(lines.find("$project_error |Fatal build error:  Error in file operation"), std::string::npos) << lines;
  EXPECT_NE(lines.find("$info |Errors (1) in "), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Clean build"), std::string::npos) << lines;
}

TEST_F(Tv4glProcessTest, HostileRunFileIsRefusedWithoutHoldingItsLines) {
  // 60 MB of 30 million one-character lines inside the required section: the
  // loader reads them as the format asks for them instead of keeping a string
  // per line (which peaked past a gigabyte), then refuses the file. The
  // child's peak resident size comes from wait4.
  const fs::path hostile = dir_ / "hostile.tvrun";
  {
    std::ofstream out(hostile, std::ios::binary);
    out << "$required\n";
    const std::string block(1 << 20, 'x');
    std::string lines = block;
    for (size_t i = 1; i < lines.size(); i += 2) lines[i] = '\n';
    for (int i = 0; i < 60; ++i) out << lines;
  }
  ASSERT_GE(fs::file_size(hostile), 60u << 20);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    ::execl(TV4GL_PATH, TV4GL_PATH, "-headless", hostile.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const long peak_mb = usage.ru_maxrss / 1024;  // ru_maxrss is in kilobytes
  EXPECT_LT(peak_mb, 400) << "peak resident size " << peak_mb << " MB";
}

TEST_F(Tv4glProcessTest, BatchBuildEchoesResultLines) {
  // "batch" without "tvdev": result lines go to the console.
  const ProcessResult r = run("-batch -build -validate " + src("unsupported.tvsrc"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("$error |"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("| Feature not yet supported\n"), std::string::npos) << r.out;
}

TEST_F(Tv4glProcessTest, ARunFileDumpsItsVariablesOnlyWithOptionDump) {
  struct Case {
    const char* stem;
    const char* option;
    bool variables;
  } cases[] = {{"plain", "", false}, {"dumping", "OPTION DUMP\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    const std::string stem = c.stem;
    std::ofstream(dir_ / (stem + ".tvsrc")) << c.option << "A% = 1\nDEBUG ALL \"" << stem << "_dump.txt\"\n";
    ASSERT_EQ(run("-headless -build " + stem + ".tvsrc").status, 0);
    ASSERT_EQ(run("-headless " + stem + ".tvrun").status, 0);
    const std::string dump = read_file(dir_ / (stem + "_dump.txt"));
    EXPECT_NE(dump.find("_INTEGER--> 0 \n"), std::string::npos) << dump;  // the error part always
    EXPECT_NE(dump.find("--- End of output ---\n"), std::string::npos);
    EXPECT_EQ(dump.find("--- Dump of variables ---") != std::string::npos, c.variables) << dump;
  }
}

TEST_F(Tv4glProcessTest, ListStatisticsWritesTheProfileIntoTheStateFolder) {
  const fs::path state = dir_ / "state";
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  std::ofstream(dir_ / "prof.tvsrc") << "DEBUG ON\nSTATISTICS ON\nFOR I% = 1 TO 3\n  count_up\nNEXT I%\n"
                                       "LIST STATISTICS\nEND\nROUTINE count_up\n  T% = T% + 1\nEND ROUTINE\n";
  const ProcessResult r = run("-headless -run prof.tvsrc");
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(r.status, 0) << r.err;
  const fs::path file = state / "tarvex" / "prof_stats.txt";
  // The console wraps the long name at its margin.
  EXPECT_NE(r.out.find("Writing profiling statistics to... \n  /"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("prof_stats.txt \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Done.\n"), std::string::npos) << r.out;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = read_file(file);
  EXPECT_EQ(text.rfind("Tarvex Profiling Statistics ", 0), 0u) << text;
  for (const char* line : {"This analysis includes three items for each routine:\n", "           3     COUNT_UP\n",
                           "\n***** Longest Executing Routines *****\n", "--- End of Statistics ---\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(Tv4glProcessTest, PassingTheMemoryLimitLeavesAPrivateDumpInTheStateFolder) {
  const fs::path state = dir_ / "state";
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  std::ofstream(dir_ / "mem.tvsrc") << "OPTION MEMLIMIT 50\nA$ = \"\"\nFOR I% = 1% TO 2000000%\n"
                                      "  A$ = A$ + \"" << std::string(80, 'x') << "\"\nNEXT I%\n";
  const ProcessResult r = run("-headless mem.tvsrc");
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("MEMLIMIT of 50 MB exceeded when assigning into A$"), std::string::npos) << r.err;
  // Headless, the dump's lines go to standard error beside the report, and the
  // memory limit's dump stands for the "error" one: one file only.
  EXPECT_NE(r.err.find("Writing all debug information to..."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Done.\n"), std::string::npos) << r.err;
  int dumps = 0;
  for (const auto& e : fs::directory_iterator(state / "tarvex" / "dumps")) {
    ++dumps;
    EXPECT_EQ(e.path().filename().string().rfind("mem_memlimit_", 0), 0u) << e.path();
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(read_file(e.path()).find("--- Dump of variables ---"), std::string::npos);
  }
  EXPECT_EQ(dumps, 1);
}

}  // namespace

// The terminal's interrupt key at the prompt: the pending read ends, the
// break step runs and the prompt comes back; the process goes on.
#include <csignal>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

// Reads the child's output until `marker` has appeared `count` times in all.
bool read_until(int fd, std::string& seen, const std::string& marker, int count) {
  auto occurrences = [&] {
    int n = 0;
    for (size_t p = seen.find(marker); p != std::string::npos; p = seen.find(marker, p + 1)) ++n;
    return n;
  };
  char buf[256];
  while (occurrences() < count) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) return false;
    seen.append(buf, static_cast<size_t>(r));
  }
  return true;
}

TEST(Tv4glInterruptTest, BreakAtThePromptReturnsToThePrompt) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  char* const argv[] = {const_cast<char*>(TV4GL_PATH), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, TV4GL_PATH, &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);

  std::string seen;
  ASSERT_TRUE(read_until(out[0], seen, ">>> ", 1)) << seen;
  ::kill(pid, SIGINT);
  // The interrupted read gives the break step its turn; the prompt comes back.
  EXPECT_TRUE(read_until(out[0], seen, ">>> ", 2)) << seen;
  ::close(in[1]);  // end of input: the process ends as EXIT does
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(out[0]);
  EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Output files are complete while the prompt waits: a line written with
// PRINT # is in the file before the next line is typed.
TEST(Tv4glPromptTest, OutputFilesAreFlushedBeforeThePromptWaits) {
  char tmpl[] = "/tmp/tv_prompt_flush_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  const std::string file = dir + "/written.txt";
  char* const argv[] = {const_cast<char*>(TV4GL_PATH), const_cast<char*>("-headless"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, TV4GL_PATH, &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  const std::string typed = "OPEN #1: NAME \"" + file + "\", ACCESS OUTPUT\nPRINT #1: \"hello\"\n";
  ASSERT_EQ(::write(in[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::string seen;
  ASSERT_TRUE(read_until(out[0], seen, ">>> ", 3)) << seen;  // the third prompt waits
  std::ifstream written(file);
  std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.substr(0, 5), "hello");
  ::close(in[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(out[0]);
  std::filesystem::remove_all(dir);
}

}  // namespace

// A program's uncaught run-time error with more lines piped behind it: those
// lines are data, never statements or "$" commands for the prompt, unless the
// console was asked for (-run, here a program RUN at its prompt). Run files
// and OPTION ABORT programs end at the error even with -run. The report names
// the routine line and the source file's line.
TEST_F(Tv4glProcessTest, PipedInputAfterAnUncaughtErrorStaysData) {
  std::ofstream(dir_ / "fails.tvsrc") << "PRINT \"start\"\nZ% = 0%\nPRINT 1% / Z%\n";
  std::ofstream(dir_ / "aborts.tvsrc") << "OPTION ABORT\nPRINT \"start\"\nZ% = 0%\nPRINT 1% / Z%\n";
  std::ofstream(dir_ / "ok.tvsrc") << "PRINT \"ok\"\n";
  ASSERT_EQ(run("-build fails.tvsrc").status, 0);
  ASSERT_TRUE(fs::is_regular_file(dir_ / "fails.tvrun"));
  const std::string injected = "PRINT \"INJECTED\"\n$ touch shell_ran\n";
  struct Case {
    const char* name;
    std::string args;
    std::string input;
    bool console_stays;
    const char* report;
  };
  const Case cases[] = {
      {"source, headless", "-headless fails.tvsrc", injected, false, "?? Division by zero at MAIN.3 (fails.tvsrc:3)\n"},
      {"source, no switches", "fails.tvsrc", injected, false, "Division by zero at MAIN.3"},
      {"source, batch", "-batch fails.tvsrc", injected, false, "Division by zero at MAIN.3"},
      {"run file, headless", "-headless fails.tvrun", injected, false, "Division by zero at MAIN.3"},
      {"run file RUN at the -run prompt", "-headless -run ok.tvsrc", "RUN \"fails.tvrun\"\n" + injected, false,
       "Division by zero at MAIN.3"},
      {"OPTION ABORT, headless", "-headless aborts.tvsrc", injected, false, "Division by zero at MAIN.4 (aborts.tvsrc:4)\n"},
      {"OPTION ABORT RUN at the -run prompt", "-headless -run ok.tvsrc", "RUN \"aborts.tvsrc\"\n" + injected, false,
       "Division by zero at MAIN.4"},
      {"source RUN at the prompt of a console whose input is piped", "", "RUN \"fails.tvsrc\"\n" + injected, false,
       "Division by zero at MAIN.3"},
      {"source RUN at the -run prompt: the console was asked for", "-headless -run ok.tvsrc",
       "RUN \"fails.tvsrc\"\n" + injected, true, "Division by zero at MAIN.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "shell_ran");
    const ProcessResult r = run(c.args, c.input);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("start"), std::string::npos) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.report), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("INJECTED") != std::string::npos, c.console_stays) << r.out << r.err;
    EXPECT_EQ(fs::exists(dir_ / "shell_ran"), c.console_stays);
  }
  // Headless, the report is on standard error alone.
  const ProcessResult r = run("-headless fails.tvsrc", injected);
  EXPECT_EQ(r.out, "start\n");
  bool dumped = false;
  EXPECT_EQ(before_error_dump(r.err, &dumped), "--\n?? Division by zero at MAIN.3 (fails.tvsrc:3)\n");
  EXPECT_TRUE(dumped) << r.err;
  // The dump is the private file the lines name, holding the failed place.
  const std::string lead = "Writing all debug information to... \n  ";
  const size_t from = r.err.find(lead);
  ASSERT_NE(from, std::string::npos) << r.err;
  const size_t end = r.err.find(" \n", from + lead.size());
  const fs::path dump = r.err.substr(from + lead.size(), end - from - lead.size());
  EXPECT_EQ(dump.parent_path(), dir_ / "state" / "tarvex" / "dumps");
  EXPECT_EQ(dump.filename().string().rfind("fails_error_", 0), 0u) << dump;
  EXPECT_NE(read_file(dump).find("Division by zero"), std::string::npos) << read_file(dump);
}

// The request handler that persist markers make once a handler device is
// installed compiles cleanly as the program it becomes (its check routine's
// PRIVATE variables, ASK SYSTEM, PASS, OPEN FILE and LINE INPUT included).
TEST_F(Tv4glProcessTest, PersistHandlerCompilesCleanly) {
  std::ofstream(dir_ / "handler.tvsrc") << "!\n"
                                        << tv::compiler::page$persist_handler_text()
                                        << "\nroutine cgi__user_code\nprint \"user\"\nend routine\n";
  const ProcessResult r = run("-build handler.tvsrc");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("**** Clean build ****"), std::string::npos) << r.out << r.err;
}

// HELP in a run that has a desktop (a display, not headless) hands the
// documentation page to the desktop's opener, found on PATH, as its one
// argument, and the program goes on; the stub opener writes what it got into
// a FIFO the test reads. Headless nothing is started. Without an opener the
// statement raises 356, which WHEN catches.
TEST_F(Tv4glProcessTest, HelpHandsThePageToTheDesktopsOpener) {
  const fs::path bin = dir_ / "bin", empty = dir_ / "empty", fifo = dir_ / "seen";
  fs::create_directories(bin);
  fs::create_directories(empty);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" >'" << fifo.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  std::ofstream(dir_ / "help.tvsrc")
      << "WHEN EXCEPTION IN\n  HELP PRINT\nUSE\n  PRINT \"no browser\"; EXTYPE\nEND WHEN\n"
         "ASK SYSTEM, PASS: SUCCESS s%\nPRINT \"went on\"; s%\n";
  // The reading end first, without blocking: the opener's write then finds
  // a reader, and a wait for it is bounded.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* saved_display = std::getenv("DISPLAY");
  const std::string display_before = saved_display ? saved_display : "";
  struct Case {
    const char* name;
    std::string path;
    const char* switches;
    const char* out;
    bool opened;
  };
  const Case cases[] = {
      {"desktop", bin.string() + ":" + saved_path, "", "went on 1 ", true},
      {"headless", bin.string() + ":" + saved_path, "-headless ", "went on 0 ", false},
      {"no opener", empty.string(), "", "no browser 11003 ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("DISPLAY", ":77", 1);
    ::setenv("PATH", c.path.c_str(), 1);
    const ProcessResult r = run(std::string(c.switches) + "help.tvsrc");
    ::setenv("PATH", saved_path.c_str(), 1);
    if (saved_display) ::setenv("DISPLAY", display_before.c_str(), 1);
    else ::unsetenv("DISPLAY");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out << r.err;
    std::string seen;
    if (c.opened) {
      // Until the opener closes its end (or a generous bound passes).
      pollfd p{reader, POLLIN, 0};
      char buf[512];
      while (::poll(&p, 1, 30000) == 1) {
        const ssize_t n = ::read(reader, buf, sizeof buf);
        if (n > 0) seen.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EAGAIN) break;
      }
      EXPECT_EQ(seen, "1|file:///usr/share/doc/tarvex/index.html");
    }
  }
  ::close(reader);
}

// OPTION SAFE confines every door to the file system to the "safe" folder
// beside the default one, for reading as for writing, and refuses commands.
// Each door is tried on a file outside (whose text, were it ever read or
// included, would print SECRET) and, where the door reads, on one inside.
TEST_F(Tv4glProcessTest, SafeEnvironmentConfinesEveryDoor) {
  const fs::path work = dir_ / "work", safe = dir_ / "safe";
  fs::create_directories(work);
  fs::create_directories(safe);
  std::ofstream(dir_ / "secret.txt") << "PRINT \"SECRET\"\n";
  std::ofstream(safe / "data.txt") << "inside\n";
  std::ofstream(safe / "c.csv") << "inside,x\n";
  std::ofstream(safe / "inc.tvinc") << "PRINT \"included\"\n";
  fs::create_symlink(dir_ / "secret.txt", safe / "link.txt");
  const std::string secret = (dir_ / "secret.txt").string();
  const char* kFile = "Accessing this file is not allowed in SAFE mode";
  const char* kSpec = "This file specification is not allowed in SAFE mode";
  const char* kAccess = "Only read or input access is allowed in SAFE mode";
  const char* kFeature = "This feature is not allowed in the safe programming environment";
  const std::string kCluster = "CLUSTER c: a$, b$\n";
  struct Case {
    const char* name;
    std::string source;   // after OPTION SAFE
    int status;
    const char* out_has;  // in standard output
    const char* err_has;  // in standard error
  };
  const Case cases[] = {
      {"OPEN input, inside", "OPEN #1: NAME \"@../safe/data.txt\"\nLINE INPUT #1: A$\nPRINT A$\n", 0, "inside", ""},
      {"OPEN input, beside", "OPEN #1: NAME \"../secret.txt\"\nLINE INPUT #1: A$\nPRINT A$\n", 1, "", kFile},
      {"OPEN input, full name", "OPEN #1: NAME \"" + secret + "\"\nLINE INPUT #1: A$\nPRINT A$\n", 1, "", kFile},
      {"OPEN input, up from inside", "OPEN #1: NAME \"@..\\safe\\..\\secret.txt\"\nLINE INPUT #1: A$\n", 1, "", kFile},
      {"OPEN input, a link out of the safe folder", "OPEN #1: NAME \"@../safe/link.txt\"\nLINE INPUT #1: A$\n", 1,
       "", kFile},
      {"OPEN FILE input, beside", "OPEN FILE C%: NAME \"../secret.txt\"\n", 1, "", kFile},
      {"OPEN output, inside", "OPEN #1: NAME \"@../safe/new.txt\", ACCESS OUTPUT\n", 1, "", kAccess},
      {"OPEN output, beside", "OPEN #1: NAME \"../new.txt\", ACCESS OUTPUT\n", 1, "", kAccess},
      {"OPEN outin", "OPEN #1: NAME \"@../safe/data.txt\", ACCESS \"outin\"\n", 1, "", kAccess},
      {"OPEN STRUCTURE, beside", "OPEN STRUCTURE T: NAME \"../secret\"\n", 1, "",
       "Accessing this table is not allowed in SAFE mode"},
      {"OPEN STRUCTURE outin, inside", "OPEN STRUCTURE T: NAME \"@../safe/t\", ACCESS OUTIN\n", 1, "",
       "Only INPUT access is allowed in SAFE mode"},
      {"CLUSTER INPUT, inside", kCluster + "CLUSTER INPUT NAME \"@../safe/c.csv\": c\nPRINT CLUSTER c: ALL\n", 0,
       "inside", ""},
      {"CLUSTER INPUT, beside", kCluster + "CLUSTER INPUT NAME \"../secret.txt\": c\nPRINT CLUSTER c: ALL\n", 1, "",
       kFile},
      {"WRITE CLUSTER, inside", kCluster + "WRITE CLUSTER NAME \"@../safe/new.txt\": c\n", 1, "", kAccess},
      {"PRINT CLUSTER to a file, inside", kCluster + "PRINT CLUSTER c NAME \"@../safe/new.txt\": ALL\n", 1, "",
       kAccess},
      {"%INCLUDE, inside", "%INCLUDE \"@../safe/inc.tvinc\"\n", 0, "included", ""},
      {"%INCLUDE, beside", "%INCLUDE \"../secret.txt\"\n", 1, "", kFeature},
      {"FILESPEC$ contents, inside", "PRINT FILESPEC$(\"@../safe/data.txt\", \"contents\")\n", 0, "inside", ""},
      {"FILESPEC$ contents, beside", "PRINT FILESPEC$(\"../secret.txt\", \"contents\")\n", 1, "", kFile},
      {"FILEINFO$ size, inside", "PRINT FILEINFO$(\"@../safe/data.txt\", \"size\")\n", 0, "7", ""},
      {"FILEINFO$ size, beside", "PRINT FILEINFO$(\"../secret.txt\", \"size\")\n", 1, "", kFile},
      {"OLD, beside", "OLD \"../secret\"\n", 1, "", kSpec},
      {"FINDFILE$, beside", "PRINT FINDFILE$(\"../*\")\n", 1, "", kSpec},
      {"FINDFILE$, inside", "PRINT FINDFILE$(\"@../safe/d*\")\n", 0, "data.txt", ""},
      {"PASS", "PASS \"touch ../ran\"\n", 1, "", kFeature},
      {"\"$\" line", "$ touch ../ran\n", 1, "", kFeature},
      {"KILL", "KILL \"../secret.txt\"\n", 1, "", kFeature},
      {"FILES", "FILES\n", 1, "", kFeature},
      {"CALL", "CALL \"getenv\"\n", 1, "", kFeature},
      {"RUN another program", "RUN \"../secret.txt\"\n", 1, "", kFeature},
      {"EXECUTE of an OPEN", "EXECUTE \"OPEN #1: NAME \"\"../secret.txt\"\"\"\n", 1, "", kFile},
      {"EXECUTE of a \"$\" line", "EXECUTE \"$ touch ../ran\"\n", 1, "", kFeature},
      {"EXECUTE of a PASS", "EXECUTE \"PASS \"\"touch ../ran\"\"\"\n", 1, "", kFeature},
      {"EXECUTE of a KILL", "EXECUTE \"KILL \"\"../secret.txt\"\"\"\n", 1, "", kFeature},
      {"EXECUTE of an OLD", "EXECUTE \"OLD \"\"../secret\"\"\"\n", 1, "", kSpec},
      // EXECUTE text never includes a file, SAFE or not.
      {"EXECUTE of an %INCLUDE", "EXECUTE \"%INCLUDE \"\"../secret.txt\"\"\"\n", 1, "",
       "Statement must be inside a program"},
      {"EVAL of FILESPEC$", "PRINT EVAL(\"FILESPEC$(\"\"../secret.txt\"\", \"\"contents\"\")\")\n", 1, "", kFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(work / "p.tvsrc", std::ios::trunc) << "OPTION SAFE\n" << c.source;
    const ProcessResult r = run("-headless p.tvsrc", "", work);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("SECRET"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "secret.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "ran"));
    EXPECT_FALSE(fs::exists(dir_ / "new.txt"));
    EXPECT_FALSE(fs::exists(safe / "new.txt"));
  }
  // A run file made from a SAFE program is just as confined.
  std::ofstream(work / "r.tvsrc", std::ios::trunc)
      << "OPTION SAFE\nOPEN #1: NAME \"../secret.txt\"\nLINE INPUT #1: A$\nPRINT A$\n";
  ASSERT_EQ(run("-build r.tvsrc", "", work).status, 0);
  const ProcessResult r = run("-headless r.tvrun", "", work);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find(kFile), std::string::npos) << r.err;
  EXPECT_EQ((r.out + r.err).find("SECRET"), std::string::npos) << r.out << r.err;
}

namespace {

// INPUT TIMEOUT n waits n tenths of a second for each piece of the answer,
// KEY INPUT TIMEOUT n as long for its key. Standard input is a pipe the test
// keeps open and silent until the answer's outcome shows, so only the
// time-out can end the read ("Timeout on input" stops the run; WHEN catches
// it); an answer already waiting is taken at once.
TEST(Tv4glInputTimeoutTest, SilentPipeTimesOutAnAnswerInTimeIsTaken) {
  char tmpl[] = "/tmp/tv_input_timeout_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string program = dir + "/timeout.tvsrc";
  struct Case {
    const char* source;
    const char* typed;
    int status;
    const char* out_has;
  };
  const char* const line = "INPUT TIMEOUT 3: A$\nPRINT \"got \"; A$\n";
  const char* const key = "KEY INPUT TIMEOUT 3: K$\nPRINT \"key \"; K$\n";
  const char* const caught =
      "WHEN EXCEPTION IN\n  KEY INPUT TIMEOUT 2: K$\nUSE\n  PRINT \"caught\"; EXTYPE\nEND WHEN\n";
  const Case cases[] = {{line, "", 1, "Timeout on input"},
                        {line, "hello\n", 0, "got hello"},
                        {key, "", 1, "Timeout on input"},
                        {key, "k", 0, "key k"},
                        {caught, "", 0, "caught 8005"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + c.typed);
    std::ofstream(program, std::ios::trunc) << c.source;
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    char* const argv[] = {const_cast<char*>(TV4GL_PATH), const_cast<char*>("-headless"),
                          const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, TV4GL_PATH, &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    const size_t n = std::strlen(c.typed);
    if (n > 0) {
      ASSERT_EQ(::write(in[1], c.typed, n), static_cast<ssize_t>(n));
    }
    std::string seen;
    EXPECT_TRUE(read_until(out[0], seen, c.out_has, 1)) << seen;
    // Only now does the input end (the console then takes its commands from
    // it, and ends): the child never saw its input end before the answer.
    ::close(in[1]);
    (void)read_until(out[0], seen, "\x01", 1);  // the rest, until the child closes its output
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(out[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status) << seen;
    EXPECT_NE(seen.find(c.out_has), std::string::npos) << seen;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
