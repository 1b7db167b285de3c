// Other running tv4gl processes of the machine and the command key: each
// process watches "cmd_%08d" (its process id) in the cross-process key/value
// store and runs a "$" command put there at its next timer tick. This holds
// the sending side. The store belongs to the common library; the program's
// start-up installs the setter when it opened the store. Interpreter thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::runtime {

// The store's setter (key at most 127, value at most 2047 characters): true
// when the store took the value. Null while the store is not open.
using InstanceStoreSetter = bool (*)(const char* key, const char* value);
void set_instance_store_setter(InstanceStoreSetter setter);

// is_tv4gl_process: true when a process with that id runs and its program
// file's base name is "tv4gl" (any case, with or without ".exe").
[[nodiscard]] bool is_tv4gl_process(int32_t pid);

// show_instance_by_pid: asks that instance to dump its state ("$show all"
// under its command key, when the store is open); when no tv4gl process has
// that id, writes "?? No tv4gl.exe process is running with that PID" and a
// line end to standard output. True when the request was stored.
bool show_instance_by_pid(int32_t pid);

// instance$send_command: sets key to value in the store; 0, or -1 when either
// is empty, the store is not open or refuses.
int instance$send_command(std::string_view key, std::string_view value);

// pid_text: the process id as eight digits with leading zeros ("%08d").
[[nodiscard]] std::string pid_text();
[[nodiscard]] std::string pid_text(int32_t pid);

}  // namespace tv::runtime
