// Program listings at run time: LIST and LISTNH (opcodes 26 and 27) print a
// range of the program's source lines as text, as the lines that failed to
// compile, or as the line profile (time and count per program line, gathered
// by the stepping loop in statistics mode, with the 20 longest); the
// statistics file holds the profile of the whole program. Interpreter thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/pcode.h"

namespace tv::interp {

// The forms of list$range.
inline constexpr int kListText = 0;     // LIST: the lines' text, "?" before a failed one
inline constexpr int kListProfile = 1;  // the profile
inline constexpr int kListErrors = 2;   // only the failed lines, each with its place

// list$range: the program lines whose positions in the name-ordered
// routine-and-label index lie from `first` up to, not including, `last`, in
// the chosen form, appended to `out` (lines ended by "\n"). The profile form
// raises 207 STATS$NOT$ENAB outside statistics mode. Nothing is listed when
// last <= first, nor for a program named at start-up run without "run".
void list$range(int32_t first, int32_t last, int form, std::string& out);

// list$line_profile: one profile line: "S.HH  CCCCCCCCCC" (time in hundredths
// as seconds, count in 10 columns), blanks to column 20, then the marker ("?"
// for a failed line, else a blank), a blank and the line's name.
std::string list$line_profile(int32_t hundredths, int32_t count, bool failed, std::string_view name);

// The index range of line numbers `first` to `last` (six digits each): the
// first entry at or after `first`, and the first entry after `last`.
void list$index_range(std::string_view first, std::string_view last, int32_t& from, int32_t& to);

// profile$file_name: the statistics file's name for a program file: its base
// name up to its last "." (the whole name without one), "_stats.txt", in
// `folder`.
std::string profile$file_name(std::string_view folder, std::string_view program_file);
// profile$write_file: writes the title, the profile of every line and "--- End
// of Statistics ---" into the statistics file in the per-user state folder
// (mode 0600, replaced when it exists, never through a link); with `progress`
// "Writing profiling statistics to..." and the name go to the console first.
// Raises 319 in safe mode, the open's and the write's statuses, 207 outside
// statistics mode.
void profile$write_file(bool progress);

// Prints text (lines ended by "\n") on channel 0 (the console) through the
// PRINT path, so it keeps its place among the program's own output.
void list$print(std::string_view text);

void pcode$list();   // 26 LIST
void list$lines();   // 27 LISTNH (and LIST after its header)

}  // namespace tv::interp
