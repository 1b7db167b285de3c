// The safe programming environment (OPTION SAFE): the switch and the one path
// check that every door to the file system asks (OPEN, OPEN STRUCTURE, the
// include files of the compiler, the file built-ins, KILL, the program
// statements, CLUSTER INPUT and PRINT CLUSTER). Once on, the environment stays
// on for the life of the process. Interpreter thread; the flag itself is atomic.
#pragma once

#include <string_view>

namespace tv::runtime {

// True once the environment is on.
[[nodiscard]] bool safe_mode$on();

// Switches the environment on for the rest of the process (OPTION SAFE): the
// path check refuses names outside the safe folder and the pools apply the
// 700,000,000-byte cap.
void safe_mode$enter();

// safe_mode$check_path: 0 outside the environment. Inside it 319 (NOTALLOWED)
// unless the specification begins with "@..\safe\" (either separator), holds
// no ".." folder after that, and, resolved against the default folder with
// its symbolic links followed, still lies in that safe folder.
[[nodiscard]] int safe_mode$check_path(std::string_view spec);

}  // namespace tv::runtime
