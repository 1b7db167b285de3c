// Reading a secret (a password) from standard input: a terminal's echo is
// switched off for the read and restored after it. Used by the headless
// password form of protected run files. Interpreter thread only.
#pragma once

#include <string>

namespace tv::platform {

// One line from standard input without its line end (a CR before the LF is
// dropped). Returns 0; ENODATA when the input ended before any byte of the
// line; EINTR when the break key was pressed; another errno value on a read
// failure.
[[nodiscard]] int read_secret_line(std::string& out);

}  // namespace tv::platform
