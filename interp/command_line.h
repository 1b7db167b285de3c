// The tv4gl command line: CKMXCommandLineInfo::ParseParam turns each argument
// into mode words (switches) or into the program file, the result file and
// the program's arguments; run_modes holds the mode words the rest of the
// program reads. Parsed once on the main thread before the interpreter thread
// starts; read-only afterwards.
//
// On Linux an argument beginning with "/" is a switch only when the rest is a
// switch name (any case); otherwise it is a plain argument (an absolute path).
// "-" always introduces a switch; unknown switches are ignored, except the
// help words ("?", "help", "h" and "-help", that is --help), which ask for
// the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::interp {

class CKMXCommandLineInfo {
 public:
  // One argument: `param` without its leading "-" or "/" when `flag` (a switch).
  // `last` is not used.
  void ParseParam(const char* param, bool flag, bool last);

  // Parses argv[1..argc) through ParseParam, deciding for each argument whether
  // it is a switch (see the file comment).
  void parse(int argc, const char* const* argv);

  int32_t batch = 0;          // "batch", or a program file named
  int32_t headless = 0;       // "headless"
  int32_t script = 0;         // "script"
  int32_t tvdev = 0;          // "tvdev"
  int32_t run = 0;            // "run", "debug"
  int32_t build = 0;          // "build"
  int32_t merge = 0;          // "merge"
  int32_t validate = 0;       // "validate"
  int32_t scripthandler = 0;  // "scripthandler"
  int32_t test = 0;           // "test"
  int32_t debug = 0;          // "debug", "debugwait"
  int32_t debugwait = 0;      // "debugwait"
  int32_t batch_switch = 0;   // "batch" itself (a program file alone gets the window)
  int32_t help = 0;           // "?", "help", "h" or "-help": print the usage and end
  int32_t show_pid_mode = 0;  // first plain argument "debug"
  int32_t show_pid = 0;       // the process id after it

  std::string program_file_text;  // first plain argument
  std::string result_file_text;   // second plain argument in tvdev mode
  std::string program_args_text;  // the rest, joined by single blanks

 private:
  int plain_count_ = 0;  // plain arguments seen so far
};

// True when `word` (without its "-" or "/") is one of the switch names, any case.
[[nodiscard]] bool is_switch_name(std::string_view word);

// The process-wide mode words, copied from the command line at start-up.
struct RunModes {
  int32_t batch = 0;
  int32_t headless = 0;
  int32_t script = 0;
  int32_t tvdev = 0;
  int32_t build = 0;
  int32_t merge = 0;
  int32_t validate = 0;
  int32_t scripthandler = 0;
  int32_t test = 0;
  int32_t debug = 0;
  int32_t debugwait = 0;
  int32_t run = 0;
  int32_t batch_switch = 0;  // the "batch" switch was given
};
RunModes& run_modes();
void run_modes$set_from(const CKMXCommandLineInfo& info);

// The usage text printed for -help, --help, -h and -?: one line per form of
// the command (README.md's table of tv4gl's command lines), ending in a line end.
extern const std::string_view kUsageText;

// The message for a mode that needs a program file and got none.
inline constexpr std::string_view kFileNameMissing =
    "File name missing for /BATCH, /BUILD, /VALIDATE, /MERGE or /HANDLER";

// True when the parsed line asks for a mode that needs a program file and none is known.
[[nodiscard]] bool program_file_missing(const CKMXCommandLineInfo& info);

// find_program_next_to_exe: when the executable is not named "tv4gl" (any case)
// and no program file is known, "<exe>.tvrun" and then "<exe>.tvsrc" beside it
// become the program file (batch = 1). Returns true when one was taken.
bool find_program_next_to_exe(CKMXCommandLineInfo& info, std::string_view exe_path);

}  // namespace tv::interp
