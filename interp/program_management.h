// Program management at run time: NEW, OLD (BUILD), SAVE, REPLACE, UNSAVE,
// RUN and RUNNH, RENUMBER and COMPILE, and the end-of-build run-file write.
// Files are written beside their target and renamed over it, so a failed or
// killed write leaves the old file whole. Interpreter thread only.
#pragma once

#include <string>
#include <string_view>

namespace tv::interp {

void pcode$new();       // 28
void pcode$save();      // 29
void pcode$replace();   // 30
void pcode$unsave();    // 31
void pcode$old();       // 35
void pcode$run();       // 14
void pcode$rnh();       // 13
void pcode$compile();   // 109
void pcode$renumber();  // 175

// save$program: writes the program's source lines (the whole program) to the
// named file (default type ".tvsrc") and makes it the program's name. 0, or
// the status to raise with *text set.
int save$program(std::string_view name, bool replace, std::string* text);

// The end-of-build step's run-file write: the bytes written, 0 when nothing
// was written in the container format, -1 after a reported failure.
int64_t build$write_run_file();

// Installs the parsers' handlers' companions: the end-of-build writer hook.
void install_program_management();

}  // namespace tv::interp
