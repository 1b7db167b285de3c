// Error numbers of the status table, by mnemonic: the numbers that signal_error
// and the compile-error routines take. The interpreter's status table gives each
// its exception number, flags and message; both come from runtime/status_list.inc.
// Stored in run files and shown to programs -- never renumber.
#pragma once

namespace tv::status {

enum : int {
#define TV_STATUS(row, name, mnemonic, os_code, exception, error, flags, message) name = (error),
#define TV_STATUS_DUP(row, name, mnemonic, os_code, exception, error, flags, message)
#include "runtime/status_list.inc"
};

}  // namespace tv::status
