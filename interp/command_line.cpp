// Command-line parsing into mode words and texts.
#include "interp/command_line.h"

#include <cstdlib>
#include <cstring>

#include "platform/std_stream.h"

namespace tv::interp {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

constexpr std::string_view kSwitchNames[] = {"?",     "help",     "batch", "headless", "script",
                                             "tvdev", "run",      "build", "merge",    "validate",
                                             "debug", "debugwait", "test", "scripthandler"};

RunModes g_modes;

}  // namespace

const std::string_view kUsageText =
    "Usage: tv4gl [switches] [FILE.tvsrc [arguments]]\n"
    "  tv4gl -headless FILE.tvsrc        compiles and runs the program; output on standard output\n"
    "  tv4gl FILE.tvsrc                  on a desktop (DISPLAY or WAYLAND_DISPLAY set): runs the program\n"
    "                                    in tv4gl's own window; without one, the same as -headless\n"
    "  tv4gl -batch FILE.tvsrc           runs the program on standard input and output even on a desktop\n"
    "  tv4gl -validate FILE.tvsrc        compiles and runs the program, then ends (no console afterwards)\n"
    "  tv4gl -build -validate FILE.tvsrc compiles only; compile errors as $error |file |line |column | text lines\n"
    "  tv4gl /TVDEV /BUILD /VALIDATE FILE.tvsrc RESULTFILE\n"
    "                                    the development environment's form: result lines go to RESULTFILE\n"
    "                                    (which must exist; it is emptied first)\n"
    "  tv4gl                             the immediate-mode console: statements typed at the \">>> \" prompt\n"
    "                                    run at once; end of input ends it\n"
    "  tv4gl -debugwait FILE.tvsrc       compiles the program, then waits for a debugger client on the\n"
    "                                    debugger link and runs it under its control\n"
    "  tv4gl -debug FILE.tvsrc           runs the program with the debugger link open; a client may\n"
    "                                    connect while it runs\n"
    "  tv4gl debug PID                   asks the running tv4gl process PID (of the same user) to write\n"
    "                                    its full debug dump; ends at once with status 0\n"
    "  tv4gl -help (--help, -h, -?)      prints this text and ends with status 0\n"
    "Switches start with \"-\", or with \"/\" when the word is a switch name (batch, headless, script,\n"
    "tvdev, build, merge, validate, debug, debugwait, test, scripthandler, run, help).\n"
    "Exit status: 0 a clean end; 1 compile errors, a run-time error or a missing program file;\n"
    "258 (the shell sees 2) a program stuck in one statement past its SET PROGRAM TIMEOUT.\n";

bool is_switch_name(std::string_view word) {
  for (std::string_view s : kSwitchNames)
    if (equal_nocase(word, s)) return true;
  return false;
}

void CKMXCommandLineInfo::ParseParam(const char* param, bool flag, bool /*last*/) {
  const std::string_view p(param ? param : "");
  if (flag) {
    if (equal_nocase(p, "batch")) batch = batch_switch = 1;
    else if (equal_nocase(p, "headless")) headless = 1;
    else if (equal_nocase(p, "script")) script = 1;
    else if (equal_nocase(p, "tvdev")) tvdev = 1;
    else if (equal_nocase(p, "run")) run = 1;
    else if (equal_nocase(p, "build")) build = 1;
    else if (equal_nocase(p, "merge")) merge = 1;
    else if (equal_nocase(p, "validate")) validate = 1;
    else if (equal_nocase(p, "debug")) debug = run = 1;
    else if (equal_nocase(p, "debugwait")) debug = debugwait = 1;
    else if (equal_nocase(p, "test")) test = 1;
    else if (equal_nocase(p, "scripthandler")) scripthandler = 1;
    else if (p == "?" || equal_nocase(p, "help") || equal_nocase(p, "h") || equal_nocase(p, "-help")) help = 1;
    // Every other switch: no effect.
    return;
  }
  const int n = plain_count_++;
  if (n == 0) {
    if (equal_nocase(p, "debug")) {
      show_pid_mode = 1;
    } else {
      program_file_text.assign(p);
      batch = 1;
    }
    return;
  }
  if (n == 1) {
    if (show_pid_mode) {
      show_pid = static_cast<int32_t>(std::strtol(param, nullptr, 10));
      return;
    }
    if (tvdev) {
      result_file_text.assign(p);
      return;
    }
  }
  if (!program_args_text.empty() && !p.empty()) program_args_text += ' ';
  program_args_text.append(p);
}

void CKMXCommandLineInfo::parse(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool last = i == argc - 1;
    if (a[0] == '-' && a[1] != '\0') {
      ParseParam(a + 1, true, last);
    } else if (a[0] == '/' && is_switch_name(a + 1)) {
      ParseParam(a + 1, true, last);
    } else {
      ParseParam(a, false, last);
    }
  }
}

RunModes& run_modes() { return g_modes; }

void run_modes$set_from(const CKMXCommandLineInfo& c) {
  g_modes = RunModes{c.batch, c.headless, c.script, c.tvdev,     c.build, c.merge,
                     c.validate, c.scripthandler, c.test, c.debug, c.debugwait, c.run, c.batch_switch};
}

bool program_file_missing(const CKMXCommandLineInfo& c) {
  return c.program_file_text.empty() && (c.batch || c.build || c.merge || c.validate || c.scripthandler);
}

bool find_program_next_to_exe(CKMXCommandLineInfo& info, std::string_view exe_path) {
  if (!info.program_file_text.empty() || exe_path.empty()) return false;
  const size_t slash = exe_path.rfind('/');
  const std::string_view file = exe_path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const size_t dot = file.rfind('.');
  const std::string_view stem_name = dot == std::string_view::npos ? file : file.substr(0, dot);
  if (equal_nocase(stem_name, "tv4gl")) return false;
  // The executable's path without its extension (Linux programs usually have none).
  const std::string stem(exe_path.substr(0, exe_path.size() - (file.size() - stem_name.size())));
  for (const char* ext : {".tvrun", ".tvsrc"}) {
    const std::string candidate = stem + ext;
    if (platform::file_readable(candidate.c_str())) {
      info.program_file_text = candidate;
      info.batch = 1;
      return true;
    }
  }
  return false;
}

}  // namespace tv::interp
