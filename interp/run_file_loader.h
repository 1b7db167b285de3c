// Loading a program from a run file: the opener (required section, header
// blocks, the run password) and the input routine that hands the compiler
// the program's lines one by one. A run file that fails anywhere ends the
// process with "Format is invalid" (336); a wrong password asks again.
// Interpreter thread only.
#pragma once

#include <string>
#include <string_view>

namespace tv::interp {

// tvrun$open_program: opens the named run file for reading; 0, or -1 when it
// cannot be read or is not a valid run file. Asks for the password when the
// header is keyed (whatever its check value).
int tvrun$open_program(std::string_view path);

// tvrun$get_line: the next source line of the program's run file; 1 with the
// line, 0 at the end of the code text. A damaged file ends the process (336).
int tvrun$get_line(std::string& line);

// run_password$ask: the typed password (filtered: upper case, letters and
// digits), 0; -1 when it cannot be asked. The end of the input (the form's
// Exit) ends the process with status 1.
int run_password$ask(std::string& password);

// The failure path of a run file: message 336, then the process ends with
// status 1.
[[noreturn]] void tvrun$format_invalid();

// Hook for tests and front ends: replaces the headless form (standard input).
// Returns 0 with the typed text, 1 for Exit, -1 when no form can be shown.
using PasswordForm = int (*)(std::string& typed);
void set_password_form(PasswordForm form);

}  // namespace tv::interp
