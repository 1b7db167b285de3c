// The debug dump: dump$all writes the last error, the system variables, the
// call stack, every variable, the open tables and files into a text file (by
// default in the per-user state folder, mode 0600, never through a link);
// dump$variables is its part that DEBUG SHOW, the
// watch reports and the debugger share. A variable marked NODUMP is never
// shown, a text is cut to 255 characters, and a secret (runtime/secret_texts.h)
// shows as "(hidden)". Interpreter thread (the "$show all" command's dump reads
// without a lock).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::compiler {
struct PCODE_INSTR;
}

namespace tv::interp {

// What the dump needs of later layers; a null entry leaves its section empty.
struct DumpHooks {
  std::string (*open_files)() = nullptr;  // the channel table (channel$status_dump_text)
  std::string (*data_files)() = nullptr;  // the open tables with their positions
};
DumpHooks& dump_hooks();

// The value part of a variable's dump line: a STRING quoted (cut to 255
// characters, then "...") with its length in parentheses, a number as its
// text; with hide_secrets "(hidden)" for a text that shows a secret (PRINT
// GROUP, the program's own output, passes false); empty without storage.
std::string dump$value_text(int32_t symbol, bool hide_secrets = true);
// "name = value", or "name = (NODUMP)" for a variable marked NODUMP.
std::string dump$variable_line(int32_t symbol);

// dump$routine_locals: the local variables of the routine that `instr` runs
// in (its PRIVATE or SCOPED variables and its parameters, all named
// "ROUTINE$NAME"), one line each of `label` and "NAME = value" with the name
// as the routine spells it, in name order, NODUMP and secrets as dump$variable_line shows
// them; a statement typed at the prompt gives the one line "Immediate"; the
// main program and a plain ROUTINE, which have none, give no line.
std::vector<std::string> dump$routine_locals(const compiler::PCODE_INSTR* instr, std::string_view label);

// dump$variables: one line per scalar variable of the current program that
// has storage (temporaries and internal names left out), in name order, with
// an empty line before each new initial letter (the first name's too); an
// array as "name(dimensions) array".
void dump$variables(std::string& out);

// The base of the dump and statistics file names: the program file's name
// without its folder, up to its last "." (the whole name when it has none);
// "tv4gl" without a program.
std::string dump$base_name(std::string_view program_file);
// The file name of a dump: the program file's base name up to its last "."
// (the whole name when it has none; "tv4gl" without a program), "_", the
// kind, "_", the local date and time as YYYYMMDD_HHMMSS, ".txt".
std::string dump$file_name(std::string_view program_file, std::string_view kind, int64_t unix_seconds);

// dump$all (kind "show_all", "error", "debug", "memlimit"; the file name, empty
// for the default): 0 when written (also when the header could not be
// written), 319 NOTALLOWED in safe mode without writing anything, else the
// open's status (309 for a folder that does not exist, 335 refused access).
// Without a name the file is made new in the state folder's "dumps" folder,
// and unless the kind is "show_all", "Writing all debug information to..."
// and "Done." go to the console.
[[nodiscard]] int dump$all(const char* kind, std::string_view file_name);

}  // namespace tv::interp
