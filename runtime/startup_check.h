// The start-up check that refuses to run a program from a temporary folder,
// the run-file flag it sets, and SET DEFAULT (the process's current
// directory). Start-up runs the check first of all. Interpreter thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::runtime {

// 1 when the lower-cased program name contains ".tvrun" (set by the check).
extern int32_t run_file_flag;

// The refusal's window form (a markup dialog of the console runtime, waited
// for); null headless, where the refusal is written to standard error.
using RefusalDialog = void (*)(std::string_view markup);
void set_refusal_dialog(RefusalDialog dialog);

// True when the program name (either separator, any case) lies in a folder
// named "temp" or one whose name starts with "temporary". "/tmp" itself is
// not such a folder.
[[nodiscard]] bool names_temporary_folder(std::string_view program_name);

// refuse_temp_folder_run: sets run_file_flag; 1 when the program may run, 0
// after the refusal was shown (the caller then ends the process with status 1).
int refuse_temp_folder_run(std::string_view program_name);

// set_default_directory: makes the resolved directory (at most 8192
// characters) the process's current directory; raises 282 (BADDIRNAME) when
// the name does not resolve or cannot be made current. The runtime's recorded
// default directory ("@" names) is not changed.
void set_default_directory(std::string_view text);

}  // namespace tv::runtime
