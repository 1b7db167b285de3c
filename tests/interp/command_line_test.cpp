// The command line: switches with "-" and "/", plain arguments (absolute paths
// included), the result file, "debug PID", and the missing-file check.
#include "interp/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::interp {
namespace {

CKMXCommandLineInfo parse(std::vector<const char*> args) {
  args.insert(args.begin(), "tv4gl");
  CKMXCommandLineInfo info;
  info.parse(static_cast<int>(args.size()), args.data());
  return info;
}

TEST(CommandLineTest, EverySwitchSetsItsWords) {
  struct Case {
    const char* arg;
    int32_t CKMXCommandLineInfo::*word;
    int32_t CKMXCommandLineInfo::*also;  // a second word the switch sets, or null
  };
  using C = CKMXCommandLineInfo;
  const Case cases[] = {
      {"-batch", &C::batch, nullptr},          {"/BATCH", &C::batch, nullptr},
      {"-headless", &C::headless, nullptr},    {"-Script", &C::script, nullptr},
      {"/TVDEV", &C::tvdev, nullptr},          {"-run", &C::run, nullptr},
      {"/Build", &C::build, nullptr},          {"-merge", &C::merge, nullptr},
      {"/VALIDATE", &C::validate, nullptr},    {"-debug", &C::debug, &C::run},
      {"-debugwait", &C::debugwait, &C::debug}, {"-test", &C::test, nullptr},
      {"/scripthandler", &C::scripthandler, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const CKMXCommandLineInfo info = parse({c.arg});
    EXPECT_EQ(info.*c.word, 1);
    if (c.also) {
      EXPECT_EQ(info.*c.also, 1);
    }
    EXPECT_TRUE(info.program_file_text.empty());
  }
  // Unknown switches have no effect.
  for (const char* arg : {"-nosuch", "-hel", "--nosuch"}) {
    SCOPED_TRACE(arg);
    const CKMXCommandLineInfo info = parse({arg});
    EXPECT_EQ(info.batch + info.run + info.build + info.debug, 0);
    EXPECT_TRUE(info.program_file_text.empty());
    EXPECT_TRUE(info.program_args_text.empty());
  }
}

TEST(CommandLineTest, PlainArgumentsIncludingAbsolutePaths) {
  struct Case {
    std::vector<const char*> args;
    const char* program;
    const char* result;
    const char* rest;
    int32_t batch;
  };
  const Case cases[] = {
      {{"/home/u/prog.tvsrc"}, "/home/u/prog.tvsrc", "", "", 1},
      {{"/run"}, "", "", "", 0},  // a switch name: a switch, even after "/"
      {{"/runner.tvsrc"}, "/runner.tvsrc", "", "", 1},
      {{"p.tvsrc", "a", "b c", "d"}, "p.tvsrc", "", "a b c d", 1},
      {{"/TVDEV", "p.tvsrc", "/tmp/res.txt", "x"}, "p.tvsrc", "/tmp/res.txt", "x", 1},
      {{"p.tvsrc", "/TVDEV", "res.txt"}, "p.tvsrc", "res.txt", "", 1},
      {{"p.tvsrc", "res.txt", "/TVDEV"}, "p.tvsrc", "", "res.txt", 1},  // tvdev must come first
      {{"p.tvsrc", "", "x"}, "p.tvsrc", "", "x", 1},                   // an empty argument adds no blank
      {{"/TVDEV", "/BUILD", "/VALIDATE", "/w/FILE.tvsrc", "/w/RESULT"}, "/w/FILE.tvsrc", "/w/RESULT", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const CKMXCommandLineInfo info = parse(c.args);
    EXPECT_EQ(info.program_file_text, c.program);
    EXPECT_EQ(info.result_file_text, c.result);
    EXPECT_EQ(info.program_args_text, c.rest);
    EXPECT_EQ(info.batch, c.batch);
  }
}

TEST(CommandLineTest, DebugFollowedByProcessId) {
  CKMXCommandLineInfo info = parse({"debug", "4242"});
  EXPECT_EQ(info.show_pid_mode, 1);
  EXPECT_EQ(info.show_pid, 4242);
  EXPECT_TRUE(info.program_file_text.empty());
  EXPECT_EQ(info.batch, 0);
  info = parse({"DEBUG", "0"});
  EXPECT_EQ(info.show_pid_mode, 1);
  EXPECT_EQ(info.show_pid, 0);
  // "-" always begins a switch, so a negative number after "debug" is an
  // (unknown) switch and the process id stays 0.
  info = parse({"debug", "-7"});
  EXPECT_EQ(info.show_pid, 0);
}

TEST(CommandLineTest, MissingProgramFile) {
  struct Case {
    std::vector<const char*> args;
    bool missing;
  };
  const Case cases[] = {
      {{"-batch"}, true},          {{"-build"}, true},  {{"/VALIDATE"}, true}, {{"-merge"}, true},
      {{"-scripthandler"}, true},  {{}, false},         {{"-run"}, false},     {{"-validate", "p.tvsrc"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(program_file_missing(parse(c.args)), c.missing);
  }
  EXPECT_EQ(kFileNameMissing, "File name missing for /BATCH, /BUILD, /VALIDATE, /MERGE or /HANDLER");
}

TEST(CommandLineTest, ModeWordsCopied) {
  const CKMXCommandLineInfo info = parse({"/TVDEV", "/BUILD", "-validate", "p.tvsrc"});
  run_modes$set_from(info);
  EXPECT_EQ(run_modes().tvdev, 1);
  EXPECT_EQ(run_modes().build, 1);
  EXPECT_EQ(run_modes().validate, 1);
  EXPECT_EQ(run_modes().batch, 1);
  EXPECT_EQ(run_modes().run, 0);
  run_modes$set_from(CKMXCommandLineInfo{});
}

TEST(CommandLineTest, ProgramNextToTheExecutable) {
  CKMXCommandLineInfo info;
  EXPECT_FALSE(find_program_next_to_exe(info, "/usr/bin/tv4gl"));
  const char* data = std::getenv("TV_TEST_DATA");
  const std::string dir = data ? data : TV_INTERP_TEST_DATA;
  // data/app has app.tvsrc only; data/both has both.tvrun and both.tvsrc.
  EXPECT_TRUE(find_program_next_to_exe(info, dir + "/app"));
  EXPECT_EQ(info.program_file_text, dir + "/app.tvsrc");
  EXPECT_EQ(info.batch, 1);
  CKMXCommandLineInfo both;
  EXPECT_TRUE(find_program_next_to_exe(both, dir + "/both"));
  EXPECT_EQ(both.program_file_text, dir + "/both.tvrun");
  CKMXCommandLineInfo named = parse({"given.tvsrc"});
  EXPECT_FALSE(find_program_next_to_exe(named, dir + "/app"));  // the command line wins
  EXPECT_EQ(named.program_file_text, "given.tvsrc");
}

}  // namespace
}  // namespace tv::interp
